#pragma once

#include "tools/release/release_command.h"

#include <QString>

// `quorvel-release publish`: a program folder made into a release folder for static web servers,
// one sub-folder per server (manifest/, update/, files/, components/), everything signed.
namespace release_tool
{

struct PublishResult {
    QString error;     // empty on success
    int fileCount = 0; // the update list's entries
};

// Files first, the update list next and the launch manifest last, so that a server already
// serving the folder never lists a file before it is there.
PublishResult publishRelease(const Command &command, qint64 now);

} // namespace release_tool
