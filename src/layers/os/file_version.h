#pragma once

#include <QString>

// The version text of an executable: "major.minor.release.build" from its fixed file
// information (the file-version fields; product version ignored), or empty text when the file
// is missing or carries none. Reads PE version resources and the "fileversion" ELF section that
// our build stamps. Any bytes are safe to read: truncated or hostile files give empty text.
QString FileVersionText(const QString &path);

// The same reader on bytes in memory (what the file reader and the fuzz target share).
QString fileVersionTextFromBytes(const char *data, qsizetype size);

// The file description that accompanies the version ("FileDescription" of a PE version resource,
// the text after the fixed information in our ELF section), or empty text.
QString FileDescriptionText(const QString &path);
QString fileDescriptionTextFromBytes(const char *data, qsizetype size);
