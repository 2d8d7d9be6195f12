// Patches and compressed copies made here and by zstd's own tool, each decoded by the other, and
// what a damaged, foreign or oversized frame comes to.
#include "layers/zstd/zstd_decoder.h"
#include "layers/zstd/zstd_encoder.h"
#include "support/test_files.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// Bytes that compress somewhat, as a program does: words from a small vocabulary, some noise.
QByteArray programLike(qint64 size, quint32 seed)
{
    // The generator is seeded, so a given seed and size give the same bytes on every run.
    QRandomGenerator random(seed);
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // About one step in four appends 16 random bytes as noise. The rest append a token such as
        // "call_42;" drawn from only 300 numbers, which compresses well.
        if (random.bounded(4) == 0) {
            for (int i = 0; i < 16; ++i)
                bytes.append(static_cast<char>(random.bounded(256)));
        } else {
            bytes.append("call_" + QByteArray::number(random.bounded(300)) + ";");
        }
    }
    // The last token can overshoot, for example by five bytes, so the result is cut to exactly
    // size.
    bytes.truncate(size);
    return bytes;
}

// The next build: a few changes here and there, some bytes in and some out.
QByteArray nextBuild(const QByteArray &old)
{
    QByteArray next = old;
    // The fixed seed 7 makes the next build the same on every run.
    QRandomGenerator random(7);
    for (int change = 0; change < 40; ++change) {
        // at falls in [0, size). Each of the 40 edits removes 0 to 63 bytes there and puts in 0 to
        // 199 fresh bytes, seeded by the edit's number.
        const qsizetype at = random.bounded(next.size());
        next.replace(at, random.bounded(64), programLike(random.bounded(200), change));
    }
    return next;
}

// Checks that the encoder reported success and counted exactly the bytes the receiver collected.
// The frame is returned either way, so the caller's own checks still run.
QByteArray encoded(const zstd_encoder::Encoded &result, const QByteArray &frame)
{
    EXPECT_TRUE(result.ok()) << qPrintable(result.error);
    EXPECT_EQ(result.bytes, frame.size());
    return frame;
}

QByteArray patchOf(const QString &oldPath, const QString &newPath)
{
    QByteArray frame;
    // Returning true from the receiver lets the encoder go on. Every piece is appended, in order.
    const auto result = zstd_encoder::makePatch(oldPath, newPath, [&frame](QByteArrayView piece) {
        frame.append(piece);
        return true;
    });
    return encoded(result, frame);
}

QByteArray copyOf(const QString &path)
{
    QByteArray frame;
    const auto result = zstd_encoder::compressFile(path, [&frame](QByteArrayView piece) {
        frame.append(piece);
        return true;
    });
    return encoded(result, frame);
}

// The outcome of one decoding: whether the frame was whole and accepted, the bytes handed out, and
// the decoder's error text.
struct Decoded {
    bool ok = false;
    QByteArray bytes;
    QString error;
};

// Fed in pieces of pieceSize, as a body arrives; ok only for a whole frame.
Decoded decoded(const QByteArray &frame, const QString &base, qint64 maxOutput, qsizetype pieceSize = 16384)
{
    Decoded result;
    auto receiver = [&result](QByteArrayView piece) {
        // Checked on every call: the decoder never hands the receiver more than 128 KiB at once,
        // whatever the piece size fed in.
        EXPECT_LE(piece.size(), 128 * 1024);
        result.bytes.append(piece);
        return true;
    };
    // An empty base means a plain compressed copy. Otherwise the base file is what the patch is
    // decoded against.
    const auto decoder = base.isEmpty() ? std::make_unique<ZstdDecoder>(maxOutput, receiver)
                                        : std::make_unique<ZstdDecoder>(base, maxOutput, receiver);
    bool good = true;
    // Feeding stops at the first refused piece, and the last slice holds only what remains. For
    // example, a 40000-byte frame in 16384-byte pieces goes in as 16384, 16384 and 7232.
    for (qsizetype at = 0; good && at < frame.size(); at += pieceSize)
        good = decoder->decode(QByteArrayView(frame).sliced(at, std::min(pieceSize, frame.size() - at)));
    // Accepting every piece is not enough. A frame cut short decodes without complaint, yet it is
    // ok only once the decoder says the frame has finished.
    result.ok = good && decoder->finished();
    result.error = decoder->error();
    // The decoder's own count of produced bytes must match what reached the receiver, on failure
    // as well.
    EXPECT_EQ(decoder->produced(), result.bytes.size());
    return result;
}

