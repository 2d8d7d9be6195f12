#pragma once

#include "pavlune/start/launch_manifest.h"

#include <QString>
#include <functional>

class QWidget;

namespace update_hand_off
{

// Starts the program folder's update.exe, or tells the user that it is missing; true when started.
bool startUpdater(QWidget *owner, const QString &programFolder);

// The show sequence's update prompt: the manifest's notes in a box, then the updater; nothing
// more once closing says the window is closing while the box was open.
void updatePrompt(QWidget *owner, const QString &programFolder, const LaunchManifest &manifest,
                  const std::function<bool()> &closing);

} // namespace update_hand_off
