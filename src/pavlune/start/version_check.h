#pragma once

#include <QString>
#include <optional>

// The version check of the menu "在线升级": the online version against the compiled-in one.
namespace version_check
{

// The online version from a launch manifest body, read as text (an empty or null version gives
// empty text, which differs from the shell's version): nullopt only when there is no manifest to
// read, that is the body is empty, is no JSON object or has no member version.
std::optional<QString> onlineVersionFrom(const QString &body);

// One of the three state texts.
QString stateText(const QString &onlineVersion, const QString &startupSubversion);

// The five-line message, each line break CR LF, ending in one line break.
QString message(const QString &onlineVersion, const QString &startupSubversion);

// What the check says when the online version could not be read.
QString unavailableMessage();

} // namespace version_check
