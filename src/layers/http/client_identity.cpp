/*
 * Builds the identity token that follows the browser identity in User-Agent, and holds it for the
 * whole process behind a mutex, so any thread may read it while it is being set.
 */
#include "layers/http/client_identity.h"

#include <QMutex>

namespace http
{

namespace
{

// Keeps printable ASCII apart from brackets, backslash and quote, plus spaces only when asked; the
// second simplified closes gaps that dropped characters leave, so "Debian (12)" with spaces kept
// becomes "Debian 12".
QByteArray tokenText(const QString &text, bool keepSpaces)
{
    QByteArray kept;
    for (const QChar c : text.simplified()) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7f && u != '(' && u != ')' && u != '\\' && u != '"')
            kept += char(u);
        else if (u == ' ' && keepSpaces)
            kept += ' ';
    }
    return kept.simplified();
}

QMutex identityLock;
QByteArray identity;

} // namespace

QByteArray identityToken(const QString &program, const QString &version, const QString &system,
                         const QString &tillId)
{
    const QByteArray versionText = tokenText(version, false);
    // A version that filters down to nothing, such as "()", reads "0".
    QByteArray token = tokenText(program, false) + '/' + (versionText.isEmpty() ? "0" : versionText);
    if (const QByteArray systemText = tokenText(system, true); !systemText.isEmpty())
        token += " (" + systemText + ')';
    if (const QByteArray till = tokenText(tillId, false); !till.isEmpty())
        token += " till/" + till;
    return token;
}

void setClientIdentity(const QByteArray &value)
{
    const QMutexLocker locker(&identityLock);
    identity = value;
}

QByteArray clientIdentity()
{
    const QMutexLocker locker(&identityLock);
    return identity;
}

QByteArray userAgentWithIdentity(const QByteArray &browserIdentity)
{
    const QByteArray own = clientIdentity();
    if (own.isEmpty())
        return browserIdentity;
    // With both parts present they are joined by one space; an empty browser identity gives the
    // program's alone.
    return browserIdentity.isEmpty() ? own : browserIdentity + ' ' + own;
}

} // namespace http
