#pragma once

#include <string>

// Small Win32 services without Qt, shared by the Windows files of the OS layer and run under Wine
// by the Windows layer test.
namespace os::win32
{

// The system's message text for an error code, without the trailing line break; "error N" when
// the system has no text for it.
std::wstring systemMessage(unsigned long errorCode);

// UTF-16 to UTF-8 and back; invalid sequences become U+FFFD.
std::string toUtf8(const std::wstring &text);
std::wstring fromUtf8(const std::string &text);

// The full path of a loaded module's file, by default the program's own executable; empty text
// when the system does not tell.
std::wstring moduleFileName(void *module = nullptr);

// Loads a library from exactly that path (its own dependencies may come from its folder too).
// Null, with the system's message in error, when it cannot be loaded.
void *loadLibrary(const std::wstring &path, std::wstring &error);
void freeLibrary(void *library);
void *librarySymbol(void *library, const char *name);

} // namespace os::win32
