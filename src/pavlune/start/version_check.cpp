/*
 * Builds the text of the menu's version check. It reads the version member out of a fetched
 * manifest body and compares it with the compiled-in CLIENT_VERSION and CLIENT_SUBVERSION to pick
 * a state text. That text goes into a multi-line message, while unavailableMessage covers a body
 * that gives no version.
 */
#include "pavlune/start/version_check.h"

#include "layers/json/json_rules.h"
#include "pavlune/start/launch_manifest.h"

namespace version_check
{

std::optional<QString> onlineVersionFrom(const QString &body)
{
    const auto document = json_rules::parse(body);
    if (!document)
        return std::nullopt;
    const json_rules::Json *version = json_rules::member(*document, "version");
    if (!version)
        return std::nullopt;
    return json_rules::toText(*version);
}

QString stateText(const QString &onlineVersion, const QString &startupSubversion)
{
    // The main version is compared first, so a differing version wins even when the subversions
    // also differ. Only an equal version reaches the subversion comparison.
    if (onlineVersion != CLIENT_VERSION)
        return QStringLiteral("当前版本太低，须要升级");
    if (startupSubversion != CLIENT_SUBVERSION)
        return QStringLiteral("当前版本子版本不一致，可升级");
    return QStringLiteral("当前软件为最新版本无须升级");
}

QString message(const QString &onlineVersion, const QString &startupSubversion)
{
    const QString lineBreak = QStringLiteral("\r\n");
    const QString twoBreaks = lineBreak + lineBreak;
    return QStringLiteral("线上最新版本：") + onlineVersion + twoBreaks + QStringLiteral("当前软件版本：") +
           CLIENT_VERSION + twoBreaks + QStringLiteral("当前软件状态：") +
           stateText(onlineVersion, startupSubversion) + twoBreaks + QStringLiteral("线上子版本：") +
           startupSubversion + twoBreaks + QStringLiteral("当前子版本：") + CLIENT_SUBVERSION + lineBreak;
}

QString unavailableMessage()
{
    return QStringLiteral("无法获取线上版本信息，请检查网络连接后再试");
}

} // namespace version_check
