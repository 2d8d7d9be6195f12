/*
 * Builds the shell fixture: a temporary program folder holding the runtime's marker file, a local
 * server for the launch manifest, and the main window over both. It also provides helpers that
 * keep the event loop running and that write argument-recording scripts.
 */
#include "menu_test_support.h"

#include "pavlune/window/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

ShellFixture::ShellFixture()
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "temporary program folder could not be created";
    // Opening the marker for writing creates it empty.
    QDir(m_dir.path()).mkpath(QStringLiteral("cef79"));
    QFile marker(m_dir.filePath(QStringLiteral("cef79/libcef.dll")));
    if (!marker.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "runtime marker could not be written";
}

ShellFixture::~ShellFixture() = default;

QString ShellFixture::folder() const
{
    // Callers join names straight onto it, so it ends in '/'.
    return m_dir.path() + QLatin1Char('/');
}

QString ShellFixture::manifestPath() const
{
    return QStringLiteral("/api/index.php");
}

TForm_main &ShellFixture::createWindow(const QByteArray &manifest)
{
    // The manifest is served before the window exists, because the window fetches it when it is
    // created.
    m_server.serveBody(manifestPath(), manifest, 200, "application/json");
    // A second call replaces the earlier window.
    m_window = std::make_unique<TForm_main>(folder(), m_receiptSettings);
    return *m_window;
}

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    // Runs until the deadline even when no events are pending, in slices of up to 50 ms with 10 ms
    // sleeps.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

void writeRecorder(const QString &path, const QString &log)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "recorder could not be written: " << path.toStdString();
        return;
    }
    // With arguments "a" and "b", the script appends the line "<its path>|a|b" to the log.
    QString text = QStringLiteral("#!/bin/sh\nline=\"$0\"\nfor a in \"$@\"; do line=\"$line|$a\"; done\n"
                                  "printf '%s\\n' \"$line\" >> '") +
                   log + QStringLiteral("'\n");
    script.write(text.toUtf8());
    script.close();
    // Adds execute permission for owner, group and others, so the script can be started directly.
    script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}
