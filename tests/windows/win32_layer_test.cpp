// The Win32 side of the OS layer, run under Wine (or on Windows) with real processes, a real shell
// link and real libraries. Needs beside it: probe.exe, sample_library.dll, version_update.exe and
// version_pavlune.exe. Prints one line per test and "N passed, N failed".
#include "layers/os/win32/processes.h"
#include "layers/os/win32/shell.h"
#include "layers/os/win32/system.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

using os::win32::toUtf8;

// ---- A small runner: a failed check records its line and text, and the test goes on.

struct Failure {
    // The failed check's source line, or 0 when main records an exception.
    int line;
    // The check's source text, or for CHECK_EQ both printed values.
    std::string text;
};

// Holds the running test's failures only; main clears it before each test and counts the test
// failed if anything was added.
std::vector<Failure> failures;

// Records the condition's text and lets the test go on, so one test can report several failures.
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            failures.push_back({__LINE__, #condition});                                                      \
    } while (false)
// Each side is evaluated once and bound by reference, then printed through a text overload; every
// compared type needs one of the overloads below.
#define CHECK_EQ(actual, expected)                                                                           \
    do {                                                                                                     \
        const auto &actualValue = (actual);                                                                  \
        const auto &expectedValue = (expected);                                                              \
        if (!(actualValue == expectedValue))                                                                 \
            failures.push_back({__LINE__, #actual " is \"" + text(actualValue) + "\", expected \"" +         \
                                              text(expectedValue) + "\""});                                  \
    } while (false)

std::string text(const std::wstring &value)
{
    // Wide strings print as UTF-8, so Chinese paths and descriptions stay readable in the log.
    return toUtf8(value);
}
std::string text(unsigned value)
{
    return std::to_string(value);
}
std::string text(unsigned long value)
{
    // Matches the DWORD exit codes that Sleeper::exitCode returns.
    return std::to_string(value);
}
std::string text(int value)
{
    return std::to_string(value);
}

// ---- Helpers on real files and processes.

std::wstring folderOf(const std::wstring &path)
{
    // Returns everything before the last backslash; a path with no backslash comes back whole,
    // since find returns npos.
    return path.substr(0, path.find_last_of(L'\\'));
}

const std::wstring &binFolder()
{
    // Computed once on first use; every helper file is looked up beside the running test program.
    static const std::wstring folder = folderOf(os::win32::moduleFileName());
    return folder;
}

std::wstring binFile(const std::wstring &name)
{
    return binFolder() + L"\\" + name;
}

// A fresh folder per test, with blanks and Chinese in its name.
std::wstring workFolder(const std::wstring &test)
{
    const std::wstring folder = binFolder() + L"\\work " + test + L" 目录";
    // A failure is ignored, so an existing folder is reused with any leftovers from an earlier
    // run; tests delete their report files first for that reason.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::wstring quoted(const std::wstring &path)
{
    return L"\"" + path + L"\"";
}

bool fileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring readUtf8File(const std::wstring &path)
{
    // Write sharing lets the file open even while the probe may still hold it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    // One read of at most 64 KiB; a longer file would be cut at that size.
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    // Returns empty when the file cannot be opened.
    return os::win32::fromUtf8(bytes);
}

// The probe's report once it is complete (it writes the file in one call and closes it).
std::wstring waitForReport(const std::wstring &path)
{
    // Polls for up to 200 × 100 ms = 20 seconds and returns empty if the file never appears.
    for (int i = 0; i < 200; ++i) {
        if (fileExists(path)) {
            // The file exists as soon as the probe creates it, before its single write, so a short
            // pause comes before the read.
            Sleep(100);
            return readUtf8File(path);
        }
        Sleep(100);
    }
    return {};
}

bool has(const std::wstring &report, const std::wstring &line)
{
    // Requiring the line break after the text means that a value with the same start but more
    // characters does not count.
    return report.find(line + L"\n") != std::wstring::npos;
}

// A copy of the probe under another name, started with "sleep".
struct Sleeper {
    // Filled by CreateProcessW; the destructor owns and closes both handles.
    PROCESS_INFORMATION process{};
    // False if the copy or the start failed; the destructor then has nothing to end or close.
    bool started = false;

    explicit Sleeper(const std::wstring &exe)
    {
        // Overwrites any copy from an earlier run; the copy's file name is what endProcess looks
        // for.
        CopyFileW(binFile(L"probe.exe").c_str(), exe.c_str(), FALSE);
        std::wstring line = quoted(exe) + L" sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CREATE_NO_WINDOW keeps a console from opening for the probe.
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &process);
    }
    ~Sleeper()
    {
        if (!started)
            return;
        // Exit code 99 here and 7 from the probe's own sleep both differ from 0, so an exit code
        // of 0 can only come from endProcess.
        TerminateProcess(process.hProcess, 99);
        // Waits so that the process is gone before its handles are closed and the next test
        // starts.
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // A copy would close the same handles twice.
    Sleeper(const Sleeper &) = delete;
    Sleeper &operator=(const Sleeper &) = delete;

    bool endsWithin(DWORD milliseconds) const
    {
        // True once the process has ended; a timeout or a failed wait gives false.
        return WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0;
    }
    unsigned long exitCode() const
    {
        DWORD code = 0;
        // While the process runs this reports STILL_ACTIVE, so the tests check endsWithin first.
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
};

// ---- The tests.

void exeNamesMatchIgnoringOnlyAsciiCase()
{
    struct Case {
        const wchar_t *snapshotName;
        const wchar_t *asked;
        bool matches;
    };
    // Only ASCII letters fold: É and é differ, and @[ against `{ differs by the same 0x20 as a
    // case change without being letters. Text around non-ASCII characters still folds, as the .EXE
    // case shows. An empty asked name never matches, and snapshot names come with either separator
    // or a full path.
    const Case cases[] = {
        {L"update.exe", L"update.exe", true},
        {L"UPDATE.EXE", L"update.exe", true},
        {L"Update.Exe", L"uPDATE.eXE", true},
        {L"C:\\Program Files\\Quorvel\\update.exe", L"UPDATE.exe", true},
        {L"C:/Quorvel/update.exe", L"update.exe", true},
        {L"C:\\Quorvel\\update.exe", L"c:\\quorvel\\UPDATE.EXE", true},
        {L"update.exe", L"update.ex", false},
        {L"update.exe.bak", L"update.exe", false},
        {L"ÉCRAN.exe", L"écran.exe", false},
        {L"@[.exe", L"`{.exe", false},
        {L"收银.exe", L"收银.EXE", true},
        {L"update.exe", L"", false},
        {L"", L"", false},
    };
    for (const Case &c : cases) {
        // Reports the pair and which way it went wrong, instead of a bare condition.
        if (os::win32::exeNameMatches(c.snapshotName, c.asked) != c.matches)
            failures.push_back({__LINE__, toUtf8(c.snapshotName) + " against \"" + toUtf8(c.asked) +
                                              "\" should " + (c.matches ? "" : "not ") + "match"});
    }
}

void endProcessEndsEveryCopyOfThatNameAndNoOther()
{
    const std::wstring folder = workFolder(L"end");
    CreateDirectoryW((folder + L"\\other").c_str(), nullptr);
    // The same name in two folders and two letter cases, plus a different name that must survive.
    Sleeper first(folder + L"\\Sleeper_A.EXE");
    Sleeper second(folder + L"\\other\\sleeper_a.exe");
    Sleeper keeper(folder + L"\\sleeper_b.exe");
    CHECK(first.started && second.started && keeper.started);

    // Asked in yet another mix of case.
    os::win32::endProcess(L"SLEEPER_a.exe");

    CHECK(first.endsWithin(10000));
    CHECK(second.endsWithin(10000));
    // 0 rather than 7 or 99 proves that endProcess terminated them.
    CHECK_EQ(first.exitCode(), 0ul);
    CHECK_EQ(second.exitCode(), 0ul);
    // Still running after half a second means the other name was left alone.
    CHECK(!keeper.endsWithin(500));
}

void endProcessNeverEndsItsOwnProcess()
{
    const std::wstring self = os::win32::moduleFileName();
    // The text after the last backslash is the test program's own file name.
    const std::wstring ownName = self.substr(self.find_last_of(L'\\') + 1);
    const std::wstring folder = workFolder(L"self");
    // A copy of the probe under this program's own name, in another folder.
    Sleeper copy(folder + L"\\" + ownName);
    CHECK(copy.started);

    os::win32::endProcess(ownName);

    // Still here to check: only the copy ended.
    CHECK(copy.endsWithin(10000));
    // Exit code 0 shows that endProcess ended the copy, not the destructor.
    CHECK_EQ(copy.exitCode(), 0ul);
}

void runHiddenStartsTheCommandLineHiddenWithNullStreams()
{
    const std::wstring folder = workFolder(L"hidden");
    const std::wstring probe = folder + L"\\probe copy.exe";
    CopyFileW(binFile(L"probe.exe").c_str(), probe.c_str(), FALSE);
    const std::wstring report = folder + L"\\report.txt";
    DeleteFileW(report.c_str());
    // An inheritable handle of ours that the program must not get.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // A manual-reset event, not signalled; only its handle value matters.
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    // The value is passed to the probe, which reports whether that value is open in its own
    // process.
    const std::wstring handle = L"handle:" + std::to_wstring(reinterpret_cast<uintptr_t>(event));

    // The probe's name contains a blank, the report path is quoted, and "two  words" keeps its
    // double blank, so quoting must survive the trip to the probe.
    os::win32::runHidden(quoted(probe) + L" report " + quoted(report) + L" " + handle +
                         L" \"two  words\" plain 收银");

    const std::wstring lines = waitForReport(report);
    // The event is closed only after the report arrives, so the handle stays open the whole time
    // the probe may check it.
    CloseHandle(event);
    CHECK(!lines.empty());
    CHECK(has(lines, L"arg=" + handle));
    CHECK(has(lines, L"arg=two  words"));
    CHECK(has(lines, L"arg=plain"));
    CHECK(has(lines, L"arg=收银"));
    // SW_HIDE appears only if the start information set the show-window flag with that value.
    CHECK(has(lines, L"show=" + std::to_wstring(SW_HIDE)));
    // The null device: a character device that takes every write.
    CHECK(has(lines, L"stdout=" + std::to_wstring(FILE_TYPE_CHAR) + L" writes"));
    CHECK(has(lines, L"stderr=" + std::to_wstring(FILE_TYPE_CHAR) + L" writes"));
    // No console window was given to the process.
    CHECK(has(lines, L"console window=no"));
    // The event's handle value is not open in the probe.
    CHECK(has(lines, L"inherited=no"));
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    // The probe's folder equals this process's current folder, so runHidden passes no folder of
    // its own.
    CHECK(has(lines, L"folder=" + std::wstring(current)));
    // Once anything failed, the whole report is added so the log shows what the probe saw.
    if (!failures.empty())
        failures.push_back({__LINE__, "report: " + toUtf8(lines)});
}

void runHiddenIgnoresAProgramThatCannotStart()
{
    // Returns normally; nothing to see.
    os::win32::runHidden(L"\"C:\\no such folder\\remo.exe\"");
    os::win32::runHidden(L"");
    os::win32::runHidden(L"   ");
}

void shellExecuteStartsTheProgramWithParametersInTheFolder()
{
    const std::wstring folder = workFolder(L"shell");
    const std::wstring report = folder + L"\\report.txt";
    // Deleted first so that a leftover report cannot pass the test.
    DeleteFileW(report.c_str());

    CHECK(os::win32::shellExecute(L"open", binFile(L"probe.exe"), L"report " + quoted(report) + L" C:\\a\\",
                                  folder));

    const std::wstring lines = waitForReport(report);
    CHECK(has(lines, L"arg=C:\\a\\"));
    CHECK(has(lines, L"folder=" + folder));
    // A missing program gives false; empty parameters and folder are accepted.
    CHECK(!os::win32::shellExecute(L"open", folder + L"\\missing.exe", {}, {}));
}

void shellLinkOnTheDesktopReadsBackAsWritten()
{
    const std::wstring desktop = os::win32::desktopDirectory();
    CHECK(!desktop.empty());
    // Created if missing so that the link can be saved; an existing folder stays as it is.
    CreateDirectoryW(desktop.c_str(), nullptr);
    const std::wstring link = desktop + L"\\Marrowin超市.lnk";
    // Deleted first so that the test proves the save, not an old file.
    DeleteFileW(link.c_str());
    const std::wstring program = binFile(L"probe.exe");

    os::win32::ShellLink written;
    written.target = program;
    written.workingFolder = binFolder();
    written.description = L"first";
    written.iconFile = program;
    // The first save carries a different description than the one checked later.
    CHECK(os::win32::saveShellLink(written, link));
    // A second save replaces the first.
    written.description = L"Quorvel餐饮管理软件";
    CHECK(os::win32::saveShellLink(written, link));

    CHECK(fileExists(link));
    const auto read = os::win32::readShellLink(link);
    CHECK(read.has_value());
    // Without a link there is nothing to compare.
    if (!read)
        return;
    CHECK_EQ(read->target, program);
    CHECK_EQ(read->workingFolder, binFolder());
    CHECK_EQ(read->description, std::wstring(L"Quorvel餐饮管理软件"));
    CHECK_EQ(read->iconFile, program);
    // iconIndex was never set before saving; 0 comes back.
    CHECK_EQ(read->iconIndex, 0);
    // A missing link gives no value at all, not empty fields.
    CHECK(!os::win32::readShellLink(desktop + L"\\missing.lnk").has_value());
}

void librariesLoadFromTheirPathWithTheirExports()
{
    std::wstring error;
    // error is an out parameter, left empty on success.
    void *library = os::win32::loadLibrary(binFile(L"sample_library.dll"), error);
    CHECK(library != nullptr);
    CHECK(error.empty());
    using Answer = int (*)();
    const auto answer = reinterpret_cast<Answer>(os::win32::librarySymbol(library, "sample_answer"));
    CHECK(answer != nullptr);
    if (answer != nullptr)
        CHECK_EQ(answer(), 42);
    // An export the library does not have gives null.
    CHECK(os::win32::librarySymbol(library, "CreateObject") == nullptr);
    // The loaded library's handle also yields its full path.
    CHECK_EQ(os::win32::moduleFileName(library), binFile(L"sample_library.dll"));
    os::win32::freeLibrary(library);

    // 7za.dll is not among the files placed beside the test, so this load fails.
    void *missing = os::win32::loadLibrary(binFile(L"7za.dll"), error);
    CHECK(missing == nullptr);
    // The system's words, not a bare number.
    CHECK(!error.empty() && error.rfind(L"error ", 0) != 0);
}

void theProgramKnowsItsOwnFile()
{
    const std::wstring self = os::win32::moduleFileName();
    // Without a library argument, moduleFileName gives the running program's path.
    CHECK(self.ends_with(L"\\win32_layer_test.exe"));
    CHECK(fileExists(self));
}

// The system's own reading of the resources made from the project's .rc files.
void resourcesReadByTheSystem()
{
    struct Case {
        const wchar_t *file;
        const wchar_t *version;
        const wchar_t *description;
        unsigned icons;
    };
    const Case cases[] = {
        {L"version_update.exe", L"1.0.0.5", L"Quorvel餐饮管理软件在线升级程序", 0},
        {L"version_pavlune.exe", L"1.0.26.119", L"Quorvel餐饮管理软件", 1},
    };
    for (const Case &c : cases) {
        const std::wstring path = binFile(c.file);
        // The shell's first icon is what its desktop shortcut shows.
        CHECK_EQ(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), c.icons);
        DWORD ignored = 0;
        // A size of 0 means that the file has no version resource.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        CHECK(size > 0);
        std::vector<char> info(size);
        CHECK(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        // The root query returns the fixed part holding the numeric file version.
        CHECK(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
        if (fixed == nullptr)
            continue;
        const std::wstring version = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
                                     std::to_wstring(LOWORD(fixed->dwFileVersionLS));
        CHECK_EQ(version, std::wstring(c.version));
        wchar_t *description = nullptr;
        // The description is read from the one string block this path names; strings stored under
        // another block fail here.
        CHECK(VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\FileDescription",
                             reinterpret_cast<void **>(&description), &length));
        if (description != nullptr)
            CHECK_EQ(std::wstring(description), std::wstring(c.description));
    }
}

void systemMessagesAreTheSystemsWords()
{
    // A known code gets the system's text, not the fallback form.
    CHECK(os::win32::systemMessage(ERROR_FILE_NOT_FOUND) != L"error 2");
    // The fallback is "error " plus the code in decimal; 0xDEADBEEF prints as 3735928559.
    CHECK_EQ(os::win32::systemMessage(0xDEADBEEFul), std::wstring(L"error 3735928559"));
    // A UTF-8 round trip keeps Chinese text unchanged.
    CHECK_EQ(os::win32::fromUtf8(os::win32::toUtf8(L"Marrowin超市")), std::wstring(L"Marrowin超市"));
}

} // namespace

int main()
{
    // Each test runs once, in this order, under the name printed for it.
    const std::pair<const char *, std::function<void()>> tests[] = {
        {"ExeNamesMatchIgnoringOnlyAsciiCase", exeNamesMatchIgnoringOnlyAsciiCase},
        {"EndProcessEndsEveryCopyOfThatNameAndNoOther", endProcessEndsEveryCopyOfThatNameAndNoOther},
        {"EndProcessNeverEndsItsOwnProcess", endProcessNeverEndsItsOwnProcess},
        {"RunHiddenStartsTheCommandLineHiddenWithNullStreams",
         runHiddenStartsTheCommandLineHiddenWithNullStreams},
        {"RunHiddenIgnoresAProgramThatCannotStart", runHiddenIgnoresAProgramThatCannotStart},
        {"ShellExecuteStartsTheProgramWithParametersInTheFolder",
         shellExecuteStartsTheProgramWithParametersInTheFolder},
        {"ShellLinkOnTheDesktopReadsBackAsWritten", shellLinkOnTheDesktopReadsBackAsWritten},
        {"LibrariesLoadFromTheirPathWithTheirExports", librariesLoadFromTheirPathWithTheirExports},
        {"TheProgramKnowsItsOwnFile", theProgramKnowsItsOwnFile},
        {"ResourcesReadByTheSystem", resourcesReadByTheSystem},
        {"SystemMessagesAreTheSystemsWords", systemMessagesAreTheSystemsWords},
    };
    int passed = 0;
    int failed = 0;
    for (const auto &[name, run] : tests) {
        // Each test starts with an empty list; the previous test's failures were already printed.
        failures.clear();
        try {
            run();
        } catch (const std::exception &e) {
            failures.push_back({0, std::string("threw: ") + e.what()});
        }
        if (failures.empty()) {
            ++passed;
            std::printf("PASS %s\n", name);
        } else {
            ++failed;
            std::printf("FAIL %s\n", name);
            for (const Failure &failure : failures)
                std::printf("  line %d: %s\n", failure.line, failure.text.c_str());
        }
        // Flushing after each test keeps finished results in the log if a later test crashes the
        // process.
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // Exits with 1 when any test failed, so a calling script can tell.
    return failed == 0 ? 0 : 1;
}
