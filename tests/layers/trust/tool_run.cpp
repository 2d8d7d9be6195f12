/*
 * Runs an external program to its end, feeding it standard input and collecting its standard
 * output and error as one stream. runMinisign does the same with the minisign program fixed at
 * build time as MINISIGN_TOOL.
 */
#include "tool_run.h"

#include <QProcess>

ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input,
                const QString &workingDirectory)
{
    QProcess tool;
    tool.setWorkingDirectory(workingDirectory);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    // If the tool has not started within 60 s, the result is -1 with a message in place of its
    // output.
    if (!tool.waitForStarted(60000))
        return {-1, QStringLiteral("%1 could not be started").arg(program).toUtf8()};
    tool.write(input);
    // Closing standard input tells a tool that reads to the end of its input that nothing more is
    // coming.
    tool.closeWriteChannel();
    // Decrypting a minisign key takes a second or two of scrypt on a busy machine.
    tool.waitForFinished(300000);
    const ToolRun run{tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAll()};
    return run;
}

ToolRun runMinisign(const QStringList &arguments, const QByteArray &input)
{
    return runTool(QStringLiteral(MINISIGN_TOOL), arguments, input);
}
