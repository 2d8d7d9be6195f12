/*
 * Sets up a till's run. begin reads the [till] settings, brings the session's autostart entry in
 * line with StartAtLogin and takes the single-shell lock. When a keeper is configured but this
 * process has no keeper socket, begin drops the lock and hands the run to systemd or
 * pavlune-keeper. If that succeeds, this start ends; otherwise it carries on alone. attach is
 * called once the main window exists: it starts answering later starts and turns on the kiosk.
 */
#include "pavlune/start/till_run.h"

#include "layers/config/user_settings.h"
#include "layers/os/executable_path.h"
#include "layers/os/process_control.h"
#include "layers/os/screen_saver.h"
#include "layers/os/session_autostart.h"
#include "pavlune/start/keeper_pulse.h"
#include "pavlune/start/single_shell.h"
#include "pavlune/window/main_window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

namespace
{
Q_LOGGING_CATEGORY(lcTill, "quorvel.shell.till")

void matchAutostart(bool wanted)
{
    os::session_autostart::Entry entry;
    entry.id = QStringLiteral("com.quorvel.Quorvel");
    entry.name = QStringLiteral("Quorvel");
    entry.comment = QStringLiteral("Restaurant and shop management, started with the session");
    // When QUORVEL_LAUNCHER is set and not empty, it names the command instead of this executable.
    entry.command = autostartCommand(qEnvironmentVariable("QUORVEL_LAUNCHER"), os::executablePath());
    if (!os::session_autostart::match(entry, wanted))
        qCWarning(lcTill).noquote() << "cannot" << (wanted ? "write" : "remove") << "the autostart entry"
                                    << os::session_autostart::location(entry);
}

TillSettings readTillSettings()
{
    const std::unique_ptr<QSettings> user = user_settings::open();
    std::vector<std::unique_ptr<QSettings>> presets;
    std::vector<QSettings *> files{user.get()};
    // The user's file is already first in files; a preset found at the same absolute path is
    // skipped, so it is not read twice.
    const QString userPath = QFileInfo(user->fileName()).absoluteFilePath();
    for (const QString &path : QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                         QStringLiteral("Quorvel/pavlune.ini"))) {
        if (QFileInfo(path).absoluteFilePath() == userPath)
            continue;
        presets.push_back(std::make_unique<QSettings>(path, QSettings::IniFormat));
        files.push_back(presets.back().get());
    }
    return readTillSettings(files);
}

// Starts the keeper, which starts the shell again under its watch; false when it could not.
bool handToKeeper(TillKeeper keeper, const QString &programFolder, const QStringList &arguments)
{
    if (keeper == TillKeeper::Systemd) {
        qCInfo(lcTill) << "handing the run to the user's service quorvel-till.service";
        return os::startProgram(QStringLiteral("systemctl"),
                                {QStringLiteral("--user"), QStringLiteral("start"),
                                 QStringLiteral("--no-block"), QStringLiteral("quorvel-till.service")});
    }
    const QString program = programFolder + QStringLiteral("pavlune-keeper");
    if (!QFileInfo(program).isExecutable()) {
        qCWarning(lcTill).noquote() << "no keeper" << program << "- the shell runs without one";
        return false;
    }
    qCInfo(lcTill) << "handing the run to pavlune-keeper";
    // The keeper is given this executable's path followed by the shell's own arguments without the
    // program name, and it runs in the program folder.
    return os::startProgram(program, QStringList{os::executablePath()} + arguments.mid(1), programFolder);
}
} // namespace

QStringList autostartCommand(const QString &launcher, const QString &shellPath)
{
    return {launcher.isEmpty() ? shellPath : launcher};
}

std::unique_ptr<TillRun> TillRun::begin(const QString &programFolder, const QStringList &arguments,
                                        const os::KeeperLink &keeperLink)
{
    std::unique_ptr<TillRun> run(new TillRun);
    run->m_settings = readTillSettings();
    matchAutostart(run->m_settings.startAtLogin);
    run->m_single = SingleShell::take();
    if (!run->m_single)
        return nullptr;
    if (run->m_settings.keeper != TillKeeper::None && keeperLink.socket.isEmpty()) {
        // The lock goes first: the kept shell takes it.
        run->m_single.reset();
        // A failed hand-over leaves this start to run the shell itself, so the lock is taken
        // again; another start may have taken it in the meantime.
        if (handToKeeper(run->m_settings.keeper, programFolder, arguments))
            return nullptr;
        run->m_single = SingleShell::take();
        if (!run->m_single)
            return nullptr;
    }
    run->m_pulse = std::make_unique<KeeperPulse>(keeperLink, nullptr);
    return run;
}

TillRun::~TillRun() = default;

void TillRun::attach(TForm_main *window)
{
    m_single->listen([window] { window->bringToFront(); });
    // Closing the listener when the application is about to quit makes a start during shutdown
    // wait for the lock rather than get an answer.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_single.get(), &SingleShell::stopListening);
    if (m_settings.kiosk) {
        window->setKiosk(true);
        m_screenSaver =
            std::make_unique<os::ScreenSaverHold>(window->winId(), QStringLiteral("Quorvel till"));
    }
}