// zstd's own tool; its exit status, with the output file's bytes.
int zstdTool(const QStringList &arguments)
{
    QProcess tool;
    // -q silences progress output and -f lets the tool overwrite output files left by an earlier
    // call in the same folder.
    tool.start(QStringLiteral(ZSTD_TOOL),
               QStringList{QStringLiteral("-q"), QStringLiteral("-f")} + arguments);
    // A tool that has not finished within 120 s counts as -1.
    if (!tool.waitForFinished(120000))
        return -1;
    // A non-zero exit adds its error output as a failure, and the status is still returned so the
    // caller's ASSERT_EQ shows it.
    if (tool.exitCode() != 0)
        ADD_FAILURE() << tool.readAllStandardError().constData();
    return tool.exitCode();
}

class ZstdFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A 1.5 MB old build from seed 1, and a new build derived from it by nextBuild.
        m_old = programLike(1500000, 1);
        m_new = nextBuild(m_old);
        writeFile(path("old"), m_old);
        writeFile(path("new"), m_new);
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QByteArray m_old;
    QByteArray m_new;
};

} // namespace

TEST_F(ZstdFrames, PatchesAreSmallAndRestoreTheNewFileHereAndWithZstdsTool)
{
    const QByteArray patch = patchOf(path("old"), path("new"));
    // The patch must stay under a twentieth of the new file, which is about 75 KB for the 1.5 MB
    // build.
    EXPECT_LT(patch.size(), m_new.size() / 20) << "a patch carries the changes, not the file";

    // Pieces of one byte, an odd 777 bytes and 1 MiB. The 1 MiB piece exceeds the whole patch, so
    // the patch goes in at once.
    for (const qsizetype piece : {qsizetype(1), qsizetype(777), qsizetype(1 << 20)}) {
        // The output limit is exactly the new file's size, so a correct patch must fit with no
        // slack.
        const Decoded here = decoded(patch, path("old"), m_new.size(), piece);
        EXPECT_TRUE(here.ok) << qPrintable(here.error);
        EXPECT_TRUE(here.bytes == m_new) << "piece size " << piece;
    }

    writeFile(path("ours.zst"), patch);
    // zstd's tool must restore our patch against the same base.
    ASSERT_EQ(zstdTool({QStringLiteral("-d"), QStringLiteral("--patch-from=") + path("old"), path("ours.zst"),
                        QStringLiteral("-o"), path("restored")}),
              0);
    EXPECT_TRUE(readFile(path("restored")) == m_new);

    // A patch made by zstd's tool at level 19 must decode here against the same base.
    ASSERT_EQ(zstdTool({QStringLiteral("-19"), QStringLiteral("--patch-from=") + path("old"), path("new"),
                        QStringLiteral("-o"), path("theirs.zst")}),
              0);
    const Decoded theirs = decoded(readFile(path("theirs.zst")), path("old"), m_new.size());
    EXPECT_TRUE(theirs.ok) << qPrintable(theirs.error);
    EXPECT_TRUE(theirs.bytes == m_new);
}

TEST_F(ZstdFrames, CompressedCopiesRoundTripHereAndWithZstdsTool)
{
    // An empty file, a single byte and the whole new build each round-trip both ways.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("x"), m_new}) {
        writeFile(path("file"), bytes);
        const QByteArray copy = copyOf(path("file"));
        // The limit equals the file's size, so the empty file is decoded with a limit of 0.
        const Decoded here = decoded(copy, {}, bytes.size());
        EXPECT_TRUE(here.ok) << qPrintable(here.error);
        EXPECT_TRUE(here.bytes == bytes) << bytes.size();

        writeFile(path("file.zst"), copy);
        ASSERT_EQ(zstdTool({QStringLiteral("-d"), path("file.zst"), QStringLiteral("-o"), path("restored")}),
                  0);
        EXPECT_TRUE(readFile(path("restored")) == bytes);
    }
    // What the publishing tool asks of a copy before it lists one: a tenth saved at least.
    EXPECT_LT(copyOf(path("new")).size(), m_new.size() * 9 / 10);

    // --long allows a larger window than a plain level 19 copy. The decoder must still accept it
    // when limited to the file's size.
    ASSERT_EQ(zstdTool({QStringLiteral("-19"), QStringLiteral("--long"), path("new"), QStringLiteral("-o"),
                        path("theirs.zst")}),
              0);
    const Decoded theirs = decoded(readFile(path("theirs.zst")), {}, m_new.size());
    EXPECT_TRUE(theirs.ok) << qPrintable(theirs.error);
    EXPECT_TRUE(theirs.bytes == m_new);
}

