#pragma once

#include "tools/release/release_command.h"
#include "tools/release/release_rules.h"

#include <QString>
#include <QStringList>

// `quorvel-release publish`: a program folder made into a release folder for static web servers,
// one sub-folder per server (manifest/, update/, files/, components/), everything signed.
namespace release_tool
{

struct PublishResult {
    QString error;          // empty on success
    int fileCount = 0;      // the update list's entries
    QStringList warnings{}; // for the maker, beside a successful result
    release_rules::Rollout rollout{};
};

// Files first, the update list next and the launch manifest last, so that a server already
// serving the folder never lists a file before it is there.
PublishResult publishRelease(const Command &command, qint64 now);

// `quorvel-release status`: the sequence and expiry of the release folder's documents, one line
// each; current when both are there and neither has expired.
struct StatusResult {
    QStringList lines;
    bool current = false;
};
StatusResult releaseStatus(const QString &releaseFolder, qint64 now);

} // namespace release_tool
