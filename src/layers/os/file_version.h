#pragma once

#include <QString>

// What a program file says of itself in its fixed file information: the version text
// "major.minor.release.build" (the file-version fields; product version ignored) and the file
// description beside it ("FileDescription" of a PE version resource, the text after the fixed
// information in the "fileversion" ELF section that our build stamps). Both empty when the file is
// missing or carries none. Any bytes are safe to read: truncated or hostile files give empty texts.
struct FileVersionInfo {
    QString version;
    QString description;
};
FileVersionInfo fileVersionInfo(const QString &path);

// The same reader on bytes in memory (what the file reader and the fuzz target share).
FileVersionInfo fileVersionInfoFromBytes(const char *data, qsizetype size);

// The version text of an executable, as the programs compare it with the versions they are told.
QString FileVersionText(const QString &path);