TEST_F(ZstdFrames, DamagedForeignOrOversizedFramesEndInAnError)
{
    const QByteArray patch = patchOf(path("old"), path("new"));
    const QByteArray copy = copyOf(path("new"));
    // Another base of the same size, made from a different seed.
    writeFile(path("other"), programLike(1500000, 2));
    QByteArray flipped = patch;
    // XOR with 0x5a changes several bits of the middle byte of the patch, while XOR with 0x01
    // below changes one bit a third of the way into the copy.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    QByteArray flippedCopy = copy;
    flippedCopy[flippedCopy.size() / 3] = static_cast<char>(flippedCopy[flippedCopy.size() / 3] ^ 0x01);

    struct Case {
        const char *what;
        QByteArray frame;
        QString base;
        qint64 maxOutput;
        bool errorText; // false: no error, only not finished
    };
    // Frames that are merely cut short must not set an error text, only leave the decoder
    // unfinished. A limit even one byte below the real size must end in an error.
    const Case cases[] = {
        {"a flipped byte in a patch", flipped, path("old"), m_new.size(), true},
        {"a flipped byte in a copy", flippedCopy, {}, m_new.size(), true},
        {"a patch cut short", patch.left(patch.size() - 10), path("old"), m_new.size(), false},
        {"a copy cut in half", copy.left(copy.size() / 2), {}, m_new.size(), false},
        {"a patch against the wrong base", patch, path("other"), m_new.size(), true},
        {"a patch without its base", patch, {}, m_new.size(), true},
        {"a missing base", patch, path("missing"), m_new.size(), true},
        {"a patch larger than the list says", patch, path("old"), m_new.size() - 1, true},
        {"a copy larger than the list says", copy, {}, 1000, true},
        {"a second frame after the first", copy + copy, {}, 2 * m_new.size(), true},
        {"not zstd at all", m_new.left(5000), {}, m_new.size(), true},
        {"nothing", QByteArray(), {}, m_new.size(), false},
    };
    for (const Case &c : cases) {
        const Decoded result = decoded(c.frame, c.base, c.maxOutput);
        EXPECT_FALSE(result.ok) << c.what;
        // An error text must be present exactly when the case expects one.
        EXPECT_EQ(!result.error.isEmpty(), c.errorText) << c.what << ": " << qPrintable(result.error);
        // Even a failed decoding never hands out more than its limit.
        EXPECT_LE(result.bytes.size(), c.maxOutput) << c.what;
    }
}

TEST_F(ZstdFrames, AReceiverThatRefusesStopsTheDecoding)
{
    // This receiver refuses every piece it is offered.
    ZstdDecoder decoder(m_new.size(), [](QByteArrayView) { return false; });
    EXPECT_FALSE(decoder.decode(copyOf(path("new"))));
    EXPECT_FALSE(decoder.error().isEmpty());
    // Once the decoder has failed, it refuses any further input.
    EXPECT_FALSE(decoder.decode("more"));

    QByteArray frame;
    const auto result = zstd_encoder::makePatch(path("old"), path("new"), [&frame](QByteArrayView piece) {
        frame.append(piece);
        // Accepts pieces only until the frame holds at least 100 bytes, so makePatch must report
        // failure.
        return frame.size() < 100;
    });
    EXPECT_FALSE(result.ok());
    // A missing input file makes both compression and patching fail.
    EXPECT_FALSE(zstd_encoder::compressFile(path("missing"), [](QByteArrayView) { return true; }).ok());
    EXPECT_FALSE(
        zstd_encoder::makePatch(path("missing"), path("new"), [](QByteArrayView) { return true; }).ok());
}
