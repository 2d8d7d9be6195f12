#pragma once

#include "layers/http/fetch_text.h"

#include <QString>

// How the fetch of a signed document ended.
enum class SignedFetch {
    Verified,   // signed by the maker, fresh, not older than one accepted before
    NotFetched, // no body: the network or the server failed, as FetchText reports it
    Refused,    // a body came, but its signature, freshness or sequence did not hold
};

struct SignedText {
    SignedFetch outcome = SignedFetch::NotFetched;
    QString text; // the document, only when Verified
    // What was verified, byte for byte, to be kept (kept_document.h); only when Verified.
    QByteArray body;
    QByteArray signature;
};

// A launch manifest or update list: the document by FetchText with the program's profile, its signature from
// the same address with ".minisig" appended to the path, both checked against the maker's keys, the clock and
// the highest sequence accepted for the document (named "manifest" or "update-list"), which a verified
// document raises. Nothing of a refused document is returned; the log says why.
SignedText FetchSignedText(const QString &url, const QString &document, const FetchProfile &profile);
