/*
 * Application hooks Qt's event dispatch. Its notify logs each message box shown by the program and
 * widens each dialog to its caption before forwarding the event to QApplication. It also catches
 * any exception that escapes a handler and shows it through showError, whose caption comes from
 * title.
 */
#include "layers/ui/application.h"

#include "layers/ui/dialog_fit.h"
#include "layers/ui/system_language.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <exception>

namespace
{
Q_LOGGING_CATEGORY(lcBox, "quorvel.box")

const char *iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical:
        return "error";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Information:
        return "notice";
    case QMessageBox::Question:
    case QMessageBox::NoIcon:
        break;
    }
    return "message";
}
} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    system_language::installSystemTranslations(*this);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // Every box the user sees is written down, whichever code opened it.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        // Only message boxes are logged, and spontaneous Show events from the window system are
        // skipped.
        if (const auto *box = qobject_cast<const QMessageBox *>(receiver))
            qCInfo(lcBox).noquote() << iconName(box->icon()) << "box shown:" << box->windowTitle() << "-"
                                    << box->text();
    }
    try {
        // Fitting runs before QApplication::notify delivers the Show, so a message box gets its
        // spacer before it fixes its size.
        if (event->type() == QEvent::Show && receiver->isWidgetType())
            dialog_fit::fitToCaption(static_cast<QWidget *>(receiver));
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
    // This is reached only after an exception, and the event counts as not handled.
    return false;
}

QString Application::title(const QString &executablePath)
{
    // completeBaseName drops only the last suffix: "a.b.exe" gives "a.b", so the title is "A.b".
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
