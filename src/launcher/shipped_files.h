#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the package put into /opt and what the launcher last put into a user's program folder:
// one line per file, in sha256sum's format ("<64 hex digits>  <path>"), paths relative to the
// program folder with '/' separators. The same text serves as the package's list and as the
// record kept beside the user's folder, so "nothing changed since the last start" is one
// comparison of two texts.
namespace shipped_files
{

struct ShippedFile {
    QString path;      // relative, '/' separated, never absolute and never climbing out
    QByteArray sha256; // 64 lower-case hex digits
};

// nullopt for a text with any line that is not a digest and a path that stays inside the folder
// (a damaged record is then treated as no record at all).
std::optional<QList<ShippedFile>> parse(const QByteArray &text);
QByteArray format(const QList<ShippedFile> &files);

// What a user's copy of one shipped file needs.
enum class Action {
    Copy,     // missing, or untouched since the package put it there and now older
    UpToDate, // already the shipped file
    Keep,     // made or changed since (by the updater, the bootstrap or the user): theirs
};

struct UserFile {
    bool exists = false;
    QByteArray sha256;
    QString versionText; // FileVersionText, empty when the file carries none
};

// The refresh rule. recorded is the digest this file had when the launcher last put it there
// (nullopt when it never did). A file changed since then is kept, unless both it and the
// shipped one carry a file version and the shipped one is higher: the package may be newer
// than what the updater brought.
Action actionFor(const ShippedFile &shipped, const QString &shippedVersionText,
                 const std::optional<QByteArray> &recorded, const UserFile &user);

// Compares "a.b.c.d" version texts number by number: negative, zero or positive.
int compareVersionTexts(const QString &left, const QString &right);

} // namespace shipped_files
