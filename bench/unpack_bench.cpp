// Unpacking a runtime-sized 7z archive: un7z (7za.dll on libarchive) against the 7z tool.
//
//   unpack_bench [megabytes=150] [rounds=3]
//
// Builds a folder shaped like the browser runtime (one large library, resource packs, locale
// packs, data files; part random, part compressible), packs it once with `7z a`, then unpacks
// it alternately with un7z and with `7z x` (default threads and one thread) and prints the
// median time of each and the ratio to `7z x`.
#include <layers/archive/un7z.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

// Random bytes for a share of the file and repetitive text for the rest: libraries and packs
// compress to roughly a third, as the real runtime does.
void writeSample(const QString &path, qint64 size, double randomShare, std::mt19937_64 &random)
{
    // Creates the parent folder of path (everything before the last /), so files such as
    // swiftshader/libGLESv2.dll land in folders that did not exist.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    static const QByteArray text =
        QByteArrayLiteral("function render(frame){return frame.layers.map(l=>l.draw());}\n"
                          "<div class=\"receipt\">小票 合计 ¥</div>\n");
    // One 1 MiB buffer is reused for every pass; the last pass fills only the remainder. A 1.5 MiB
    // file is written as 1 MiB, then 0.5 MiB.
    QByteArray chunk(1 << 20, '\0');
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(chunk.size(), size - written);
        // The random part is cut down to a multiple of 8 so it holds whole 64-bit words. For
        // example, n = 1048576 with share 0.35 gives 367001.6, truncated to 367001 and then to
        // 367000.
        const auto randomBytes = qint64(double(n) * randomShare) & ~qint64(7);
        for (qint64 i = 0; i < randomBytes; i += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + i, &value, 8);
        }
        // The text part indexes the text by chunk offset modulo its length, so it picks up the
        // cycle where the random part stopped.
        for (qint64 i = randomBytes; i < n; ++i)
            chunk[i] = text[int(i % text.size())];
        file.write(chunk.constData(), n);
        written += n;
    }
}

void makeRuntimeFolder(const QString &root, qint64 megabytes)
{
    // A fixed seed gives the same file contents on every run, so archive sizes and times compare
    // across runs.
    std::mt19937_64 random(79);
    const qint64 mb = 1 << 20;
    const qint64 total = megabytes * mb;
    // Shares of the total: 55 + 7 + 6 + 3 + 3 + 4 + 4 = 82 % goes to single files and 18 % to the
    // locale packs. At 150 MB the library is 82.5 MB.
    writeSample(root + "/libcef.dll", total * 55 / 100, 0.35, random);
    writeSample(root + "/icudtl.dat", total * 7 / 100, 0.1, random);
    writeSample(root + "/resources.pak", total * 6 / 100, 0.3, random);
    writeSample(root + "/chrome_100_percent.pak", total * 3 / 100, 0.6, random);
    writeSample(root + "/swiftshader/libGLESv2.dll", total * 3 / 100, 0.4, random);
    writeSample(root + "/libGLESv2.dll", total * 4 / 100, 0.4, random);
    writeSample(root + "/d3dcompiler_47.dll", total * 4 / 100, 0.5, random);
    // The 18 % is split evenly with truncation. At 150 MB: 157286400 * 18 / 100 = 28311552, and /
    // 54 = 524288 bytes per pack.
    const qint64 localeSize = total * 18 / 100 / 54;
    for (int i = 0; i < 54; ++i)
        writeSample(root + QStringLiteral("/locales/locale-%1.pak").arg(i, 2, 10, QLatin1Char('0')),
                    localeSize, 0.2, random);
}

// Runs SEVEN_ZIP_TOOL in workingFolder (the current folder when empty), discarding stdout and
// forwarding stderr. It throws unless the tool starts within 60 s and exits normally with code 0;
// the wait for the end has no time limit.
void runTool(const QStringList &arguments, const QString &workingFolder = {})
{
    QProcess tool;
    tool.setWorkingDirectory(workingFolder);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(SEVEN_ZIP_TOOL), arguments);
    if (!tool.waitForStarted(60000))
        throw std::runtime_error("the 7z tool (" SEVEN_ZIP_TOOL ", package p7zip-full) could not be started");
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error("the 7z tool failed: " + arguments.join(' ').toStdString());
}

// Takes the upper middle for an even count. The vectors here hold rounds values, and main rejects
// rounds <= 0, so none is empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering shows each progress line at once, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Arguments that are not numbers convert to 0 and are rejected by the usage check.
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 150;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    if (megabytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: unpack_bench [megabytes=150] [rounds=3]\n");
        return 2;
    }
    try {
        QTemporaryDir work;
        if (!work.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        // program stands in for the install folder and holds 7za.dll and cef79.7z. source holds
        // the generated runtime-like files.
        const QString program = work.path() + "/program/";
        const QString source = work.path() + "/source";
        QDir().mkpath(program);
        if (!QFile::copy(QStringLiteral(BENCH_DIST_DIR "/7za.dll"), program + "7za.dll"))
            throw std::runtime_error("the archive library is missing: " BENCH_DIST_DIR "/7za.dll");

        std::printf("runtime-like folder: %lld MB\n", static_cast<long long>(megabytes));
        makeRuntimeFolder(source, megabytes);
        QElapsedTimer timer;
        timer.start();
        // Packing "." from inside source puts the files at the archive's top level, without the
        // source folder's name.
        runTool({"a", "-t7z", "-bd", program + "cef79.7z", "."}, source);
        std::printf("packed with 7z a in %.1f s: %.1f MB\n", timer.elapsed() / 1000.0,
                    double(QFile(program + "cef79.7z").size()) / (1 << 20));

        std::vector<double> ours, tool, toolSingle;
        for (int round = 0; round < rounds; ++round) {
            // Each unpacking starts from an empty target, so every round writes all the files
            // anew.
            QDir(program + "cef79").removeRecursively();
            timer.start();
            // The output is expected in program/cef79; the size check after the loop reads
            // program/cef79/libcef.dll.
            un7z(program, QStringLiteral("cef79"));
            ours.push_back(timer.elapsed() / 1000.0);

            const QString out = work.path() + "/tool";
            QDir(out).removeRecursively();
            timer.start();
            // -y answers yes to prompts, -bd turns off the progress indicator, and -o names the
            // output folder, written with no space after it.
            runTool({"x", "-y", "-bd", "-o" + out, program + "cef79.7z"});
            tool.push_back(timer.elapsed() / 1000.0);

            QDir(out).removeRecursively();
            timer.start();
            // -mmt=1 limits the tool to a single thread, giving the single-threaded comparison.
            runTool({"x", "-y", "-bd", "-mmt=1", "-o" + out, program + "cef79.7z"});
            toolSingle.push_back(timer.elapsed() / 1000.0);
        }
        // Only the largest file is checked, by size, and only after the last round.
        if (QFile(program + "cef79/libcef.dll").size() != QFile(source + "/libcef.dll").size())
            throw std::runtime_error("un7z produced a libcef.dll of the wrong size");

        // Ratios are taken against the median of 7z x with default threads. For example, 4.2 s
        // against 3.0 s prints 1.40x.
        const double base = median(tool);
        std::printf("median of %d rounds:\n", rounds);
        std::printf("  un7z (7za.dll)     %7.2f s  %.2fx of 7z x\n", median(ours), median(ours) / base);
        std::printf("  7z x               %7.2f s\n", base);
        std::printf("  7z x -mmt=1        %7.2f s  %.2fx of 7z x\n", median(toolSingle),
                    median(toolSingle) / base);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "unpack_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
