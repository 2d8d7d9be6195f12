/*
 * Reads and writes the sha256sum-style file lists and decides, file by file, whether a user's copy
 * is replaced by the shipped one. parse accepts a text only when every line is valid, so a caller
 * gets all entries or none. format writes the two-blank form that parse reads back. actionFor
 * checks in a fixed order (missing, same as shipped, unchanged since recorded, older by version)
 * and keeps the user's file only when none of these applies.
 */
#include "launcher/shipped_files.h"

#include <QStringList>

namespace shipped_files
{

namespace
{

// Only lower-case hex passes, so a digest written in upper case makes the whole text fail to
// parse.
bool isDigest(const QByteArray &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool staysInside(const QString &path)
{
    // Absolute paths and backslashes are refused outright; after that every '/' part must be a
    // plain name, so "a//b", "a/./b" and "a/../b" all fail.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

} // namespace

std::optional<QList<ShippedFile>> parse(const QByteArray &text)
{
    QList<ShippedFile> files;
    // A trailing newline leaves an empty last piece, which the check below skips.
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        // sha256sum writes "<digest>  <name>" (two blanks; " *" in binary mode).
        const QByteArray digest = line.left(64);
        // A line shorter than 66 bytes yields a short digest or separator and fails the check
        // below.
        const QByteArray separator = line.mid(64, 2);
        if (!isDigest(digest) || (separator != "  " && separator != " *"))
            return std::nullopt;
        QString path = QString::fromUtf8(line.mid(66));
        // Only one leading "./" is dropped; in "././x" the next "." part is refused by
        // staysInside.
        if (path.startsWith(QLatin1String("./")))
            path.remove(0, 2);
        if (!staysInside(path))
            return std::nullopt;
        files.append({path, digest});
    }
    return files;
}

QByteArray format(const QList<ShippedFile> &files)
{
    QByteArray text;
    for (const ShippedFile &file : files)
        text += file.sha256 + "  " + file.path.toUtf8() + '\n';
    return text;
}

// Missing parts and parts that are not numbers both count as 0, so "1.2" equals "1.2.0" and "1.x"
// equals "1.0"; parts compare as numbers, so "1.10" is above "1.9".
int compareVersionTexts(const QString &left, const QString &right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        const qulonglong x = i < a.size() ? a[i].toULongLong() : 0;
        const qulonglong y = i < b.size() ? b[i].toULongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

Action actionFor(const ShippedFile &shipped, const QString &shippedVersionText,
                 const std::optional<QByteArray> &recorded, const UserFile &user)
{
    if (!user.exists)
        return Action::Copy;
    if (user.sha256 == shipped.sha256)
        return Action::UpToDate;
    // The user's file still has the digest it had when the launcher last put it there, so nobody
    // changed it and the shipped file may replace it.
    if (recorded && user.sha256 == *recorded)
        return Action::Copy;
    // Example: shipped "2.1" against a changed user file "2.0.5" compares positive, so the file is
    // copied anyway; an empty version on either side skips this test and the file is kept.
    if (!shippedVersionText.isEmpty() && !user.versionText.isEmpty() &&
        compareVersionTexts(shippedVersionText, user.versionText) > 0)
        return Action::Copy;
    return Action::Keep;
}

} // namespace shipped_files
