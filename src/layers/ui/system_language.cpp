/*
 * Installs Qt's qtbase translation for the system locale from the first folder in
 * translationFolders that has one.
 */
#include "layers/ui/system_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace system_language
{

QStringList translationFolders(const QString &programFolder)
{
    return {QDir(programFolder).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString installSystemTranslations(QCoreApplication &application)
{
    const QLocale locale = QLocale::system();
    for (const QString &folder : translationFolders(QCoreApplication::applicationDirPath())) {
        // The translator is parented to the application, so an installed one lives as long as the
        // application does. A folder that fails to load gets its translator deleted at once, and
        // the program folder takes precedence over Qt's.
        auto *translator = new QTranslator(&application);
        // "qtbase" holds the standard buttons and dialogs.
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            application.installTranslator(translator);
            return translator->filePath();
        }
        delete translator;
    }
    return {};
}

} // namespace system_language
