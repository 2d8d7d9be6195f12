#pragma once

#include <QString>

class QSettings;

// What a deployment sets for a till that runs all day unattended, in the till's settings file
// (user_settings.h), group [till]. Every choice is off unless the file turns it on.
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
TillSettings readTillSettings(QSettings &settings);
