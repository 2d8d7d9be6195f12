/*
 * Holds the release tool's rules that touch no files: trusted comment formats, which program files
 * are published, the names of patches and compressed copies and when they pay, the update list's
 * JSON, filling, merging and checking the manifest, and reading sequence and expiry back from
 * signatures to describe a folder's status. The publisher calls fillTemplate, then
 * withUpdaterVersion and withRollout, then manifestProblem on the result, so the check sees the
 * final bytes. JSON edits use nlohmann's ordered_json, which keeps the template's member order.
 */
#include "tools/release/release_rules.h"

#include "layers/trust/minisign.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace release_rules
{

// Fields are tab-separated name:value pairs; example: time 1000 and file update.exe give
// "timestamp:1000", a tab, then "file:update.exe".
QByteArray fileComment(qint64 timestamp, const QString &fileName)
{
    return "timestamp:" + QByteArray::number(timestamp) + "\tfile:" + fileName.toUtf8();
}

// Documents always name index.php and add seq and expires, the fields publishedSequence and
// publishedExpiry read back.
QByteArray documentComment(qint64 timestamp, qint64 sequence, qint64 expires)
{
    return fileComment(timestamp, QStringLiteral("index.php")) + "\tseq:" + QByteArray::number(sequence) +
           "\texpires:" + QByteArray::number(expires);
}

// Leaves out cef79.7z, signatures and files ending .zst, .zst-patch, .part or .part.record; under
// cef79/ only what goes into the runtime archive is kept, and any path whose first part ends
// .unpacking is left out.
bool isReleased(const QString &relativePath)
{
    if (relativePath == u"cef79.7z" || relativePath.endsWith(u".minisig"))
        return false;
    for (const QStringView derived : {u".zst", u".zst-patch", u".part", u".part.record"}) {
        if (relativePath.endsWith(derived))
            return false;
    }
    if (relativePath.startsWith(u"cef79/"))
        return isPackedIntoRuntimeArchive(relativePath.sliced(6));
    return !relativePath.split(u'/').constFirst().endsWith(u".unpacking");
}

// Example: app/a.dll with a base digest starting abcdef01 becomes app/a.dll.abcdef01.zst-patch,
// using the first eight hex digits of the digest.
QString patchPath(const QString &relativePath, const QByteArray &baseSha256)
{
    return relativePath + u'.' + QString::fromLatin1(baseSha256.left(8)) + QStringLiteral(".zst-patch");
}

QString compressedCopyPath(const QString &relativePath)
{
    return relativePath + QStringLiteral(".zst");
}

// A patch must be under half the file: for 1000 bytes, 499 pays and 500 does not.
bool patchPays(qint64 patchSize, qint64 fileSize)
{
    return patchSize * 2 < fileSize;
}

// A compressed copy must save at least a tenth: for 1000 bytes, 900 pays (9000 <= 9000) and 901
// does not.
bool compressedCopyPays(qint64 copySize, qint64 fileSize)
{
    return copySize * 10 <= fileSize * 9;
}

bool isPackedIntoRuntimeArchive(const QString &pathInCef79)
{
    const QString top = pathInCef79.split(u'/').constFirst();
    // cache and User Data at the folder's top are kept out of the archive, as are signatures.
    return top != u"cache" && top != u"User Data" && !pathInCef79.endsWith(u".minisig");
}

bool travelsWithSignature(const QString &relativePath)
{
    return relativePath == u"7za.dll";
}

// Each entry gets ischeck_version 1 only when it has a file version, a backslash-separated
// tofilename and its size as a string; patches and zstd appear only when present. The document
// wraps the list with status 1, the rollout share and halt as 0 or 1.
QByteArray updateListJson(const QList<ListEntry> &entries, const Rollout &rollout)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListEntry &entry : entries) {
        const bool versioned = !entry.version.isEmpty();
        QString target = entry.relativePath;
        target.replace(u'/', u'\\');
        nlohmann::ordered_json item{
            {"ischeck_local", 0},
            {"ischeck_version", versioned ? 1 : 0},
            {"version", entry.version.toStdString()},
            {"tofilename", target.toStdString()},
            {"filename", entry.relativePath.toStdString()},
            {"uptime", entry.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()},
            {"size", std::to_string(entry.size)},
            {"sha256", entry.sha256.toStdString()},
        };
        if (!entry.patches.isEmpty()) {
            nlohmann::ordered_json patches = nlohmann::ordered_json::array();
            for (const ListedFrame &patch : entry.patches)
                patches.push_back({{"base_sha256", patch.baseSha256.toStdString()},
                                   {"filename", patch.relativePath.toStdString()},
                                   {"size", patch.size}});
            item["patches"] = patches;
        }
        if (entry.zstd)
            item["zstd"] = {{"filename", entry.zstd->relativePath.toStdString()}, {"size", entry.zstd->size}};
        list.push_back(item);
    }
    const nlohmann::ordered_json document{
        {"status", 1}, {"rollout", rollout.percent}, {"halt", rollout.halted ? 1 : 0}, {"updatelist", list}};
    // Indented by two spaces and ended with a newline; these are the bytes writeDocument signs.
    return QByteArray::fromStdString(document.dump(2)) + '\n';
}

