#pragma once

#include "layers/json/json_rules.h"
#include "update/tlistdata.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// The update list document and the rules that choose and number its entries. No I/O here.
namespace update_list
{

// The updater's messages when no list can be used: none arrived, or one arrived that is not the
// maker's, or not current.
inline const QString networkErrorText = QStringLiteral("可能是网络错误,请检查网络");
inline const QString refusedText = QStringLiteral("升级列表未通过签名校验,为安全起见未升级任何文件");
// The maker halted the release: the updater updates nothing until it is released again.
inline const QString haltedText = QStringLiteral("软件升级已暂停,请稍后再试");

struct Entry {
    std::int32_t ischeckLocal = 0;
    std::int32_t ischeckVersion = 0;
    QString version;
    QString tofilename;
    QString filename;
    QString uptime;
    QString size;
    QString sha256;
    QList<ListedFrame> patches;
    std::optional<ListedFrame> zstd;
};

// The body must hold the key name "status" with its quotes anywhere; its value is never read.
bool hasStatusMarker(const QString &body);

// The entries of "updatelist" in order, or nullopt when the body is no JSON object or has no
// "updatelist" array. Elements that are not objects are no entries; a missing member reads as
// 0 or empty text.
std::optional<QList<Entry>> parseEntries(const QString &body);

// What the selection rule needs to know about the target file.
struct TargetState {
    bool exists = false;
    QString versionText; // empty when missing or without version information
};

// An entry's optional "patches" (objects with "base_sha256", "filename", "size") and "zstd" (an
// object with "filename", "size"). A frame without a readable base digest, a name or a size above
// 0 is left out: the full file is always there to fall back on.
QList<ListedFrame> readPatches(const json_rules::Json &entry);
std::optional<ListedFrame> readCompressedCopy(const json_rules::Json &entry);

bool keepEntry(const Entry &entry, const TargetState &target);

// "01" … "09" for the first nine kept entries, then plain decimal.
QString rowNumberText(int kept);

// The entry's size in bytes: its size text when that is a 32-bit integer, else 0.
std::int32_t sizeBytes(const QString &sizeText);

Tlistdata makeRecord(const Entry &entry, int kept);

} // namespace update_list
