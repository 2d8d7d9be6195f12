#pragma once

#include "layers/http/http_client.h"
#include "support/test_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// What a transfer reported through its events, and whether each came on the main thread.
struct EventLog {
    QStringList order;
    qint64 announced = -1;
    QList<qint64> work;
    qint64 ended = -1;
    bool onMainThread = true;

    http::TransferEvents events();
};

// Every entry of a folder, hidden ones included.
QStringList folderEntries(const QString &folder);

// A body of the given size whose bytes depend on their position, so that a shifted, repeated or
// truncated part shows.
QByteArray patternBody(qint64 size);

// A port on 127.0.0.1 where nothing listens (a server was bound there and is gone).
int refusedPort();
