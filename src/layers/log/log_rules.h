#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>
#include <utility>

// The rules of the programs' log files: how a line reads, how files rotate, and what of an
// address may be written down.
namespace log_rules
{

// A log file grows to about this size before it is rotated; this many files are kept.
inline constexpr qint64 maxFileBytes = 1024 * 1024;
inline constexpr int keptFiles = 4;
// Lines waiting for the writer beyond this many bytes are dropped (and counted) rather than let
// the log hold up the programs or fill the memory.
inline constexpr qint64 maxPendingBytes = 1024 * 1024;

// One line of the log, ending in a line feed: the time in UTC with milliseconds, the level, the
// category and the message, whose line breaks and control characters are escaped so that a line
// is always one event.
QByteArray formatLine(const QDateTime &time, QtMsgType type, const char *category, const QString &message);

// Whether a file of fileBytes must be rotated before a line of lineBytes is added to it. A line
// longer than a whole file still goes into a fresh one.
bool needsRotation(qint64 fileBytes, qint64 lineBytes, qint64 maxBytes = maxFileBytes);

// The renames of one rotation, oldest first: "name.(n-2)" to "name.(n-1)" ... "name" to
// "name.1"; the oldest file, "name.(n-1)", is overwritten.
QList<std::pair<QString, QString>> rotationRenames(const QString &path, int files = keptFiles);

// The address as the log may show it: no user name or password, no fragment, and the values of
// query items that may be secrets (by their name, or by looking like a token) replaced by "***".
QString loggableAddress(const QUrl &url);
QString loggableAddress(const QString &url);

} // namespace log_rules
