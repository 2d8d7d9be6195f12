/*
 * Reads one line from the Windows console with echo off and returns it as UTF-8.
 */
#include "tools/release/password_prompt.h"

#include <cstdio>
#include <iterator>
#include <windows.h>

namespace release_tool
{

std::optional<QByteArray> askPassword(const QString &prompt)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when standard input is redirected, so a script gets nullopt instead of
    // a prompt.
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return std::nullopt;
    SetConsoleMode(input, (mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    std::fputws(reinterpret_cast<const wchar_t *>(prompt.utf16()), stderr);
    std::fflush(stderr);
    QString line;
    wchar_t buffer[256];
    DWORD read = 0;
    // Reading stops once the text ends in a line break, a read fails, or a read returns nothing.
    while (!line.endsWith(u'\n') && ReadConsoleW(input, buffer, DWORD(std::size(buffer)), &read, nullptr) &&
           read > 0)
        line += QString::fromWCharArray(buffer, int(read));
    SetConsoleMode(input, mode);
    // With echo off, the Enter key is not shown, so a line break is written to move past the
    // prompt.
    std::fputws(L"\n", stderr);
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return line.toUtf8();
}

} // namespace release_tool
