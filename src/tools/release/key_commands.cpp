/*
 * Carries out the release tool's key commands on files. keygen writes a new key pair; sign loads
 * the secret key, hashes the named file in parts and writes the signature beside it. loadSecretKey
 * reads the key text, takes a password from a file or the terminal only when one is needed, and
 * turns minisign's reason for a refusal into a message. Failures come back as message text or
 * through the error argument.
 */
#include "tools/release/key_commands.h"

#include "tools/release/password_prompt.h"
#include "tools/release/release_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace release_tool
{

namespace
{

// Files are hashed a mebibyte at a time, so a large file is never held whole in memory.
constexpr qint64 readPartBytes = 1024 * 1024;

std::optional<QByteArray> readSmallFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // At most maxSignatureTextBytes are read; a longer file is cut off at that size.
    return file.read(minisign::maxSignatureTextBytes);
}

} // namespace

QString writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes a temporary file and puts it in place only on commit, so a failed write
    // leaves any old file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

QString makeKeyPair(const QString &publicKeyPath, const QString &secretKeyPath)
{
    // Both paths are checked before a key is made, so neither half of a pair is written while the
    // other exists.
    for (const QString &path : {publicKeyPath, secretKeyPath}) {
        if (QFileInfo::exists(path))
            return QStringLiteral("%1 exists already; a key is never overwritten").arg(path);
    }
    const minisign::KeyPair pair = minisign::generateKeyPair();
    // NewOnly also refuses a file created after the check above.
    QFile secret(secretKeyPath);
    // The secret key is the maker's alone: readable by its owner only, from the first byte on.
    if (!secret.open(QIODevice::NewOnly | QIODevice::WriteOnly) ||
        !secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        secret.write(pair.secretKeyFile) != pair.secretKeyFile.size() || !secret.flush())
        return QStringLiteral("cannot write %1: %2").arg(secretKeyPath, secret.errorString());
    // The secret key is written before the public one, so if the public key cannot be written, the
    // secret key file stays on disk.
    secret.close();
    return writeWhole(publicKeyPath, pair.publicKeyFile);
}

std::optional<minisign::SecretKey> loadSecretKey(const Command &command, QString *error)
{
    const auto keyText = readSmallFile(command.secretKeyPath, error);
    if (!keyText)
        return std::nullopt;
    QByteArray password;
    if (!command.passwordPath.isEmpty()) {
        const auto passwordText = readSmallFile(command.passwordPath, error);
        if (!passwordText)
            return std::nullopt;
        // Only the first line counts, with a CR from a Windows line break taken off, so a file
        // ending in a line break still gives the bare password.
        password = passwordText->split('\n').constFirst();
        if (password.endsWith('\r'))
            password.chop(1);
    } else if (minisign::isEncryptedSecretKey(*keyText)) {
        const auto typed = askPassword(QStringLiteral("Password for %1: ").arg(command.secretKeyPath));
        if (!typed) {
            *error =
                QStringLiteral("%1 is encrypted: give its password with --password-file FILE, or run the "
                               "command on a terminal to type it")
                    .arg(command.secretKeyPath);
            return std::nullopt;
        }
        password = *typed;
    }
    // problem starts as NotAKey, so a refusal that sets no reason is reported as no key.
    minisign::SecretKeyProblem problem = minisign::SecretKeyProblem::NotAKey;
    auto key = minisign::readSecretKey(*keyText, password, &problem);
    if (!key) {
        switch (problem) {
        case minisign::SecretKeyProblem::WrongPassword:
            *error = QStringLiteral("wrong password for %1").arg(command.secretKeyPath);
            break;
        case minisign::SecretKeyProblem::Damaged:
            *error = QStringLiteral("%1 is damaged (its checksum does not match)").arg(command.secretKeyPath);
            break;
        case minisign::SecretKeyProblem::NotAKey:
            *error = QStringLiteral("%1 is no minisign secret key").arg(command.secretKeyPath);
            break;
        }
    }
    return key;
}

QString signFile(const Command &command, qint64 now)
{
    QString error;
    const auto key = loadSecretKey(command, &error);
    if (!key)
        return error;
    QFile file(command.signedPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(command.signedPath, file.errorString());
    minisign::Prehash hash;
    QByteArray part;
    // An empty read ends the loop both at end of file and on a read error; the check after the
    // loop tells the two apart.
    while (!(part = file.read(readPartBytes)).isEmpty())
        hash.add(part);
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("cannot read %1: %2").arg(command.signedPath, file.errorString());
    const QString name =
        command.signedName.isEmpty() ? QFileInfo(command.signedPath).fileName() : command.signedName;
    const QByteArray comment =
        command.trustedComment ? command.trustedComment->toUtf8() : release_rules::fileComment(now, name);
    const QByteArray signature = minisign::signPrehashed(hash.result(), *key, comment);
    // Empty output from signPrehashed is reported as a comment of more than one line.
    if (signature.isEmpty())
        return QStringLiteral("a trusted comment is one line");
    // The signature is written beside the signed file: its path with the signature suffix added.
    return writeWhole(command.signedPath + release_rules::signatureSuffix, signature);
}

} // namespace release_tool