QByteArray withRollout(const QByteArray &manifest, const Rollout &rollout)
{
    // Parsed without exceptions; a manifest that is not an object is returned unchanged.
    auto document = nlohmann::ordered_json::parse(manifest.toStdString(), nullptr, false);
    if (!document.is_object())
        return manifest;
    document["rollout"] = rollout.percent;
    document["halt"] = rollout.halted ? 1 : 0;
    return QByteArray::fromStdString(document.dump(2)) + '\n';
}

Rollout manifestRollout(const QByteArray &manifest)
{
    const auto document = nlohmann::json::parse(manifest.toStdString(), nullptr, false);
    Rollout rollout;
    if (!document.is_object())
        return rollout;
    // A value that is not an integer from 0 to 100 is ignored and the default share kept; halt
    // counts only when it is exactly 1.
    if (const auto percent = document.find("rollout");
        percent != document.end() && percent->is_number_integer() && *percent >= 0 && *percent <= 100)
        rollout.percent = percent->get<int>();
    if (const auto halt = document.find("halt"); halt != document.end() && halt->is_number_integer())
        rollout.halted = *halt == 1;
    return rollout;
}

FilledTemplate fillTemplate(const QByteArray &templateText, const QMap<QString, QString> &variables)
{
    QString text = QString::fromUtf8(templateText);
    // Replacement is literal, in key order, so a value holding ${B} is replaced again when B comes
    // later in the map, and otherwise caught below.
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        text.replace(QStringLiteral("${%1}").arg(variable.key()), variable.value());
    // Only the first leftover ${NAME} is reported; an empty ${} is reported too.
    const QRegularExpressionMatch left = QRegularExpression(QStringLiteral("\\$\\{([^}]*)\\}")).match(text);
    if (left.hasMatch())
        return {{},
                QStringLiteral("the manifest still holds ${%1}: give --set %1=VALUE").arg(left.captured(1))};
    const QByteArray filled = text.toUtf8();
    // Values go in as raw text, so the filled result is checked to be a JSON object.
    if (!QJsonDocument::fromJson(filled).isObject())
        return {{}, QStringLiteral("the manifest is not a JSON object")};
    return {filled, {}};
}

QByteArray withUpdaterVersion(const QByteArray &manifest, const QString &updaterVersion)
{
    auto document = nlohmann::ordered_json::parse(manifest.toStdString(), nullptr, false);
    // An existing updateversion is kept as it stands, even when it differs from update.exe's
    // version.
    if (!document.is_object() || document.contains("updateversion"))
        return manifest;
    document["updateversion"] = updaterVersion.toStdString();
    return QByteArray::fromStdString(document.dump(2)) + '\n';
}

