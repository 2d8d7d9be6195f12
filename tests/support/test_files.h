#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The whole file; empty when it cannot be read.
QByteArray readFile(const QString &path);
// The file's lines without the empty ones.
QStringList readLines(const QString &path);
// Writes the bytes, creating the folders on the way; a test failure when that cannot be done.
void writeFile(const QString &path, const QByteArray &bytes);
