#pragma once

#include "layers/trust/minisign.h"
#include "tools/release/release_command.h"

#include <QString>
#include <optional>

// The publishing tool's key work: making a key pair, reading the maker's secret key, signing one
// file. Each returns an empty text on success, else what went wrong.
namespace release_tool
{

QString makeKeyPair(const QString &publicKeyPath, const QString &secretKeyPath);

// The secret key of a command; the password of an encrypted key is the first line of
// --password-file, or else typed on the terminal (askPassword). A wrong one is named as such.
std::optional<minisign::SecretKey> loadSecretKey(const Command &command, QString *error);

// Writes bytes to path whole or not at all.
QString writeWhole(const QString &path, const QByteArray &bytes);

// Signs command.signedPath into signedPath + ".minisig"; the trusted comment is the command's, or
// "timestamp:now\tfile:NAME".
QString signFile(const Command &command, qint64 now);

} // namespace release_tool
