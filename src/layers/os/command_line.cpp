/*
 * Walks the text once: first the program token, which takes no escapes, then each argument, where
 * a run of backslashes is counted before the character after it decides what they mean.
 */
#include "layers/os/command_line.h"

namespace os
{

namespace
{

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QStringList splitCommandLine(const QString &commandLine)
{
    QStringList tokens;
    const qsizetype size = commandLine.size();
    qsizetype at = 0;
    while (at < size && isBlank(commandLine[at]))
        ++at;
    if (at == size)
        return tokens;

    QString program;
    // A quoted program ends at the next quote even without a blank; a missing closing quote takes
    // the rest of the line.
    if (commandLine[at] == u'"') {
        ++at;
        while (at < size && commandLine[at] != u'"')
            program += commandLine[at++];
        if (at < size)
            ++at;
    } else {
        while (at < size && !isBlank(commandLine[at]))
            program += commandLine[at++];
    }
    tokens << program;

    for (;;) {
        while (at < size && isBlank(commandLine[at]))
            ++at;
        if (at == size)
            return tokens;
        QString argument;
        bool quoted = false;
        while (at < size && (quoted || !isBlank(commandLine[at]))) {
            qsizetype backslashes = 0;
            while (at < size && commandLine[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (at < size && commandLine[at] == u'"') {
                // Example: a backslash, a backslash and a quote give one backslash and toggle
                // quoting; a backslash and a quote give a literal quote.
                argument += QString(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else if (quoted && at + 1 < size && commandLine[at + 1] == u'"') {
                    argument += u'"';
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                // Backslashes not followed by a quote are kept as they are.
                argument += QString(backslashes, u'\\');
                if (at < size && (quoted || !isBlank(commandLine[at])))
                    argument += commandLine[at++];
            }
        }
        // A lone pair of quotes still makes an argument, an empty one.
        tokens << argument;
    }
}

} // namespace os
