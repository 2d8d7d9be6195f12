/*
 * Sends a process message from a script's context to the browser side through the process-wide
 * runtime library, and fails without a context, without a loaded library or for any target other
 * than the browser.
 */
#include "layers/browser/cef_frame.h"

#include "layers/browser/runtime_library.h"

#include <vector>

bool TCefFrame::sendProcessMessage(TCefProcessId target, const TCefProcessMessage &message) const
{
    RuntimeLibrary *library = currentRuntimeLibrary();
    if (!m_context || !library || target != TCefProcessId::PID_BROWSER)
        return false;
    // The UTF-8 copies are kept in their own vector so that the pointers in argv stay valid until
    // the call returns.
    std::vector<QByteArray> arguments;
    for (const QString &argument : message.arguments)
        arguments.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(argument.constData());
    return library->sendProcessMessage(m_context, message.name.toUtf8().constData(),
                                       static_cast<int>(argv.size()), argv.data()) == 1;
}
