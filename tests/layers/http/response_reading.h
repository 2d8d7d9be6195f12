#pragma once

#include "layers/http/response_parser.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <optional>

// What the response reader made of a server's bytes, for the tests and the fuzz target that
// compare readings of the same bytes cut in different ways.
struct ResponseReading {
    bool fedWithoutError = true;
    bool complete = false;
    bool failed = false;
    bool reusable = false;
    int status = 0;
    QByteArray body;
    std::optional<qint64> contentLength;
    QString error;
};

// Feeds bytes in pieces of pieceSize bytes (0: all at once), then, when closed, ends the stream.
inline ResponseReading readResponse(QByteArrayView bytes, qsizetype pieceSize, bool closed)
{
    ResponseReading reading;
    http::ResponseParser parser([&reading](QByteArrayView chunk) {
        reading.body.append(chunk);
        return true;
    });
    const qsizetype step = pieceSize == 0 ? std::max<qsizetype>(bytes.size(), 1) : pieceSize;
    for (qsizetype at = 0; at < bytes.size() && reading.fedWithoutError; at += step)
        reading.fedWithoutError = parser.feed(bytes.sliced(at, std::min(step, bytes.size() - at)));
    if (closed && reading.fedWithoutError)
        parser.endOfStream();
    reading.complete = parser.complete();
    reading.failed = parser.failed();
    reading.reusable = parser.connectionReusable();
    if (parser.headReceived()) {
        reading.status = parser.head().status;
        reading.contentLength = parser.contentLength();
    }
    reading.error = parser.error();
    return reading;
}
