#include "tools/release/release_rules.h"

#include "layers/trust/minisign.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace release_rules
{

QByteArray fileComment(qint64 timestamp, const QString &fileName)
{
    return "timestamp:" + QByteArray::number(timestamp) + "\tfile:" + fileName.toUtf8();
}

QByteArray documentComment(qint64 timestamp, qint64 sequence, qint64 expires)
{
    return fileComment(timestamp, QStringLiteral("index.php")) + "\tseq:" + QByteArray::number(sequence) +
           "\texpires:" + QByteArray::number(expires);
}

bool isReleased(const QString &relativePath)
{
    if (relativePath == u"cef79.7z" || relativePath.endsWith(u".minisig"))
        return false;
    if (relativePath.startsWith(u"cef79/"))
        return isPackedIntoRuntimeArchive(relativePath.sliced(6));
    return !relativePath.split(u'/').constFirst().endsWith(u".unpacking");
}

bool isPackedIntoRuntimeArchive(const QString &pathInCef79)
{
    const QString top = pathInCef79.split(u'/').constFirst();
    return top != u"cache" && top != u"User Data" && !pathInCef79.endsWith(u".minisig");
}

bool travelsWithSignature(const QString &relativePath)
{
    return relativePath == u"7za.dll";
}

QByteArray updateListJson(const QList<ListEntry> &entries)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListEntry &entry : entries) {
        const bool versioned = !entry.version.isEmpty();
        QString target = entry.relativePath;
        target.replace(u'/', u'\\');
        list.push_back({
            {"ischeck_local", 0},
            {"ischeck_version", versioned ? 1 : 0},
            {"version", entry.version.toStdString()},
            {"tofilename", target.toStdString()},
            {"filename", entry.relativePath.toStdString()},
            {"uptime", entry.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()},
            {"size", std::to_string(entry.size)},
            {"sha256", entry.sha256.toStdString()},
        });
    }
    const nlohmann::ordered_json document{{"status", 1}, {"updatelist", list}};
    return QByteArray::fromStdString(document.dump(2)) + '\n';
}

FilledTemplate fillTemplate(const QByteArray &templateText, const QMap<QString, QString> &variables)
{
    QString text = QString::fromUtf8(templateText);
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        text.replace(QStringLiteral("${%1}").arg(variable.key()), variable.value());
    const QRegularExpressionMatch left = QRegularExpression(QStringLiteral("\\$\\{([^}]*)\\}")).match(text);
    if (left.hasMatch())
        return {{},
                QStringLiteral("the manifest still holds ${%1}: give --set %1=VALUE").arg(left.captured(1))};
    const QByteArray filled = text.toUtf8();
    if (!QJsonDocument::fromJson(filled).isObject())
        return {{}, QStringLiteral("the manifest is not a JSON object")};
    return {filled, {}};
}

std::optional<qint64> publishedSequence(QByteArrayView signatureText)
{
    const auto signature = minisign::readSignature(signatureText);
    if (!signature)
        return std::nullopt;
    const QByteArray text = minisign::commentFields(signature->trustedComment).value("seq");
    bool ok = false;
    const qint64 sequence = text.toLongLong(&ok);
    return ok && sequence >= 0 ? std::optional<qint64>(sequence) : std::nullopt;
}

} // namespace release_rules
