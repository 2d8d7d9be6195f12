#include "update/target_path.h"

#include "layers/config/server_hosts.h"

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
    // The name goes out as the list gives it ("a%20b.txt" stays, a query stays a query); only
    // what a request line cannot carry is escaped: blanks, control characters, "#" (it would
    // end the address) and every byte outside ASCII.
    QByteArray path;
    for (const char byte : filename.toUtf8()) {
        const auto value = static_cast<unsigned char>(byte);
        if (value <= 0x20 || value >= 0x7f || byte == '#')
            path += '%' + QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
        else
            path += byte;
    }
    const QString base = server_hosts::baseUrl(fileHost);
    if (base.isEmpty())
        return {};
    return QUrl::fromEncoded(base.toUtf8() + "/static/" + path);
}

} // namespace target_path
