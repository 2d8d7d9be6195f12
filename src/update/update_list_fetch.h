#pragma once

#include "update/tlistdata.h"

#include <QList>
#include <QString>

// The update list as the updater builds it at its start: fetched from the update server, believed
// only as the maker signed it, and its entries chosen against the files in the program folder.
namespace update_list_fetch
{

struct FetchedList {
    QString failureText; // the user's message when no list can be used; empty when it was built
    QList<Tlistdata> fileList;
    qint64 totalSize = 0; // TotalSize: the kept entries' sizes in bytes
    bool built() const { return failureText.isEmpty(); }
};

FetchedList fetch(const QString &listHost, const QString &programFolder);

} // namespace update_list_fetch
