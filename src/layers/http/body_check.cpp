#include "layers/http/body_check.h"

#include <QFile>

#include <openssl/evp.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace http
{

namespace
{
// OpenSSL's SHA-256 uses the processor's SHA instructions where there are some: several times
// the speed of Qt's own. Fetched once: a lookup for every file costs the small files' runs.
const EVP_MD *sha256()
{
    static EVP_MD *const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

// A body up to this size is hashed as it arrives; beyond it, the rest is hashed on a thread of
// its own while the next bytes arrive, so that a large file costs little more time than its
// transfer. The bytes go to that thread in blocks of this size: handing over each small chunk
// that the socket delivers would cost more than the hash.
constexpr qsizetype hashedInPlaceBytes = 4 * 1024 * 1024;
constexpr qsizetype blockBytes = 4 * 1024 * 1024;
// Blocks waiting for that thread at most: a slow hash holds the transfer back rather than memory.
constexpr qsizetype maxWaitingBlocks = 2;
} // namespace

struct Sha256Check::State {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    bool good = context && sha256() && EVP_DigestInit_ex(context, sha256(), nullptr) == 1;
    qsizetype hashedInPlace = 0;

    std::thread worker;
    QByteArray block; // filled on the caller's thread, then handed over whole
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> waiting;
    bool ended = false;

    ~State()
    {
        finish();
        EVP_MD_CTX_free(context);
    }

    void hash(QByteArrayView bytes)
    {
        if (good && !bytes.isEmpty())
            good = EVP_DigestUpdate(context, bytes.data(), static_cast<size_t>(bytes.size())) == 1;
    }

    void add(QByteArrayView chunk)
    {
        if (!worker.joinable() && hashedInPlace + chunk.size() <= hashedInPlaceBytes) {
            hashedInPlace += chunk.size();
            hash(chunk);
            return;
        }
        if (!worker.joinable())
            worker = std::thread([this] { hashWaiting(); });
        if (block.capacity() < blockBytes)
            block.reserve(blockBytes);
        block.append(chunk);
        if (block.size() >= blockBytes)
            handOver();
    }

    void handOver()
    {
        if (block.isEmpty())
            return;
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return static_cast<qsizetype>(waiting.size()) < maxWaitingBlocks; });
        waiting.push_back(std::move(block));
        block = QByteArray();
        changed.notify_all();
    }

    // The worker's loop: the context is its own until finish() has joined it.
    void hashWaiting()
    {
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return !waiting.empty() || ended; });
                if (waiting.empty())
                    return;
                chunk = std::move(waiting.front());
                waiting.pop_front();
            }
            hash(chunk);
            changed.notify_all();
        }
    }

    // Every byte added is hashed once this returns.
    void finish()
    {
        if (!worker.joinable())
            return;
        handOver();
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
        worker.join();
    }
};

Sha256Check::Sha256Check(const QByteArray &expectedHex)
    : m_expected(expectedHex.trimmed().toLower()), m_state(new State)
{
}

Sha256Check::~Sha256Check()
{
    delete m_state;
}

void Sha256Check::add(QByteArrayView chunk)
{
    m_state->add(chunk);
}

bool Sha256Check::passes(QString *why)
{
    m_state->finish();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_state->good || EVP_DigestFinal_ex(m_state->context, digest, &length) != 1) {
        if (why)
            *why = QStringLiteral("SHA-256 could not be computed");
        return false;
    }
    m_state->good = false;
    const QByteArray actual =
        QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex();
    if (actual == m_expected)
        return true;
    if (why)
        *why = QStringLiteral("SHA-256 mismatch: expected %1, received %2")
                   .arg(QString::fromLatin1(m_expected), QString::fromLatin1(actual));
    return false;
}

bool Sha256Check::isDigest(const QString &text)
{
    const QString digest = text.trimmed();
    if (digest.size() != 64)
        return false;
    for (const QChar c : digest) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

std::optional<QByteArray> fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || !sha256() || EVP_DigestInit_ex(context.get(), sha256(), nullptr) != 1)
        return std::nullopt;
    QByteArray part(blockBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(part.data(), part.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), part.constData(), static_cast<size_t>(read)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex();
}

} // namespace http
