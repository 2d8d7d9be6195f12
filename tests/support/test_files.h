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

// Runs a program to its end (at most three minutes); true when it exited with status 0. Its output,
// standard error included, in *output when given.
bool runToEnd(const QString &program, const QStringList &arguments, QString *output = nullptr);
