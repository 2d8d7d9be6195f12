/*
 * Gathers extra certificate authorities named by SSL_CERT_FILE and SSL_CERT_DIR, puts them behind
 * the system's own and keeps the result for the process. fromEnvironment reads the bundle through
 * fromBundle, which takes PEM only, and each folder through fromFolder, which filters names with
 * isCertificateFileName and reads each match with readFile. appendNew merges every list, dropping
 * null and repeated certificates. caCertificates computes all this once, so later changes to the
 * variables have no effect.
 */
#include "layers/http/certificate_store.h"

#include "layers/http/http_log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslConfiguration>

namespace http::certificate_store
{

namespace
{

bool isCertificateFileName(const QString &name)
{
    // Matches a name ending in .pem, .crt or .cer with at least one character before it, or eight
    // hex digits, a dot and a number such as "1a2b3c4d.0"; the case option lets "ROOT.CRT" match
    // too.
    static const QRegularExpression pattern(QStringLiteral("^(.+\\.(pem|crt|cer)|[0-9a-f]{8}\\.[0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QList<QSslCertificate> readFile(const QString &path, bool derAllowed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // PEM is tried first; DER is tried only when PEM yields nothing and the caller allows it.
    QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    if (certificates.isEmpty() && derAllowed)
        certificates = QSslCertificate::fromData(data, QSsl::Der);
    return certificates;
}

void appendNew(QList<QSslCertificate> &to, const QList<QSslCertificate> &certificates)
{
    for (const QSslCertificate &certificate : certificates) {
        // A certificate named both in the bundle and in a folder is kept once, in its first
        // position.
        if (!certificate.isNull() && !to.contains(certificate))
            to.append(certificate);
    }
}

QList<QSslCertificate> fromBundle(const QString &path)
{
    return readFile(path, false);
}

QList<QSslCertificate> fromFolder(const QString &path)
{
    QList<QSslCertificate> certificates;
    const QDir folder(path);
    // Sorted by name, so the certificates come in the same order on every run.
    const QStringList names = folder.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : names) {
        if (!isCertificateFileName(name))
            continue;
        // OpenSSL's hashed names and *.pem hold PEM; *.crt and *.cer are often DER.
        const bool derAllowed = name.endsWith(QLatin1String(".crt"), Qt::CaseInsensitive) ||
                                name.endsWith(QLatin1String(".cer"), Qt::CaseInsensitive);
        appendNew(certificates, readFile(folder.filePath(name), derAllowed));
    }
    return certificates;
}

std::optional<QList<QSslCertificate>> fromEnvironment()
{
    QList<QSslCertificate> named;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty()) {
        const QList<QSslCertificate> certificates = fromBundle(file);
        if (certificates.isEmpty())
            qCWarning(lcHttp) << "SSL_CERT_FILE names no readable certificate:" << file;
        appendNew(named, certificates);
    }
    const QString folders = qEnvironmentVariable("SSL_CERT_DIR");
    // Split as PATH is, on ':' or ';' by platform; empty entries such as the middle of "a::b" are
    // skipped.
    for (const QString &folder : folders.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QList<QSslCertificate> certificates = fromFolder(folder);
        if (certificates.isEmpty())
            qCWarning(lcHttp) << "SSL_CERT_DIR names a folder without readable certificates:" << folder;
        appendNew(named, certificates);
    }
    if (named.isEmpty())
        return std::nullopt;
    // Naming the authorities turns off the backend's own lookup in the system's store, so the
    // system's come along explicitly.
    QList<QSslCertificate> all = QSslConfiguration::systemCaCertificates();
    appendNew(all, named);
    return all;
}

} // namespace

const std::optional<QList<QSslCertificate>> &caCertificates()
{
    // A function-local static, so the variables are read on the first call only, even with several
    // threads calling.
    static const std::optional<QList<QSslCertificate>> certificates = fromEnvironment();
    return certificates;
}

} // namespace http::certificate_store
