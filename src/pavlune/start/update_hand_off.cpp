/*
 * Hands the program over to update.exe in the program folder, after showing the manifest's update
 * notes when the call goes through updatePrompt.
 */
#include "pavlune/start/update_hand_off.h"

#include "layers/os/process_control.h"
#include "pavlune/window/message_boxes.h"

#include <QFileInfo>
#include <QMessageBox>

namespace update_hand_off
{

bool startUpdater(QWidget *owner, const QString &programFolder)
{
    const QString updater = programFolder + QStringLiteral("update.exe");
    if (!QFileInfo(updater).isFile()) {
        message_boxes::showNotice(owner, QStringLiteral("升级文件不存在,请确认"));
        return false;
    }
    os::startProgram(updater);
    return true;
}

void updatePrompt(QWidget *owner, const QString &programFolder, const LaunchManifest &manifest,
                  const std::function<bool()> &closing)
{
    QMessageBox::information(owner, QStringLiteral("在线升级提示"), updatePromptText(manifest));
    // The box is modal and the window may have begun closing while it was open; the updater is
    // then not started.
    if (closing())
        return;
    startUpdater(owner, programFolder);
}

} // namespace update_hand_off
