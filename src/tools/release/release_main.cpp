// quorvel-release: the maker's tool for keys, signatures and releases (see the README).
#include "tools/release/fleet_report.h"
#include "tools/release/key_commands.h"
#include "tools/release/release_command.h"
#include "tools/release/release_publisher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdio>

// Parses the arguments after the program's name and runs one command. Keygen, sign and publish set
// an error or a one-line summary that is printed after the switch, while fleet and status print
// their own lines and return from inside it. A bad command line prints the error and the usage
// text and exits 2, a failing command exits 1, and success exits 0. The current time is read once
// and passed to signing, publishing and status, so every signature and check in one run uses the
// same second.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const release_tool::ParsedCommand parsed = release_tool::parseCommand(application.arguments().mid(1));
    if (!parsed.command) {
        std::fprintf(stderr, "quorvel-release: %s\n%s", qPrintable(parsed.error),
                     qPrintable(release_tool::usageText()));
        return 2;
    }
    const release_tool::Command &command = *parsed.command;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString error;
    QString done;
    switch (command.kind) {
    case release_tool::Command::Kind::Keygen:
        error = release_tool::makeKeyPair(command.publicKeyPath, command.secretKeyPath);
        done =
            QStringLiteral("public key %1, secret key %2").arg(command.publicKeyPath, command.secretKeyPath);
        break;
    case release_tool::Command::Kind::Sign:
        error = release_tool::signFile(command, now);
        done = QStringLiteral("signed %1.minisig").arg(command.signedPath);
        break;
    case release_tool::Command::Kind::Publish: {
        const release_tool::PublishResult result = release_tool::publishRelease(command, now);
        error = result.error;
        for (const QString &warning : result.warnings)
            std::fprintf(stderr, "quorvel-release: warning: %s\n", qPrintable(warning));
        // With halted set the summary shows the halt in place of the share, and the percent is not
        // printed.
        const QString tills = result.rollout.halted
                                  ? QStringLiteral("HALTED (no till updates)")
                                  : QStringLiteral("for %1 % of the tills").arg(result.rollout.percent);
        done = QStringLiteral("published sequence %1 into %2: %3 files listed, %4, expires in %5 days")
                   .arg(command.sequence)
                   .arg(command.releaseFolder)
                   .arg(result.fileCount)
                   .arg(tills)
                   .arg(command.expiresDays);
        break;
    }
    case release_tool::Command::Kind::Fleet: {
        fleet_report::Fleet fleet(command.since, command.until);
        for (const QString &path : command.logPaths) {
            QFile log;
            // "-" reads standard input in place of a file; the comma expression sets the name
            // before opening, so a failed open reports that file's own error.
            const bool opened = path == u"-" ? log.open(stdin, QIODevice::ReadOnly)
                                             : (log.setFileName(path), log.open(QIODevice::ReadOnly));
            if (!opened) {
                std::fprintf(stderr, "quorvel-release: cannot read %s: %s\n", qPrintable(path),
                             qPrintable(log.errorString()));
                return 1;
            }
            // Lines of other formats, or cut off by a rotation, are skipped.
            while (!log.atEnd()) {
                // Each line is read up to 64 KiB; readLogLine returns nothing for a line it cannot
                // parse, so that line is dropped and the report goes on.
                if (const auto request = fleet_report::readLogLine(log.readLine(64 * 1024)))
                    fleet.add(*request);
            }
        }
        std::printf("%s\n", qPrintable(fleet.reportLines().join(u'\n')));
        return 0;
    }
    case release_tool::Command::Kind::Status: {
        // A release that has run out, or is not there, is an error for scripts and cron alike.
        const release_tool::StatusResult result = release_tool::releaseStatus(command.releaseFolder, now);
        std::printf("%s\n", qPrintable(result.lines.join(u'\n')));
        return result.current ? 0 : 1;
    }
    }
    // Only keygen, sign and publish reach this point; done is printed only when error is empty, so
    // a failed publish shows its warnings but no summary.
    if (!error.isEmpty()) {
        std::fprintf(stderr, "quorvel-release: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(done));
    return 0;
}
