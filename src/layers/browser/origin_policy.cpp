/*
 * Turns addresses into origin strings and answers the browser runtime's questions with them. Every
 * check compares a string built by originOf with the list built by trustedOrigins, so both render
 * an address the same way: scheme, host, and a port only when it differs from the scheme's
 * default.
 */
#include "layers/browser/origin_policy.h"

#include <QSet>

namespace origin_policy
{

namespace
{

int defaultPort(const QString &scheme)
{
    // http and ws fall to 80; only https and wss get 443.
    return scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80;
}

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// about:blank and about:srcdoc take the origin of the page that made them.
bool isMadeByItsPage(const QUrl &url)
{
    return url.scheme() == QLatin1String("about") &&
           (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
}

} // namespace

QString originOf(const QUrl &url)
{
    if (url.scheme() == QLatin1String("blob"))
        return originOf(QUrl(url.path()));
    const QString scheme = url.scheme();
    const bool socket = scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
    if ((!isWebScheme(scheme) && !socket) || url.host().isEmpty())
        return QString();
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    if (url.port() != -1 && url.port() != defaultPort(scheme))
        origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

QStringList trustedOrigins(const QString &weburl, const QStringList &listed)
{
    QStringList origins;
    // A manifest may list many entries: repeats are found in a set, not by searching the list.
    QSet<QString> seen;
    const auto add = [&origins, &seen](const QString &address) {
        const QUrl url(address.trimmed(), QUrl::StrictMode);
        // ws and wss are dropped here although originOf accepts them, so a socket address never
        // becomes a trusted origin.
        const QString origin = isWebScheme(url.scheme()) ? originOf(url) : QString();
        // The first occurrence keeps its place, so weburl's origin stays first.
        if (!origin.isEmpty() && !seen.contains(origin)) {
            seen.insert(origin);
            origins << origin;
        }
    };
    add(weburl);
    for (const QString &address : listed)
        add(address);
    return origins;
}

bool isTrusted(const QUrl &url, const QStringList &trustedOrigins)
{
    const QString origin = originOf(url);
    return !origin.isEmpty() && trustedOrigins.contains(origin);
}

Verdict navigationVerdict(const QUrl &url, bool topLevel, const QStringList &trustedOrigins)
{
    if (isTrusted(url, trustedOrigins) || isMadeByItsPage(url))
        return Verdict::Load;
    // data: loads only inside a frame; at the top level it falls through to Refuse, because its
    // scheme is neither http nor https.
    if (!topLevel && url.scheme() == QLatin1String("data"))
        return Verdict::Load;
    if (topLevel && isWebScheme(url.scheme()) && !url.host().isEmpty())
        return Verdict::OpenInSystemBrowser;
    return Verdict::Refuse;
}

bool allowsRequest(const QUrl &url)
{
    static const QStringList web = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
                                    QStringLiteral("wss"),  QStringLiteral("data"),  QStringLiteral("blob")};
    return web.contains(url.scheme());
}

bool admitsNativeCall(bool mainBrowser, const QUrl &pageUrl, const QUrl &callerOrigin, qint64 argumentChars,
                      qint64 maxChars, const QStringList &trustedOrigins)
{
    // All four must hold. An empty trusted list admits nothing, since isTrusted needs a non-empty
    // origin found in the list.
    return mainBrowser && isTrusted(pageUrl, trustedOrigins) && isTrusted(callerOrigin, trustedOrigins) &&
           (maxChars == 0 || argumentChars <= maxChars);
}

} // namespace origin_policy
