/*
 * Native side of test.myfunc; any other name returns false, leaving the call unhandled here.
 */
#include "pavlune/page/page_bridge.h"

bool TMyV8Handler::execute(const QString &name, const QStringList &arguments, const TCefV8Context &context,
                           QString &retval, QString &)
{
    if (name != QLatin1String("myfunc"))
        return false;
    TCefProcessMessage message;
    message.name = pageMessageName;
    // Missing arguments become empty strings, so the message always carries exactly two.
    message.arguments << arguments.value(0) << arguments.value(1);
    const TCefFrame &frame = context.mainFrame();
    if (frame.isValid())
        frame.sendProcessMessage(TCefProcessId::PID_BROWSER, message);
    retval = QStringLiteral("My Value!");
    return true;
}
