#pragma once

#include <QString>

// The program folder: the folder of the running pavlune.exe with its trailing separator.
QString programFolderOfExecutable();

// Creates the process's browser runtime object and gives it the shell's settings, in order: the
// extra switch "--disable-web-security", the five folders, and the hook that registers the
// page bridge once the script engine is ready.
void CreateGlobalCEFApp(const QString &programFolder);

// Destroys the runtime object, shutting the runtime down.
void destroyGlobalCEFApp();

// The shell's entry: the runtime's process model, then the main and settings windows.
int runShell(int argc, char **argv);

// What a start as root says in the standard error box when Chromium's sandbox is on (it would
// refuse to run): why, and what the user and the administrator can do.
QString rootRefusedText();
