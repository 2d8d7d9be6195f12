/*
 * Finds, ends and starts processes with plain Win32. endProcess walks a tool-help snapshot and
 * terminates each process whose executable name passes exeNameMatches. That test rests on the
 * ASCII-only fold of equalsIgnoringAsciiCase and on the file-name part of the snapshot's name.
 * runHidden opens the null device as an inheritable handle and wraps it in an InheritOnly
 * attribute list, so that, when the list can be made, the child inherits that handle alone; it
 * then starts the command with its window hidden. shellExecute passes a verb, file, parameters and
 * folder to the shell and turns the shell's result into a boolean.
 */
#include "layers/os/win32/processes.h"

#include "layers/os/win32/system.h"

#include <stdexcept>
#include <vector>

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

namespace os::win32
{

namespace
{

// Only A to Z are folded; every other character, letters outside ASCII included, compares as it
// is.
wchar_t foldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
}

std::wstring_view fileNamePart(std::wstring_view path)
{
    // Both slash kinds separate. "C:\tools\App.exe" gives "App.exe", and a name without a slash is
    // returned whole.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// A process-thread attribute list that lets a child inherit exactly one handle.
class InheritOnly
{
public:
    explicit InheritOnly(HANDLE handle) : m_handle(handle)
    {
        SIZE_T size = 0;
        // This first call, with no list, only reports the buffer size the list needs; its failure
        // here is expected.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_buffer.resize(size);
        m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data());
        // On failure m_list stays null, and runHidden then starts the child without an extended
        // attribute list.
        if (!InitializeProcThreadAttributeList(m_list, 1, 0, &size)) {
            m_list = nullptr;
            return;
        }
        // The attribute keeps a pointer to m_handle, not a copy of its value, so the handle lives
        // in a member that lasts as long as the list does.
        if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &m_handle,
                                       sizeof m_handle, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(m_list);
            m_list = nullptr;
        }
    }
    ~InheritOnly()
    {
        if (m_list != nullptr)
            DeleteProcThreadAttributeList(m_list);
    }
    InheritOnly(const InheritOnly &) = delete;
    InheritOnly &operator=(const InheritOnly &) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_list; }

private:
    HANDLE m_handle;
    std::vector<char> m_buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

} // namespace

// Names of unequal length never match, so the fold compares position by position.
bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool exeNameMatches(std::wstring_view snapshotName, std::wstring_view exeName)
{
    // Example: a snapshot name "tools\App.exe" and an exeName "app.exe" fail the whole-name test
    // but pass on the file-name part; an empty exeName matches nothing.
    return !exeName.empty() && !snapshotName.empty() &&
           (equalsIgnoringAsciiCase(snapshotName, exeName) ||
            equalsIgnoringAsciiCase(fileNamePart(snapshotName), exeName));
}

void endProcess(const std::wstring &exeName)
{
    // If no snapshot can be taken, nothing is ended and nothing is reported.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Skipping our own process id keeps the caller alive even when it runs the same
        // executable.
        if (entry.th32ProcessID == self || !exeNameMatches(entry.szExeFile, exeName))
            continue;
        // A process that cannot be opened for termination is passed over, and the walk goes on.
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, 0);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

void runHidden(const std::wstring &commandLine)
{
    // The program's output goes nowhere, but writing it never fails: a closed pipe would break
    // programs that write to their standard streams.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nullDevice = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr);
    if (nullDevice == INVALID_HANDLE_VALUE)
        throw std::runtime_error(toUtf8(systemMessage(GetLastError())));

    // Handles of ours (files, sockets) must not live on in the program: only the null device is
    // inherited where the system can restrict it.
    const InheritOnly inheritOnly(nullDevice);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // STARTF_USESTDHANDLES makes the three hStd fields take effect, and STARTF_USESHOWWINDOW does
    // the same for wShowWindow.
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nullDevice;
    startup.StartupInfo.hStdOutput = nullDevice;
    startup.StartupInfo.hStdError = nullDevice;
    startup.lpAttributeList = inheritOnly.list();
    DWORD flags = CREATE_NO_WINDOW;
    // The flag is set only when a list exists. Without one, the child inherits every inheritable
    // handle of ours, not only the null device.
    if (inheritOnly.list() != nullptr)
        flags |= EXTENDED_STARTUPINFO_PRESENT;

    // CreateProcessW may write into the command line.
    std::wstring line = commandLine;
    PROCESS_INFORMATION process{};
    // Inheritance must be switched on for the child to receive the null device as its standard
    // streams; the attribute list narrows it to that one handle.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                       &startup.StartupInfo, &process)) {
        // Closing our handles to the child does not end it; the call returns without waiting.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The child holds its own inherited copy, so ours can be closed once CreateProcessW has
    // returned, whether it succeeded or not.
    CloseHandle(nullDevice);
}

bool shellExecute(const std::wstring &verb, const std::wstring &file, const std::wstring &parameters,
                  const std::wstring &folder)
{
    // An empty verb, parameters or folder is passed as null, which the shell reads as the default
    // verb, no parameters and no working folder.
    const HINSTANCE result = ShellExecuteW(nullptr, verb.empty() ? nullptr : verb.c_str(), file.c_str(),
                                           parameters.empty() ? nullptr : parameters.c_str(),
                                           folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
    // Values above 32 mean success; below are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace os::win32
