#include "menu_test_support.h"

#include "pavlune/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

ShellFixture::ShellFixture()
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "temporary program folder could not be created";
    QDir(m_dir.path()).mkpath(QStringLiteral("cef79"));
    QFile marker(m_dir.filePath(QStringLiteral("cef79/libcef.dll")));
    if (!marker.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "runtime marker could not be written";
    qputenv("PAVLUNE_MANIFEST_HOST", m_server.host().toUtf8());
}

ShellFixture::~ShellFixture() = default;

QString ShellFixture::folder() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString ShellFixture::manifestPath() const
{
    return QStringLiteral("/api/index.php");
}

TForm_main &ShellFixture::createWindow(const QByteArray &manifest)
{
    m_server.serveBody(manifestPath(), manifest, 200, "application/json");
    m_window = std::make_unique<TForm_main>(folder());
    return *m_window;
}

std::shared_ptr<SeenDialog> answerNextDialog(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<SeenDialog>();
    auto *poll = new QTimer(qApp);
    poll->setInterval(50);
    // The poll ends with the caller's record, so that an unanswered wait cannot take a later
    // test's dialog.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, weak = std::weak_ptr<SeenDialog>(seen), button] {
        const auto seen = weak.lock();
        if (!seen) {
            poll->deleteLater();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->seen = true;
        seen->objectName = box->objectName();
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        QAbstractButton *answer = box->button(button);
        if (answer)
            answer->click();
        else
            box->reject();
        poll->deleteLater();
    });
    poll->start();
    return seen;
}

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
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
    QString text = QStringLiteral("#!/bin/sh\nline=\"$0\"\nfor a in \"$@\"; do line=\"$line|$a\"; done\n"
                                  "printf '%s\\n' \"$line\" >> '") +
                   log + QStringLiteral("'\n");
    script.write(text.toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
