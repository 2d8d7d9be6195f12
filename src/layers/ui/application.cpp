#include "layers/ui/application.h"

#include "layers/ui/dialog_fit.h"
#include "layers/ui/system_language.h"

#include <QFileInfo>
#include <QMessageBox>
#include <exception>

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    system_language::installSystemTranslations(*this);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        if (event->type() == QEvent::Show && receiver->isWidgetType())
            dialog_fit::fitToCaption(static_cast<QWidget *>(receiver));
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
    return false;
}

QString Application::title(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).completeBaseName();
    return name.left(1).toUpper() + name.mid(1).toLower();
}

void Application::showError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title(QCoreApplication::applicationFilePath()), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("standardErrorBox"));
    box.exec();
}
