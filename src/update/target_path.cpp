#include "update/target_path.h"

#include <QStringList>

namespace target_path
{

namespace
{

std::optional<QStringList> safeParts(const QString &tofilename)
{
    QString name = tofilename;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/')))
        return std::nullopt;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return std::nullopt;
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part != QLatin1String("."))
            parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

} // namespace

std::optional<QString> resolve(const QString &programFolder, const QString &tofilename)
{
    const auto parts = safeParts(tofilename);
    if (!parts)
        return std::nullopt;
    return programFolder + parts->join(QLatin1Char('/'));
}

QString folderToCreate(const QString &programFolder, const QString &tofilename)
{
    // Only backslash paths get their folders made: a name with forward slashes is written into
    // folders that must already be there.
    if (!tofilename.contains(QLatin1Char('\\')))
        return QString();
    auto parts = safeParts(tofilename);
    if (!parts || parts->size() < 2)
        return QString();
    parts->removeLast();
    return programFolder + parts->join(QLatin1Char('/'));
}

QUrl fileUrl(const QString &fileHost, const QString &filename)
{
    const QByteArray path = QUrl::toPercentEncoding(filename, "/");
    return QUrl::fromEncoded("http://" + fileHost.toUtf8() + "/static/" + path, QUrl::StrictMode);
}

} // namespace target_path
