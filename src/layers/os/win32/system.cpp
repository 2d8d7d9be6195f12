/*
 * Wraps a few Win32 calls: error codes to message text, UTF-16 to and from UTF-8, a module's file
 * path and library loading. systemMessage also serves loadLibrary, which returns the message for a
 * failed load in its error parameter.
 */
#include "layers/os/win32/system.h"

#include <windows.h>

namespace os::win32
{

std::wstring systemMessage(unsigned long errorCode)
{
    wchar_t *buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, hence the cast of the pointer's address and the LocalFree that follows.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        errorCode, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    // buffer is still null when nothing was allocated, and LocalFree accepts a null handle.
    LocalFree(buffer);
    // Example: "Access is denied.\r\n" becomes "Access is denied."; text that trims to nothing
    // gives way to "error 5" for code 5.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text.empty() ? L"error " + std::to_wstring(errorCode) : text;
}

std::string toUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    // A first call with no output buffer measures the result, and the second fills a string of
    // exactly that size, so no terminating zero is involved; a size of 0 from a failed conversion
    // gives empty text.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring fromUtf8(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

std::wstring moduleFileName(void *module)
{
    // The system cuts the path to the buffer without saying how long it is: grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(static_cast<HMODULE>(module), path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the path was cut; a shorter one is the whole
        // path.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // The buffer doubles from 260 through 520, 1040 and so on up to 33280 characters; once it
        // holds 32768 or more, a path that is still cut gives empty text.
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

void *loadLibrary(const std::wstring &path, std::wstring &error)
{
    // With a full path Windows loads exactly that file; the altered search order lets the
    // library's own dependencies come from its folder too.
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // GetLastError is read right after the failing call, before anything else can change it.
    if (library == nullptr)
        error = systemMessage(GetLastError());
    return library;
}

void freeLibrary(void *library)
{
    if (library != nullptr)
        FreeLibrary(static_cast<HMODULE>(library));
}

void *librarySymbol(void *library, const char *name)
{
    return library != nullptr ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name))
                              : nullptr;
}

} // namespace os::win32
