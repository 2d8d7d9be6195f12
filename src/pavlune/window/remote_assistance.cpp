/*
 * Starts a remote assistance tool for the staff. choose picks the first existing file among the
 * remote-desktop locations, then remo.exe in the program folder, and otherwise plans a download to
 * that same path. run asks the user first, then launches the chosen program or downloads it from
 * the manifest's remourl.
 */
#include "pavlune/window/remote_assistance.h"

#include "layers/os/process_control.h"
#include "layers/os/run_hidden.h"
#include "pavlune/window/main_window.h"
#include "pavlune/window/message_boxes.h"
#include "pavlune/window/status_overlay.h"

#include <QFileInfo>

namespace remote_assistance
{

namespace
{
const QString toolQuestion =
    QStringLiteral("即将打开远程协助工具吗，等待几秒，程序启动后，请将设备代码和临时密码发给我们");
const QString downloadQuestion = QStringLiteral("您还未下载远程协助工具，系统将下载远程协助工具");

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}
} // namespace

QStringList defaultRemoteDesktopLocations()
{
    return {QStringLiteral("/opt/todesk/bin/ToDesk"), QStringLiteral("/usr/bin/todesk")};
}

Choice choose(const QStringList &remoteDesktopLocations, const QString &programFolder,
              const std::function<bool(const QString &)> &fileExists)
{
    // Order matters: the first listed location that exists wins, and the program folder is looked
    // at only after all of them miss.
    for (const QString &location : remoteDesktopLocations) {
        if (fileExists(location))
            return {Branch::RemoteDesktop, location};
    }
    const QString tool = programFolder + QStringLiteral("remo.exe");
    if (fileExists(tool))
        return {Branch::ProgramFolderTool, tool};
    // The download branch still carries the program folder path, which run uses as the download's
    // target file.
    return {Branch::Download, tool};
}

QString quotedCommandLine(const QString &path)
{
    // Quoting keeps a path with spaces as one argument: C:\My Shop\remo.exe is passed with a
    // double quote on each side.
    return QLatin1Char('"') + path + QLatin1Char('"');
}

void run(TForm_main *window, const QStringList &remoteDesktopLocations)
{
    const QString folder = window->programFolder();
    const Choice choice = choose(remoteDesktopLocations, folder, isFile);
    switch (choice.branch) {
    case Branch::RemoteDesktop:
        if (message_boxes::askQuestion(window, toolQuestion))
            RunHidden(quotedCommandLine(choice.program));
        return;
    case Branch::ProgramFolderTool:
        if (!message_boxes::askQuestion(window, toolQuestion))
            return;
        os::startProgram(choice.program, {folder});
        RunHidden(quotedCommandLine(choice.program));
        return;
    case Branch::Download:
        break;
    }

    if (!message_boxes::askQuestion(window, downloadQuestion))
        return;
    ShowStatus(QStringLiteral("远程工具加载"), 3600);
    const QString address = window->launchManifest().remourl;
    // With no remourl nothing is downloaded, and the file check below then reports failure because
    // the tool is still missing.
    if (!address.isEmpty())
        window->downupdate(address, choice.program, true);
    if (window->closing())
        return;
    // The tool was missing before, so only a completed download leaves it there.
    if (isFile(choice.program))
        ShowStatus(QStringLiteral("远程工具加载完成"), 3);
    else
        ShowStatus(QStringLiteral("远程工具加载失败"), 3);
}

} // namespace remote_assistance
