#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A CUPS daemon of the test's own: its own configuration, spool and socket, and one raw queue
// whose backend files every job it prints as <job id>.pdf in a folder of its own, so tests can
// lower the job limit or stop the queue without touching the machine's CUPS. Clients reach it
// through CUPS_SERVER=socketPath().
class OwnCupsd
{
public:
    struct Options {
        int maxJobs = 0;                 // 0: no limit
        bool stopped = false;            // the queue takes jobs but prints none
        bool accepting = true;           // false: the queue refuses every job
        int backendDelayMs = 0;          // time the backend takes per job
        bool preserveJobHistory = false; // ended jobs stay known, as CUPS keeps them by default
    };

    OwnCupsd();
    explicit OwnCupsd(const Options &options);
    ~OwnCupsd();

    // Empty when the daemon runs; else what went wrong.
    const QString &failure() const { return m_failure; }
    QString socketPath() const;
    static QString queueName() { return QStringLiteral("TestReceipts"); }
    // The jobs the backend printed, in the order CUPS accepted them (by job id).
    QStringList printedFiles() const;
    int activeJobs() const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_failure;
};
