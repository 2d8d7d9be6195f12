#pragma once

#include "layers/http/body_check.h"
#include "layers/trust/minisign.h"

// A download that becomes code or is unpacked into code (update.exe, 7za.dll, cef79.7z,
// remo.exe) must be the file the maker signed under its name: the body is hashed as it arrives
// and checked against the signature that travelled beside it.
class SignatureCheck : public http::BodyCheck
{
public:
    SignatureCheck(const QByteArray &signatureText, const QString &fileName);
    void add(QByteArrayView chunk) override;
    bool passes(QString *why) override;

private:
    QByteArray m_signature;
    QString m_fileName;
    minisign::Prehash m_hash;
};
