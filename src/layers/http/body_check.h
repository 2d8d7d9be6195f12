#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace http
{

// A check of a download's body as it arrives: it sees every chunk in order, and a body that does
// not pass is never put in place (Status::VerifyFailed). Checking while the bytes arrive costs no
// second read of the file.
class BodyCheck
{
public:
    virtual ~BodyCheck() = default;
    virtual void add(QByteArrayView chunk) = 0;
    // Called once, when the whole body is in; why says what failed, for the log.
    virtual bool passes(QString *why) = 0;
};

// The body's SHA-256 must equal a hex digest (either letter case, surrounding blanks ignored). A
// large body is hashed on a thread of its own, alongside its transfer.
class Sha256Check : public BodyCheck
{
public:
    explicit Sha256Check(const QByteArray &expectedHex);
    ~Sha256Check() override;
    Sha256Check(const Sha256Check &) = delete;
    Sha256Check &operator=(const Sha256Check &) = delete;

    void add(QByteArrayView chunk) override;
    bool passes(QString *why) override;

    // Whether a text is a SHA-256 digest in hex: 64 hex digits, surrounding blanks ignored.
    static bool isDigest(const QString &text);

private:
    QByteArray m_expected;
    struct State;
    State *m_state;
};

// The SHA-256 of a file's bytes in lower-case hex, read in pieces (bounded memory); nullopt when
// it cannot be read. Blocks for as long as the file takes: large files belong on a worker thread.
std::optional<QByteArray> fileSha256(const QString &path);

} // namespace http
