/*
 * Gives the updater tests a temporary program folder to read and write by relative path, a local
 * server that hands out an update list and files, and a factory for the updater window wired to
 * them. The list is built by a generator each time it is requested, so any digest it adds comes
 * from the file bodies served at that moment. makeForm reads the fixture's fields when it is
 * called, so a test sets m_textWidth and m_fileStallMs before calling it. The clock and the tick
 * flag are read on every clock call, so they can still be changed afterwards.
 */
#include "updater_fixture.h"

#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

void UpdaterFixture::SetUp()
{
    // A fatal failure in SetUp stops gtest from running the test body, so no test works in a path
    // that does not exist.
    ASSERT_TRUE(m_dir.isValid()) << "temporary program folder could not be made";
}

// folder() ends in a slash, so a relative path such as "sub/a.txt" lands inside the temporary
// folder.
void UpdaterFixture::writeFile(const QString &relative, const QByteArray &bytes) const
{
    ::writeFile(folder() + relative, bytes);
}

QByteArray UpdaterFixture::readFile(const QString &relative) const
{
    // A missing file must not compare equal to an empty one.
    return fileExists(relative) ? ::readFile(folder() + relative) : QByteArray("<missing>");
}

bool UpdaterFixture::fileExists(const QString &relative) const
{
    return QFileInfo::exists(folder() + relative);
}

void UpdaterFixture::copyFromDist(const QString &name, const QString &relative) const
{
    const QString source = QStringLiteral(TEST_DIST_DIR "/") + name;
    ASSERT_TRUE(QFileInfo::exists(source))
        << "built program missing from the program folder: " << source.toStdString();
    // QFile::copy neither makes missing parent folders nor overwrites an existing file, so the
    // parents are made first and the target must not exist yet.
    QDir().mkpath(QFileInfo(folder() + relative).absolutePath());
    ASSERT_TRUE(QFile::copy(source, folder() + relative)) << relative.toStdString();
}

void UpdaterFixture::serveList(const QStringList &entries)
{
    // Made when the updater asks, as the maker's publishing makes it: every entry whose file is
    // served carries that file's digest unless the entry gives one of its own.
    m_server.serveGenerated(
        QStringLiteral("/api/index.php"),
        [this, entries] {
            QStringList withDigests;
            for (const QString &text : entries) {
                const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
                // Text that is not a JSON object is passed through unchanged, so tests can serve
                // malformed entries.
                if (!document.isObject()) {
                    withDigests.append(text);
                    continue;
                }
                QJsonObject entry = document.object();
                // The path the request for the entry's file arrives at, as the server decodes it.
                const QUrl address(QStringLiteral("/static/") +
                                   entry.value(QStringLiteral("filename")).toString());
                const auto body = m_server.bodyOf(address.path(QUrl::FullyDecoded));
                // An entry that gives its own sha256, even a wrong one, keeps it. An entry whose
                // file has no served body gets no digest at all.
                if (!entry.contains(QStringLiteral("sha256")) && body)
                    entry.insert(QStringLiteral("sha256"),
                                 QString::fromLatin1(
                                     QCryptographicHash::hash(*body, QCryptographicHash::Sha256).toHex()));
                // QJsonObject keeps its keys sorted, so the member order in the served text can
                // differ from the test's text.
                withDigests.append(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
            }
            return ("{\"status\":1,\"updatelist\":[" + withDigests.join(QLatin1Char(',')) + "]}").toUtf8();
        },
        "application/json; charset=utf-8");
}

void UpdaterFixture::serveListBody(const QByteArray &body)
{
    m_server.serveBody(QStringLiteral("/api/index.php"), body, 200, "application/json; charset=utf-8");
}

QString UpdaterFixture::entry(const QString &tofilename, const QString &filename, const QString &size,
                              const QString &extra)
{
    QString to = tofilename;
    // Backslashes are doubled so that a path such as ..\outside.bin stays a valid JSON string. No
    // other character is escaped, and the uptime is fixed.
    to.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // extra is joined with a leading comma, so extra "\"ischeck_local\":1" gives
    // ...,"ischeck_local":1}.
    return QStringLiteral(R"({"tofilename":"%1","filename":"%2","size":"%3","uptime":"2024-05-01 12:00"%4})")
        .arg(to, filename, size, extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
}

void UpdaterFixture::installShellStandIn() const
{
    const QString path = folder() + QStringLiteral("pavlune.exe");
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script appends to shell-started beside itself, found through dirname "$0", whatever the
    // working directory is.
    script.write("#!/bin/sh\necho started >> \"$(dirname \"$0\")/shell-started\"\n");
    script.close();
    // Owner read, write and execute are enough for the updater, running as the same user, to
    // launch the script.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool UpdaterFixture::waitForShellStart() const
{
    return waitUntil([this] { return fileExists(QStringLiteral("shell-started")); });
}

std::unique_ptr<TForm1> UpdaterFixture::makeForm()
{
    UpdaterOptions options;
    options.programFolder = folder();
    options.listHost = m_server.host();
    options.fileHost = m_server.host();
    // The tick flag is read through a pointer on every call, so switching it after makeForm takes
    // effect. The form must not outlive the fixture. With ticking on, reads return 1000, 1001,
    // 1002 and so on; with it off, every read returns the current value.
    options.clock = [clock = m_clock, ticking = &m_clockTicksPerRead] {
        return *ticking ? (*clock)++ : *clock;
    };
    options.textWidth = m_textWidth;
    // Only the names passed to endProcess are recorded; nothing is ended.
    options.endProcess = [this](const QString &name) { m_killed.append(name); };
    options.fileStallMs = m_fileStallMs;
    return std::make_unique<TForm1>(options);
}
