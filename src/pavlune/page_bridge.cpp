/*
 * Renderer side of test.myfunc: it forwards the page's first two arguments to the browser process
 * as the page message. It also has helpers that reduce an address to its origin and match a print
 * job's sender against the accepted origins.
 */
#include "pavlune/page_bridge.h"

#include <QUrl>

bool TMyV8Handler::execute(const QString &name, const QStringList &arguments, const TCefV8Context &context,
                           QString &retval, QString &)
{
    if (name != QLatin1String("myfunc"))
        return false;
    TCefProcessMessage message;
    message.name = pageMessageName;
    message.arguments << arguments.value(0) << arguments.value(1);
    const TCefFrame &frame = context.mainFrame();
    // With no valid main frame the message is dropped, but the call still returns normally to the
    // page.
    if (frame.isValid())
        frame.sendProcessMessage(TCefProcessId::PID_BROWSER, message);
    // The page gets the same fixed text whether or not the message was sent.
    retval = QStringLiteral("My Value!");
    return true;
}

bool acceptsPrintJobFrom(const QString &senderOrigin, const QString &webOrigin, const QString &landedOrigin)
{
    // An empty sender is refused even when both other origins are empty too.
    if (senderOrigin.isEmpty())
        return false;
    return senderOrigin == webOrigin || senderOrigin == landedOrigin;
}

// Keeps scheme, host and port, and drops path, query, fragment and user info. An address without a
// host, or one that is not valid, gives an empty string.
QString originOf(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}
