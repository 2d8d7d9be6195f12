/*
 * Carries out the maintenance commands of the main window's menu bar. install puts one
 * MenuCommands under the window as a direct child, and its constructor connects the four menu
 * actions to the slots. Each slot then works from the window's program folder, launch manifest and
 * closing state. The version check and remote assistance refuse re-entry through a flag that a
 * scope guard clears.
 */
#include "pavlune/window/menu_commands.h"

#include "layers/os/desktop_shortcut.h"
#include "pavlune/start/launch_start.h"
#include "pavlune/start/update_hand_off.h"
#include "pavlune/start/version_check.h"
#include "pavlune/window/app_icon.h"
#include "pavlune/window/main_window.h"
#include "pavlune/window/message_boxes.h"
#include "pavlune/window/remote_assistance.h"
#include "pavlune/window/status_overlay.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QScopeGuard>
#include <QStandardPaths>

namespace
{

// The launcher's image: the application icon as a file of the user's, since the program folder
// need not be writable.
QString writeShortcutIcon()
{
    // GenericDataLocation is the user's shared data folder, and the icon goes into its icons
    // subfolder.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/icons");
    const QString path = folder + QStringLiteral("/pavlune.png");
    // If the folder can't be made or the PNG can't be saved, the path comes back empty and the
    // shortcut gets an empty icon path.
    if (!QDir().mkpath(folder) || !applicationIcon().pixmap(128, 128).save(path, "PNG"))
        return QString();
    return path;
}

} // namespace

MenuCommands *MenuCommands::install(TForm_main *window)
{
    // Searching only direct children finds exactly the object an earlier call parented to this
    // window.
    if (auto *existing = window->findChild<MenuCommands *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new MenuCommands(window);
}

MenuCommands::MenuCommands(TForm_main *window)
    : QObject(window), m_window(window),
      m_remoteDesktopLocations(remote_assistance::defaultRemoteDesktopLocations())
{
    setObjectName(QStringLiteral("menuCommands"));
    connect(window->oneClickUpgradeAction, &QAction::triggered, this, &MenuCommands::N9Click);
    connect(window->versionCheckAction, &QAction::triggered, this, &MenuCommands::N10Click);
    connect(window->shortcutAction, &QAction::triggered, this, &MenuCommands::N3Click);
    connect(window->remoteAssistAction, &QAction::triggered, this, &MenuCommands::N4Click);
}

void MenuCommands::N9Click()
{
    // The window closes only when startUpdater reports true; otherwise the shell stays as it was.
    if (update_hand_off::startUpdater(m_window, m_window->programFolder()))
        m_window->close();
}

void MenuCommands::N10Click()
{
    if (m_checkRunning)
        return;
    m_checkRunning = true;
    const auto done = qScopeGuard([this] { m_checkRunning = false; });

    // An unverified manifest says nothing about the online version.
    const SignedText manifest = fetchLaunchManifest();
    // The fetch can wait long enough for the window to start closing, and then no dialog is shown.
    if (m_window->closing())
        return;
    // A body that fails to parse or has no version member gives the unavailable text. The
    // subversion compared is the one from the manifest read at start, not the freshly fetched one.
    const auto online = version_check::onlineVersionFrom(manifest.text);
    message_boxes::showPlainMessage(
        m_window, online ? version_check::message(*online, m_window->launchManifest().subversion)
                         : version_check::unavailableMessage());
}

void MenuCommands::N3Click()
{
    if (!message_boxes::askQuestion(m_window, QStringLiteral("确认需要创建快捷方式到桌面吗"))) {
        ShowStatus(QStringLiteral("您取消了操作"), 2);
        return;
    }
    os::DesktopShortcut shortcut;
    shortcut.name = QStringLiteral("Marrowin超市");
    shortcut.target = QCoreApplication::applicationFilePath();
    shortcut.workingFolder = m_window->programFolder();
    shortcut.description = QStringLiteral("Quorvel餐饮管理软件");
    shortcut.iconPath = writeShortcutIcon();
    if (os::createDesktopShortcut(shortcut))
        ShowStatus(QStringLiteral("桌面快捷方式创建完成"), 2);
    else
        ShowStatus(QStringLiteral("桌面快捷方式创建失败"), 2);
}

void MenuCommands::N4Click()
{
    if (m_remoteRunning)
        return;
    m_remoteRunning = true;
    const auto done = qScopeGuard([this] { m_remoteRunning = false; });
    remote_assistance::run(m_window, m_remoteDesktopLocations);
}
