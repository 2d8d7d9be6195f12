/*
 * Reads the signed update list's JSON into Entry values, keeps only well-formed patch and
 * compressed-copy frames, and decides which entries to keep against the target file's state.
 * makeRecord then turns a kept entry into the row record the window shows, numbered by how many
 * entries were kept before it. Nothing here touches files or the network; the caller supplies the
 * target state.
 */
#include "update/update_list.h"

#include "layers/http/body_check.h"
#include "layers/json/json_rules.h"
#include "update/is_integer.h"
#include "update/size_text.h"

namespace update_list
{

bool hasStatusMarker(const QString &body)
{
    // This is a plain substring test: the quoted word anywhere in the body passes, even inside a
    // string value.
    return body.contains(QStringLiteral("\"status\""));
}

std::optional<QList<Entry>> parseEntries(const QString &body)
{
    const auto document = json_rules::parse(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const json_rules::Json *list = json_rules::member(*document, "updatelist");
    if (!list || !list->is_array())
        return std::nullopt;
    QList<Entry> entries;
    for (const auto &item : *list) {
        // Non-object elements are skipped without being counted, so the entries stay in list order
        // without gaps.
        if (!item.is_object())
            continue;
        Entry entry;
        entry.ischeckLocal = json_rules::memberInteger(item, "ischeck_local");
        entry.ischeckVersion = json_rules::memberInteger(item, "ischeck_version");
        entry.version = json_rules::memberText(item, "version");
        entry.tofilename = json_rules::memberText(item, "tofilename");
        entry.filename = json_rules::memberText(item, "filename");
        entry.uptime = json_rules::memberText(item, "uptime");
        entry.size = json_rules::memberText(item, "size");
        entry.sha256 = json_rules::memberText(item, "sha256");
        entry.patches = readPatches(item);
        entry.zstd = readCompressedCopy(item);
        entries.append(entry);
    }
    return entries;
}

namespace
{

std::optional<ListedFrame> readFrame(const json_rules::Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    ListedFrame frame;
    frame.filename = json_rules::memberText(object, "filename");
    frame.size = json_rules::memberInteger(object, "size");
    // A frame needs both a non-empty name and a positive size; failing either drops it, and the
    // full file remains the fallback.
    if (frame.filename.isEmpty() || frame.size <= 0)
        return std::nullopt;
    return frame;
}

} // namespace

QList<ListedFrame> readPatches(const json_rules::Json &entry)
{
    QList<ListedFrame> patches;
    const json_rules::Json *list = json_rules::member(entry, "patches");
    if (!list || !list->is_array())
        return patches;
    for (const auto &item : *list) {
        auto frame = readFrame(item);
        if (!frame)
            continue;
        // The base is trimmed and lower-cased before the digest test, so " ABC… " matches the same
        // lower-case form that sources compares against.
        frame->baseSha256 = json_rules::memberText(item, "base_sha256").trimmed().toLower();
        if (http::Sha256Check::isDigest(frame->baseSha256))
            patches.append(*frame);
    }
    return patches;
}

std::optional<ListedFrame> readCompressedCopy(const json_rules::Json &entry)
{
    const json_rules::Json *copy = json_rules::member(entry, "zstd");
    return copy ? readFrame(*copy) : std::nullopt;
}

bool keepEntry(const Entry &entry, const TargetState &target)
{
    // The local check comes first: with ischeck_local 1, an existing target is skipped even if its
    // version differs. Any value other than 1 turns a check off.
    if (entry.ischeckLocal == 1 && target.exists)
        return false;
    if (entry.ischeckVersion == 1)
        return target.versionText != entry.version;
    return true;
}

QString rowNumberText(int kept)
{
    const QString number = QString::number(kept + 1);
    // kept is zero-based: 0 gives "01", 8 gives "09" and 9 gives "10".
    return kept < 9 ? QStringLiteral("0") + number : number;
}

std::int32_t sizeBytes(const QString &sizeText)
{
    // Text that is not a 32-bit integer, such as "abc" or an empty string, counts as 0 bytes.
    return integerOf(sizeText).value_or(0);
}

Tlistdata makeRecord(const Entry &entry, int kept)
{
    Tlistdata record;
    // The row number comes from the caller's count of kept entries, not the entry's position in
    // the list, so skipped entries leave no gaps. The id field stays empty.
    record.nob = rowNumberText(kept);
    record.filename = entry.filename;
    record.tofilename = entry.tofilename;
    record.uptime = entry.uptime;
    record.size = entry.size;
    record.size1 = SizeText(sizeBytes(entry.size));
    record.sha256 = entry.sha256;
    record.patches = entry.patches;
    record.zstd = entry.zstd;
    return record;
}

} // namespace update_list
