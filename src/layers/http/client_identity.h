#pragma once

#include <QByteArray>
#include <QString>

// Who asks: every request of the programs names the program, its version, the system and the till
// after the browser identity it presents, so that the maker's web server log shows its fleet
// ("... pavlune/1.0.0.3 (Debian GNU/Linux 12 bookworm) till/0f3a…").
namespace http
{

// "program/version (system) till/id": an empty version reads "0", the till part is left out when
// the id is empty; anything outside printable ASCII, and the brackets, are dropped from each
// part, so nothing can break the header or the log line.
QByteArray identityToken(const QString &program, const QString &version, const QString &system,
                         const QString &tillId);

// The program's identity, set once at its start (empty until then).
void setClientIdentity(const QByteArray &identity);
QByteArray clientIdentity();

// A User-Agent with the program's identity after the browser identity given.
QByteArray userAgentWithIdentity(const QByteArray &browserIdentity);

} // namespace http
