#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts (the standard buttons "OK"/"Cancel", the standard dialogs) in the system's
// language, as the system's own boxes show them: "确定" and "取消" on a Chinese system.
namespace system_language
{

// Where Qt's translations are looked for, in order: the program folder's "translations" (where a
// Windows program folder carries them) and Qt's own translations folder.
QStringList translationFolders(const QString &programFolder);

// Installs Qt's translations for the system's locale. Returns the file loaded, or empty when the
// locale has none (English, or the translations are not installed): Qt's English texts stay.
QString installSystemTranslations(QCoreApplication &application);

} // namespace system_language
