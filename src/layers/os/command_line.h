#pragma once

#include <QString>
#include <QStringList>

namespace os
{

// Splits a command line the way a Windows program's start-up code does, so that callers can
// write one command line for every platform. The first token is the program: up to the next
// double quote when it starts with one (a path holding blanks), else up to the first blank; it
// takes no escapes. The arguments that follow are separated by blanks and tabs; double quotes
// group blanks into an argument and are removed; inside quotes "" stands for one quote;
// backslashes are literal except before a double quote, where each pair gives one backslash and
// an odd one makes the quote literal. An empty or blank line gives no tokens.
QStringList splitCommandLine(const QString &commandLine);

} // namespace os