QString manifestProblem(const QByteArray &manifest)
{
    const auto document = nlohmann::json::parse(manifest.toStdString(), nullptr, false);
    if (!document.is_object())
        return QStringLiteral("the manifest is not a JSON object");
    enum class Type { Text, Integer };
    // The members the shell reads, in its order, and how it reads each.
    const std::pair<const char *, Type> members[] = {
        {"upstr", Type::Text},         {"isupdate", Type::Integer},   {"isupupdate", Type::Integer},
        {"version", Type::Text},       {"updateversion", Type::Text}, {"subversion", Type::Text},
        {"downupdateurl", Type::Text}, {"helpurl", Type::Text},       {"remourl", Type::Text},
        {"softname", Type::Text},      {"weburl", Type::Text},
    };
    // Long values are shown as their first 37 characters plus "...", 40 in all.
    const auto shown = [](const nlohmann::json &value) {
        QString text = QString::fromStdString(value.dump());
        return text.size() > 40 ? text.first(37) + QStringLiteral("...") : text;
    };
    QStringList problems;
    // Each missing or mistyped member adds its own problem, so all of them are reported in one
    // run.
    for (const auto &[name, type] : members) {
        const auto member = document.find(name);
        const QString typeName =
            type == Type::Text ? QStringLiteral("text (a JSON string)") : QStringLiteral("a whole number");
        if (member == document.end())
            problems << QStringLiteral("\"%1\" is missing: it must be %2").arg(QLatin1String(name), typeName);
        else if (type == Type::Text ? !member->is_string() : !member->is_number_integer())
            problems << QStringLiteral("\"%1\" must be %2, not %3")
                            .arg(QLatin1String(name), typeName, shown(*member));
    }
    // trustedorigins is optional; when present it must be an array of strings, and an empty array
    // passes.
    if (const auto origins = document.find("trustedorigins"); origins != document.end()) {
        const bool texts =
            origins->is_array() && std::all_of(origins->begin(), origins->end(),
                                               [](const auto &origin) { return origin.is_string(); });
        if (!texts)
            problems << QStringLiteral(
                            "\"trustedorigins\" must be an array of addresses (JSON strings), not %1")
                            .arg(shown(*origins));
    }
    // A share the tills cannot read would reach none of them (or, halted, stop nothing).
    const std::pair<const char *, int> bounded[] = {{"rollout", 100}, {"halt", 1}};
    // Both are optional: rollout from 0 to 100 and halt 0 or 1, whole numbers only.
    for (const auto &[name, highest] : bounded) {
        const auto member = document.find(name);
        if (member != document.end() && !(member->is_number_integer() && *member >= 0 && *member <= highest))
            problems << QStringLiteral("\"%1\" must be a whole number from 0 to %2, not %3")
                            .arg(QLatin1String(name))
                            .arg(highest)
                            .arg(shown(*member));
    }
    if (problems.isEmpty())
        return {};
    return QStringLiteral("the manifest is not what the shell reads:\n  ") +
           problems.join(QStringLiteral("\n  "));
}

namespace
{
// A number field of a signature's trusted comment.
std::optional<qint64> commentNumber(QByteArrayView signatureText, const QByteArray &field)
{
    // An unreadable signature, a missing field, a non-number or a negative value all give nothing.
    const auto signature = minisign::readSignature(signatureText);
    if (!signature)
        return std::nullopt;
    const QByteArray text = minisign::commentFields(signature->trustedComment).value(field);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok && number >= 0 ? std::optional<qint64>(number) : std::nullopt;
}

constexpr qint64 secondsPerDay = 24 * 60 * 60;
// A till's clock may be this far off; past it the tills refuse an expired document.
constexpr qint64 tillTolerance = secondsPerDay;
// With fewer whole days left than this, the status line adds a warning.
constexpr qint64 warnDays = 7;
} // namespace

std::optional<qint64> publishedSequence(QByteArrayView signatureText)
{
    return commentNumber(signatureText, "seq");
}

std::optional<qint64> publishedExpiry(QByteArrayView signatureText)
{
    return commentNumber(signatureText, "expires");
}

QString statusLine(const DocumentStatus &document, qint64 now, bool *current)
{
    const QString head = QStringLiteral("%1 (%2): ").arg(document.name, document.path);
    if (!document.sequence || !document.expires) {
        *current = false;
        return head + QStringLiteral("missing, or its signature carries no sequence and expiry");
    }
    const QString expiry = QDateTime::fromSecsSinceEpoch(*document.expires, Qt::UTC)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
    const QString line =
        head + QStringLiteral("sequence %1, expiry %2, ").arg(*document.sequence).arg(expiry);
    const qint64 left = *document.expires - now;
    *current = left > 0;
    // Whole days are rounded down: 6.9 days left show as 6 days and warn, since 6 is below 7.
    if (left >= secondsPerDay) {
        const qint64 days = left / secondsPerDay;
        const QString daysLeft =
            days == 1 ? QStringLiteral("1 day left") : QStringLiteral("%1 days left").arg(days);
        return line + daysLeft +
               (days < warnDays ? QStringLiteral(" - publish again before it runs out") : QString());
    }
    if (left > 0)
        return line + QStringLiteral("less than a day left - publish again now");
    // Within the tolerance the hours left are rounded up: expired 1800 seconds ago gives (86400 -
    // 1800 + 3599) / 3600 = 24 hours.
    const QString tills =
        -left < tillTolerance
            ? QStringLiteral("tills still take it for %1 hours, then show the last page they accepted")
                  .arg((tillTolerance + left + 3599) / 3600)
            : QStringLiteral("tills refuse it and show the last page they accepted, without updates");
    return line + QStringLiteral("EXPIRED: ") + tills + QStringLiteral(" - publish again now");
}

} // namespace release_rules
