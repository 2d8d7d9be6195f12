#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The one rule that keeps the browser to the web application: which origins are trusted (the web
// application's own and those the maker lists) and what that means for a navigation, a new
// window, a frame and a request. The shell computes the trusted origins and hands them to the
// browser runtime, which asks these functions at every step; nothing else decides.
namespace origin_policy
{

// The origin of an address as pages write it, "scheme://host" with ":port" unless it is the
// scheme's default; a blob: address has the origin of the address inside it. Empty for an
// address that is not on the web (about:, data:, file: and the browser's own schemes).
QString originOf(const QUrl &url);

// The trusted origins: the origin of weburl first, then the origin of each listed address, each
// once. A listed entry that names no web origin (no scheme, no host, not http or https) is left
// out; an entry with a path is taken for its origin.
QStringList trustedOrigins(const QString &weburl, const QStringList &listed);

bool isTrusted(const QUrl &url, const QStringList &trustedOrigins);

enum class Verdict {
    Load,                // the browser goes there
    OpenInSystemBrowser, // not here: the user's own browser opens it
    Refuse,              // nowhere: the page gets a failed load
};

// Where a navigation may go. Trusted origins load, and so does what a trusted page makes itself
// (about:blank and about:srcdoc anywhere, data: in a frame). A top-level navigation or a new
// window to another http or https address goes to the system's browser; everything else is
// refused: other origins in frames, local files and every scheme that is not the web's.
Verdict navigationVerdict(const QUrl &url, bool topLevel, const QStringList &trustedOrigins);

// Whether a page's request may be made at all: web addresses of any origin (the web application
// reads other hosts; which documents load is navigationVerdict's to say), data: and blob:, never a
// local file or one of the browser's own schemes.
bool allowsRequest(const QUrl &url);

// Whether a native call of a page is taken: from the main browser, where both the page's address
// and the calling script's origin are trusted, with no more than maxChars characters of argument
// text (maxChars 0: no limit).
bool admitsNativeCall(bool mainBrowser, const QUrl &pageUrl, const QUrl &callerOrigin, qint64 argumentChars,
                      qint64 maxChars, const QStringList &trustedOrigins);

} // namespace origin_policy
