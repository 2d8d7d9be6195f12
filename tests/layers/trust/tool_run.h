#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a command-line tool (minisign, quorvel-release) to its end, with the given standard input.
struct ToolRun {
    int exitCode = -1; // -1: it did not start or did not end normally
    QByteArray output; // standard output and error together
};
ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                const QString &workingDirectory = {});

// The real minisign (Debian's package), MINISIGN_TOOL.
ToolRun runMinisign(const QStringList &arguments, const QByteArray &input = {});
