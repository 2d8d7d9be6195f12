// quorvel: the command of the desktop entry on Debian-based tills. The package's program folder
// under /opt belongs to root, but the shell bootstraps into its folder and the updater replaces
// files there, so every user runs the programs from a folder of their own, seeded and refreshed
// from the package's copy, and this command then becomes that folder's pavlune.exe.
#include "launcher/program_folder_seeding.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{

int fail(int argc, char **argv, const QString &error)
{
    std::fprintf(stderr, "quorvel: %s\n", qPrintable(error));
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        QApplication app(argc, argv);
        QMessageBox::critical(nullptr, QStringLiteral("Quorvel"),
                              QStringLiteral("无法准备程序文件夹：") + error);
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // $XDG_DATA_HOME/Quorvel, where the programs keep their trust state too.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvel");
    if (!QDir().mkpath(dataFolder))
        return fail(argc, argv, QStringLiteral("cannot create %1").arg(dataFolder));
    SeedingPaths paths;
    paths.shippedFolder = QStringLiteral(QUORVEL_PACKAGE_DIR "/program");
    paths.shippedList = QStringLiteral(QUORVEL_PACKAGE_DIR "/program.sha256");
    paths.userFolder = dataFolder + QStringLiteral("/program");
    paths.record = dataFolder + QStringLiteral("/program.shipped");
    {
        // Two starts at once must not seed the same files at once.
        QLockFile lock(dataFolder + QStringLiteral("/program.lock"));
        lock.setStaleLockTime(0);
        if (!lock.lock())
            return fail(argc, argv, QStringLiteral("cannot lock %1").arg(lock.fileName()));
        const SeedingResult seeding = seedProgramFolder(paths);
        if (!seeding.ok)
            return fail(argc, argv, seeding.error);
    }

    // The shell's autostart entry ([till] StartAtLogin) names this command, which refreshes the
    // folder first, rather than the folder's pavlune.exe.
    if (const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); !self.isEmpty())
        qputenv("QUORVEL_LAUNCHER", QFile::encodeName(self));
    const QByteArray shell = QFile::encodeName(paths.userFolder + QStringLiteral("/pavlune.exe"));
    std::vector<char *> arguments{const_cast<char *>(shell.constData())};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(shell.constData(), arguments.data());
    return fail(argc, argv,
                QStringLiteral("cannot start %1: %2")
                    .arg(QFile::decodeName(shell), QString::fromLocal8Bit(std::strerror(errno))));
}
