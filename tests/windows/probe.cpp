// A small Windows program that the Windows layer test starts: "sleep" waits a minute and ends
// with 7 (so that an exit code of 0 proves it was terminated); "report <file> [arguments]" writes
// what it was given and what it found, one "key=value" line each, in UTF-8. An argument
// "handle:<n>" also reports whether handle value n is open in this process.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

namespace
{

std::string utf8(const std::wstring &text)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring standardStream(DWORD which)
{
    HANDLE stream = GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE)
        return L"none";
    DWORD written = 0;
    const bool writes = WriteFile(stream, "x", 1, &written, nullptr) && written == 1;
    return std::to_wstring(GetFileType(stream)) + (writes ? L" writes" : L" fails");
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc >= 2 && std::wstring(argv[1]) == L"sleep") {
        Sleep(60000);
        return 7;
    }
    if (argc < 3 || std::wstring(argv[1]) != L"report")
        return 2;

    std::wstring report;
    for (int i = 3; i < argc; ++i) {
        const std::wstring argument = argv[i];
        report += L"arg=" + argument + L"\n";
        if (argument.rfind(L"handle:", 0) == 0) {
            DWORD flags = 0;
            const auto value = static_cast<uintptr_t>(std::wcstoull(argument.c_str() + 7, nullptr, 10));
            report +=
                L"inherited=" +
                std::wstring(GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? L"yes" : L"no") +
                L"\n";
        }
    }
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    report += L"folder=" + std::wstring(folder) + L"\n";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    report +=
        L"show=" +
        std::wstring((startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_wstring(startup.wShowWindow) : L"-") +
        L"\n";
    report += L"stdout=" + standardStream(STD_OUTPUT_HANDLE) + L"\n";
    report += L"stderr=" + standardStream(STD_ERROR_HANDLE) + L"\n";
    report += L"console window=" + std::wstring(GetConsoleWindow() != nullptr ? L"yes" : L"no") + L"\n";
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const std::string text = utf8(report);
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
