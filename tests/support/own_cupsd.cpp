/*
 * Sets up a private CUPS daemon inside a temporary folder. The constructor creates the folder
 * tree, writes a shell backend and three configuration files, starts cupsd, then polls lpstat over
 * the daemon's socket until the queue answers. Any step that fails stores its reason in m_failure
 * and skips the rest, so callers check failure() before use. printedFiles and activeJobs inspect
 * results afterwards, and the destructor stops the daemon.
 */
#include "support/own_cupsd.h"

#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

using namespace std::chrono_literals;

namespace
{

// Writes text as UTF-8. An empty permission set keeps the mode the file was created with;
// otherwise the result also depends on setting the mode.
bool writeFile(const QString &path, const QString &text, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    file.close();
    return permissions == QFile::Permissions{} || file.setPermissions(permissions);
}

} // namespace

OwnCupsd::OwnCupsd() : OwnCupsd(Options{}) {}

OwnCupsd::OwnCupsd(const Options &options) : m_dir(QDir::tempPath() + QStringLiteral("/cupsd-XXXXXX"))
{
    const QString root = m_dir.path();
    for (const char *folder : {"bin/backend", "out", "spool", "cache", "state", "tmp"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    // The daemon starts its backends through the system's helper.
    QFile::link(QStringLiteral("/usr/lib/cups/daemon"), root + QStringLiteral("/bin/daemon"));
    // Called without arguments, the backend reports its device. For a job, it sleeps the delay in
    // seconds (1500 ms gives sleep 1.5), then copies the file argument or stdin to out/ under the
    // six-digit zero-padded job id, so job 7 becomes 000007.pdf. Writing a .part name and renaming
    // it means printedFiles never lists a half-written PDF.
    const QString backend = QStringLiteral(R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct pdfdir "Unknown" "PDF folder"'; exit 0; fi
sleep %1
out="%2/$(printf %.6d "$1").pdf"
if [ -n "$6" ]; then cp "$6" "$out.part"; else cat > "$out.part"; fi
mv "$out.part" "$out"
)")
                                .arg(options.backendDelayMs / 1000.0)
                                .arg(root + QStringLiteral("/out"));
    // Owner-only: the daemon then runs it as root, which may write the test's folder.
    const bool written =
        writeFile(root + QStringLiteral("/bin/backend/pdfdir"), backend,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
        writeFile(
            root + QStringLiteral("/cups-files.conf"),
            QStringLiteral("ServerRoot %1\nServerBin %1/bin\nDataDir /usr/share/cups\nStateDir %1/state\n"
                           "CacheDir %1/cache\nRequestRoot %1/spool\nTempDir %1/tmp\nErrorLog %1/error_log\n"
                           "AccessLog %1/access_log\nPageLog %1/page_log\n")
                .arg(root)) &&
        writeFile(
            root + QStringLiteral("/cupsd.conf"),
            QStringLiteral("Listen %1/cups.sock\nMaxJobs %2\nPreserveJobHistory %3\nLogLevel warn\n"
                           "Browsing No\nWebInterface No\n<Location />\n  Order allow,deny\n  Allow all\n"
                           "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                           "  </Limit>\n</Policy>\n")
                .arg(root)
                .arg(options.maxJobs)
                .arg(options.preserveJobHistory ? QStringLiteral("Yes") : QStringLiteral("No"))) &&
        writeFile(root + QStringLiteral("/printers.conf"),
                  QStringLiteral("<Printer %1>\nState %2\nAccepting %3\nDeviceURI pdfdir:/\n</Printer>\n")
                      .arg(queueName(), options.stopped ? QStringLiteral("Stopped") : QStringLiteral("Idle"),
                           options.accepting ? QStringLiteral("Yes") : QStringLiteral("No")));
    // The folder's validity is tested after the writes, so an uncreatable folder and an unwritten
    // file both end here with no daemon started.
    if (!m_dir.isValid() || !written) {
        m_failure = QStringLiteral("could not write the daemon's configuration in %1").arg(root);
        return;
    }
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground as this QProcess's child, so the destructor can terminate
    // it; -c and -s point it at the files just written.
    m_daemon.start(QStringLiteral("/usr/sbin/cupsd"),
                   {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                    QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
    if (!m_daemon.waitForStarted(10000)) {
        m_failure = QStringLiteral("cupsd does not start (package cups)");
        return;
    }
    // The daemon is ready when lpstat, aimed at the private socket through CUPS_SERVER, reports
    // the queue with exit code 0. Each try may take up to 10 s, and the whole wait is capped at 30
    // s.
    const bool listening = waitUntil(
        [&] {
            QProcess lpstat;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("CUPS_SERVER"), socketPath());
            lpstat.setProcessEnvironment(environment);
            lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-p"), queueName()});
            return lpstat.waitForFinished(10000) && lpstat.exitCode() == 0;
        },
        30s);
    if (!listening)
        m_failure = QStringLiteral("the test's cupsd does not answer: %1")
                        .arg(QString::fromLocal8Bit(m_daemon.readAll()));
}

OwnCupsd::~OwnCupsd()
{
    // Asks for an orderly shutdown first, and kills only if the daemon has not ended after 10 s.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QString OwnCupsd::socketPath() const
{
    return m_dir.path() + QStringLiteral("/cups.sock");
}

QStringList OwnCupsd::printedFiles() const
{
    QStringList files;
    // Name order equals job order because the backend pads ids to six digits.
    for (const QFileInfo &file : QDir(m_dir.path() + QStringLiteral("/out"))
                                     .entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files << file.filePath();
    return files;
}

int OwnCupsd::activeJobs() const
{
    QProcess lpstat;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    lpstat.setProcessEnvironment(environment);
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queueName()});
    // -1 marks an lpstat that did not finish, distinct from zero jobs.
    if (!lpstat.waitForFinished(10000))
        return -1;
    // lpstat -o prints one line per job, so counting newlines counts jobs.
    return static_cast<int>(lpstat.readAllStandardOutput().count('\n'));
}
