#pragma once

#include <QString>

// The shell's download of one file into the program folder or elsewhere, its progress shown in
// the status overlay; a failed transfer leaves the last progress text and the old file. With
// isrun the file is started hidden once it has arrived.
void downupdate(const QString &picurl, const QString &fname, bool isrun);
