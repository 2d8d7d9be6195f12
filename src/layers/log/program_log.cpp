#include "layers/log/program_log.h"

#include "layers/log/log_folder.h"
#include "layers/log/log_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <atomic>
#include <cstring>

namespace
{
Q_LOGGING_CATEGORY(lcStart, "quorvel.start")

// Threads may still log while the program ends: the writer stops but is never freed, so a late
// message meets a writer that ignores it rather than a freed one.
std::atomic<LogWriter *> writer{nullptr};
QtMessageHandler previousHandler = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (LogWriter *log = writer.load()) {
        log->append(QDateTime::currentMSecsSinceEpoch(), type, context.category, message);
        if (type == QtFatalMsg)
            log->flush();
    }
    // What went to stderr before the log still does; the programs' own info lines, new with the
    // log, go to the file alone.
    const bool ownInfo =
        type == QtInfoMsg && context.category && std::strncmp(context.category, "quorvel.", 8) == 0;
    if (!ownInfo && previousHandler)
        previousHandler(type, context, message);
}
} // namespace

QString ProgramLog::filePath(const QString &program)
{
    return QDir(programLogFolder()).filePath(program + QStringLiteral(".log"));
}

ProgramLog::ProgramLog(const QString &program, const QString &version, const QString &programFolder)
{
    // The programs' own categories log their info lines; a rule of QT_LOGGING_RULES still wins.
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.*.info=true"));
    writer.store(new LogWriter(filePath(program)));
    previousHandler = qInstallMessageHandler(handleMessage);
    qCInfo(lcStart).noquote() << "start" << program << "version" << version << "folder"
                              << QDir::toNativeSeparators(programFolder) << "pid"
                              << QCoreApplication::applicationPid();
}

ProgramLog::~ProgramLog()
{
    qInstallMessageHandler(previousHandler);
    if (LogWriter *log = writer.load())
        log->stop();
}

void ProgramLog::flush()
{
    if (LogWriter *log = writer.load())
        log->flush();
}
