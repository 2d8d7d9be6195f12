#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The till's own settings file, read by both programs: receipt and named printers, the web
// application's reach and the till's deployment choices ([till]). $PAVLUNE_SETTINGS_FILE when set,
// else the user's Quorvel/pavlune.ini (INI format, UTF-8).
namespace user_settings
{

QString path();
std::unique_ptr<QSettings> open();

} // namespace user_settings
