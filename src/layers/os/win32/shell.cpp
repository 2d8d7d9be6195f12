/*
 * Writes and reads shell link files through the system's COM shell link object, and finds the
 * desktop folder. saveShellLink and readShellLink each open COM for the thread with ComScope and
 * create the link object into a ComPointer. They then reach its IPersistFile side with
 * QueryInterface and save or load through it. The pointers are declared after the scope, so they
 * release their interfaces before COM is closed.
 */
#include "layers/os/win32/shell.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace os::win32
{

namespace
{

// COM for the calling thread while the object lives; a thread that has it already keeps it.
class ComScope
{
public:
    // CoInitializeEx returns S_FALSE on a thread that already has the apartment-threaded model,
    // and SUCCEEDED accepts that, so the destructor's CoUninitialize keeps the count balanced; a
    // thread in another model gets a failure, and nothing is undone.
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    HRESULT m_result;
};

// Releases a COM interface when it goes.
template <typename Interface> class ComPointer
{
public:
    ComPointer() = default;
    ~ComPointer()
    {
        if (m_pointer != nullptr)
            m_pointer->Release();
    }
    ComPointer(const ComPointer &) = delete;
    ComPointer &operator=(const ComPointer &) = delete;

    Interface *operator->() const { return m_pointer; }
    Interface **out() { return &m_pointer; }
    // The out accessors hand the member's address to COM calls that fill it. They are meant for an
    // empty pointer, because an interface already held would be overwritten without a Release.
    void **outVoid() { return reinterpret_cast<void **>(&m_pointer); }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    Interface *m_pointer = nullptr;
};

// CLSCTX_INPROC_SERVER runs the shell link object inside our own process.
bool createShellLink(ComPointer<IShellLinkW> &link)
{
    return SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.outVoid()));
}

} // namespace

std::wstring desktopDirectory()
{
    // SHGetFolderPathW expects a buffer of MAX_PATH characters; on failure the result is empty
    // text.
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

bool saveShellLink(const ShellLink &fields, const std::wstring &linkPath)
{
    const ComScope com;
    ComPointer<IShellLinkW> link;
    if (!createShellLink(link))
        return false;
    // The setters run in order, and the first failure ends the save with nothing written.
    if (FAILED(link->SetPath(fields.target.c_str())) ||
        FAILED(link->SetWorkingDirectory(fields.workingFolder.c_str())) ||
        FAILED(link->SetDescription(fields.description.c_str())) ||
        FAILED(link->SetIconLocation(fields.iconFile.c_str(), fields.iconIndex)))
        return false;
    ComPointer<IPersistFile> file;
    // The same object is saved through its IPersistFile interface.
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.outVoid())))
        return false;
    // FALSE: the new file does not become the object's current file.
    return SUCCEEDED(file->Save(linkPath.c_str(), FALSE));
}

std::optional<ShellLink> readShellLink(const std::wstring &linkPath)
{
    const ComScope com;
    ComPointer<IShellLinkW> link;
    if (!createShellLink(link))
        return std::nullopt;
    ComPointer<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.outVoid())) ||
        FAILED(file->Load(linkPath.c_str(), STGM_READ)))
        return std::nullopt;
    // INFOTIPSIZE is the longest description the shell keeps.
    wchar_t text[INFOTIPSIZE] = {};
    ShellLink fields;
    // SLGP_RAWPATH returns the target as stored, with environment variables left unexpanded.
    // Unlike the other fields, a target that cannot be read makes the whole result nothing.
    if (FAILED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
        return std::nullopt;
    fields.target = text;
    // Each field starts from empty text, so a getter that succeeds without writing leaves its
    // field empty instead of carrying the previous field's text.
    text[0] = L'\0';
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
        fields.workingFolder = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetDescription(text, INFOTIPSIZE)))
        fields.description = text;
    text[0] = L'\0';
    // The icon index is written straight into the result; on failure iconFile stays empty.
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &fields.iconIndex)))
        fields.iconFile = text;
    return fields;
}

} // namespace os::win32
