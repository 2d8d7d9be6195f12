#pragma once

#include <QString>

// A program's log: every message of Qt's logging (the programs' quorvel.* categories at info
// level and above, Qt's own warnings) goes into a rotating file "<program>.log" in the log
// folder (log_folder.h), written on a thread of its own; what reached stderr before still does.
// The programs' own info lines go to the file alone. Held by main() for the program's run; the
// file is complete when it goes.
class ProgramLog
{
public:
    // Installs the log and writes the start line: program, version and program folder.
    ProgramLog(const QString &program, const QString &version, const QString &programFolder);
    ~ProgramLog();
    ProgramLog(const ProgramLog &) = delete;
    ProgramLog &operator=(const ProgramLog &) = delete;

    // The file the log writes to.
    static QString filePath(const QString &program);
    // Waits until every line logged so far is in the file.
    static void flush();
};
