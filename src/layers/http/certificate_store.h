#pragma once

#include <QList>
#include <QSslCertificate>
#include <optional>

// The authorities https connections trust. Besides the system's store, as OpenSSL's own tools and
// curl do, the bundle named by SSL_CERT_FILE and the folders named by SSL_CERT_DIR (several,
// separated as in PATH), which Qt's TLS backend does not read by itself.
namespace http::certificate_store
{

// The authorities for the connections, read once per process: the system's plus those named by
// the variables; nullopt when neither names any certificate (the TLS backend's own store then).
// SSL_CERT_FILE is a PEM bundle of any number of certificates; an SSL_CERT_DIR folder gives every
// file named *.pem, *.crt or *.cer (PEM, or DER when it holds no PEM) and every file of OpenSSL's
// hashed layout ("1a2b3c4d.0"). A variable that names no certificate is logged.
const std::optional<QList<QSslCertificate>> &caCertificates();

} // namespace http::certificate_store
