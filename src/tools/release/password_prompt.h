#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace release_tool
{

// Asks for a password on the terminal the tool was started from, as minisign does: the prompt on
// standard error, the line typed on standard input without echo (the line break dropped). nullopt
// when standard input is no terminal, so that a script never waits for a password nobody types.
std::optional<QByteArray> askPassword(const QString &prompt);

} // namespace release_tool
