#pragma once

#include <QString>

// The shell's download of one file into the program folder or elsewhere, its progress shown in
// the status overlay; a failed transfer leaves the last progress text and the old file. Either way
// the overlay goes a few seconds after the download's end unless a later message replaces it. With
// isrun the file is started hidden once it has arrived. The file must be the one the maker signed
// under its name: its signature is fetched first from picurl with ".minisig" appended to the
// path, checked against the body as it arrives, and kept beside the file (fname + ".minisig");
// without it, or when the body is not what was signed, the old file stays.
void downupdate(const QString &picurl, const QString &fname, bool isrun);
