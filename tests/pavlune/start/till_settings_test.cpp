/*
 * Checks how the till settings group is read: how a switch text maps to on or off, how a user's
 * settings file and a system-wide preset file combine key by key, and which command the autostart
 * entry runs. Each file case writes both INI files into a fresh temporary folder, opens them as
 * QSettings and passes them to readTillSettings with the user's file first.
 */
#include "pavlune/start/till_run.h"
#include "pavlune/start/till_settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

TEST(TillSettings, SwitchesReadAsAMakerWritesThem)
{
    // Switches are matched without regard to case and with surrounding spaces trimmed, so " true "
    // and "YES" both count as on.
    for (const char *on : {"true", "True", "YES", "on", "1", " true "})
        EXPECT_TRUE(readSwitch(QString::fromUtf8(on))) << on;
    // Any other text is off, including empty, "2" and "truthy"; "systemd" is off as a switch even
    // though Watchdog accepts it as a keeper below.
    for (const char *off : {"", "false", "0", "no", "off", "2", "truthy", "systemd"})
        EXPECT_FALSE(readSwitch(QString::fromUtf8(off))) << off;
}

struct FileCase {
    const char *label;
    const char *text;
    // Checked field by field against startAtLogin, keeper and kiosk, in that aggregate order.
    TillSettings expected;
    // Left empty, the preset file is written with no content, so it adds nothing.
    const char *preset = ""; // the system's preset for every user
};

TEST(TillSettings, TheTillGroupOfTheSettingsFile)
{
    // Keys count only inside the [till] group. Watchdog=true gives Keeper and Watchdog=systemd
    // gives Systemd. In the last case the user's StartAtLogin=false and Kiosk=true override the
    // preset, while the user's missing Watchdog falls back to the preset's true, giving Keeper.
    const FileCase cases[] = {
        {"no file content", "", {false, TillKeeper::None, false}},
        {"other groups only", "[web]\nTrustedOrigins=http://a\n", {false, TillKeeper::None, false}},
        {"all on",
         "[till]\nStartAtLogin=true\nWatchdog=true\nKiosk=true\n",
         {true, TillKeeper::Keeper, true}},
        {"systemd keeper", "[till]\nWatchdog=systemd\n", {false, TillKeeper::Systemd, false}},
        {"off written out",
         "[till]\nStartAtLogin=false\nWatchdog=0\nKiosk=no\n",
         {false, TillKeeper::None, false}},
        {"outside the group", "StartAtLogin=true\nKiosk=true\n", {false, TillKeeper::None, false}},
        {"the preset for every user",
         "[receipt]\nFontSize=10\n",
         {true, TillKeeper::Keeper, false},
         "[till]\nStartAtLogin=true\nWatchdog=true\n"},
        {"the user's own over the preset",
         "[till]\nStartAtLogin=false\nKiosk=true\n",
         {false, TillKeeper::Keeper, true},
         "[till]\nStartAtLogin=true\nWatchdog=true\nKiosk=false\n"},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder per case keeps one case's files from being read by the next.
        QTemporaryDir folder;
        const auto write = [&folder](const char *name, const char *text) {
            QFile file(folder.filePath(QString::fromUtf8(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
            return file.fileName();
        };
        QSettings user(write("pavlune.ini", c.text), QSettings::IniFormat);
        QSettings preset(write("preset.ini", c.preset), QSettings::IniFormat);
        // The user's settings come before the preset; the last case depends on that order.
        const TillSettings till = readTillSettings({&user, &preset});
        EXPECT_EQ(till.startAtLogin, c.expected.startAtLogin);
        EXPECT_EQ(till.keeper, c.expected.keeper);
        EXPECT_EQ(till.kiosk, c.expected.kiosk);
    }
}

TEST(TillSettings, TheAutostartEntryRunsThePackagesLauncherWhenTheShellCameThroughIt)
{
    // A non-empty launcher path wins over the executable's own path; an empty launcher falls back
    // to the executable.
    EXPECT_EQ(autostartCommand(QStringLiteral("/usr/bin/quorvel"), QStringLiteral("/home/a/p/pavlune.exe")),
              QStringList{QStringLiteral("/usr/bin/quorvel")});
    EXPECT_EQ(autostartCommand(QString(), QStringLiteral("/home/a/p/pavlune.exe")),
              QStringList{QStringLiteral("/home/a/p/pavlune.exe")});
}

} // namespace
