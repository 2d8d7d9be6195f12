#pragma once

#include "support/dialog_answerer.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"
#include "update/updater_window.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A temporary program folder, an update server on 127.0.0.1 and a window built against them.
// The clock is a counter the test moves; killing by name is recorded instead of done, so that
// no other process called pavlune.exe on this machine is touched.
class UpdaterFixture : public testing::Test
{
protected:
    void SetUp() override;

    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    void writeFile(const QString &relative, const QByteArray &bytes) const;
    QByteArray readFile(const QString &relative) const;
    bool fileExists(const QString &relative) const;
    void copyFromDist(const QString &name, const QString &relative) const;

    // Serves the update list with these entries (JSON object texts).
    void serveList(const QStringList &entries);
    void serveListBody(const QByteArray &body);
    // An entry downloading /static/<filename> into tofilename; extra is more JSON members.
    static QString entry(const QString &tofilename, const QString &filename, const QString &size,
                         const QString &extra = QString());

    // A stand-in pavlune.exe that leaves a marker file when started.
    void installShellStandIn() const;
    bool waitForShellStart() const;

    std::unique_ptr<TForm1> makeForm();

    QTemporaryDir m_dir;
    TestHttpServer m_server;
    QStringList m_killed;
    std::shared_ptr<qint64> m_clock = std::make_shared<qint64>(1000);
    bool m_clockTicksPerRead = false;
    int m_fileStallMs = fileStallTimeoutMs;
    std::function<int(const QString &)> m_textWidth;
};
