/*
 * Fetches a signed document and its detached signature with FetchBody, then checks them with
 * release_trust against the keys from trustedKeys, the current time and the highest sequence
 * recorded for the document. On success it raises that record and returns the text together with
 * the exact bytes that were verified. A missing body leaves the outcome NotFetched, and any failed
 * check gives Refused with empty content.
 */
#include "layers/trust/fetch_signed_text.h"

#include "layers/http/fetch_text.h"
#include "layers/trust/release_trust.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QUrl>

namespace
{
Q_LOGGING_CATEGORY(lcTrust, "quorvel.trust")
} // namespace

SignedText FetchSignedText(const QString &url, const QString &document, const FetchProfile &profile)
{
    SignedText result;
    const QByteArray body = FetchBody(url, profile);
    // An empty body counts as not fetched, and no signature is asked for.
    if (body.isEmpty())
        return result;
    const QUrl signatureAddress = release_trust::signatureUrl(QUrl(url));
    // The result of this fetch is not tested here; checkDocument judges whatever bytes came back.
    const QByteArray signature = FetchBody(signatureAddress.toString(QUrl::FullyEncoded), profile);
    release_trust::SequenceStore sequences;
    // The highest sequence accepted so far goes into the check, which judges the document's own
    // sequence against it.
    const release_trust::DocumentCheck check =
        release_trust::checkDocument(body, signature, release_trust::trustedKeys(),
                                     QDateTime::currentSecsSinceEpoch(), sequences.highest(document));
    if (!check.good()) {
        qCWarning(lcTrust).noquote() << "refused" << document << "from" << url << "-"
                                     << release_trust::documentVerdictText(check.verdict);
        result.outcome = SignedFetch::Refused;
        return result;
    }
    // The sequence is recorded only after a good check, so a refused document never raises the
    // bar.
    sequences.record(document, check.sequence);
    result.outcome = SignedFetch::Verified;
    result.text = QString::fromUtf8(body);
    result.body = body;
    result.signature = signature;
    return result;
}
