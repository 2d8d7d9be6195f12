// pavlune-keeper: runs the shell of a till that runs unattended ([till] Watchdog) and starts it
// again when it dies or hangs. The shell starts it when the setting asks for a keeper.
#include "launcher/keeper.h"
#include "layers/log/program_log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pavlune-keeper PATH-OF-PAVLUNE.EXE [ARGUMENTS...]\n");
        return 2;
    }
    blockKeeperSignals();
    QCoreApplication app(argc, argv);
    const QStringList command = app.arguments().mid(1);
    const ProgramLog log(QStringLiteral("pavlune-keeper"), QStringLiteral("1.0"),
                         QFileInfo(command.first()).absolutePath() + QLatin1Char('/'));
    return runKeeper(command);
}
