#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TForm_main;

// Remote assistance of the menu "远程协助": the remote-desktop tool where it is installed, else
// remo.exe of the program folder, else remo.exe downloaded from the manifest's remourl.
namespace remote_assistance
{

enum class Branch { RemoteDesktop, ProgramFolderTool, Download };

struct Choice {
    Branch branch;
    QString program; // full path of the program to start (to download into, for Download)
};

// The remote-desktop tool's two standard install places, in the order they are tried.
QStringList defaultRemoteDesktopLocations();

// The first applicable branch: the first existing location, else the program folder's remo.exe
// when it exists, else the download of it.
Choice choose(const QStringList &remoteDesktopLocations, const QString &programFolder,
              const std::function<bool(const QString &)> &fileExists);

// The command line that starts a program by its full path and nothing else.
QString quotedCommandLine(const QString &path);

// Runs the command for the window: the questions, the starts and the download.
void run(TForm_main *window, const QStringList &remoteDesktopLocations);

} // namespace remote_assistance
