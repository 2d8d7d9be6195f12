#pragma once

#include <QList>
#include <QString>
#include <optional>

// A zstd frame the list offers in place of a file's full bytes: a patch from an earlier version
// (baseSha256: the digest of the bytes it applies to) or a compressed copy (no base). Its own
// address below "/static/" and its size in bytes.
struct ListedFrame {
    QString baseSha256;
    QString filename;
    qint64 size = 0;
    bool operator==(const ListedFrame &) const = default;
};

// One kept entry of the update list, as its row shows it.
struct Tlistdata {
    QString id; // never filled
    QString nob;
    QString filename;
    QString tofilename;
    QString size;
    QString size1;
    QString uptime;
    QString sha256;             // lower-case hex digest the downloaded body must match; empty: not checked
    QList<ListedFrame> patches; // "patches": cheaper ways to the same bytes, all optional
    std::optional<ListedFrame> zstd; // "zstd": the compressed copy
};
