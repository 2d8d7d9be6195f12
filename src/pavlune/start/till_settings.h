#pragma once

#include <QString>
#include <vector>

class QSettings;

// What a deployment sets for a till that runs all day unattended, in the till's settings file
// (user_settings.h), group [till], or for every user of the machine in a preset file of the same
// name in the system's configuration folders (/etc/xdg/Quorvel/pavlune.ini, on Windows
// %ProgramData%\Quorvel\pavlune.ini). Every choice is off unless a file turns it on.
enum class TillKeeper {
    None,    // the shell runs on its own
    Keeper,  // the program folder's pavlune-keeper runs it (Watchdog=true)
    Systemd, // the user's systemd service quorvel-till.service runs it (Watchdog=systemd)
};

struct TillSettings {
    bool startAtLogin = false; // StartAtLogin: the session starts the shell
    TillKeeper keeper = TillKeeper::None;
    bool kiosk = false; // Kiosk: a frameless full screen, the screen saver held off
};

// Truth values as a maker writes them: true, yes, on or 1 in any letter case; anything else is off.
bool readSwitch(const QString &value);
// files: the user's settings file first, then the presets; each key is read from the first file
// that has it.
TillSettings readTillSettings(const std::vector<QSettings *> &files);
