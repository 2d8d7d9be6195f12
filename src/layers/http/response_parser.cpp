/*
 * Reads one HTTP/1 response from bytes that arrive in pieces, using a state machine in feed() that
 * takes one prefix of each piece per step until the piece is used up. takeHead() collects the head
 * in m_pending until its blank line, and parseHead() builds a ResponseHead from it. parseHead()
 * passes over 1xx heads by leaving the state at Head, and picks the framing from the status,
 * Transfer-Encoding and Content-Length. Body bytes reach the handler through deliver(). A chunked
 * body cycles ChunkSize, ChunkData and ChunkDataEnd, then ends in Trailers. Once Done, further
 * bytes are only counted, and that count, the Connection header and the framing decide
 * connectionReusable().
 */
#include "layers/http/response_parser.h"

#include <algorithm>
#include <limits>

namespace http
{

namespace
{

// A chunk-size line (size and extensions) longer than this is refused.
constexpr qsizetype maxChunkLineBytes = 4096;

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where the empty line that ends a head starts in text, searching from `from`; -1 when not yet.
// Returns the length of the end marker in markerSize.
qsizetype headEnd(const QByteArray &text, qsizetype from, qsizetype &markerSize)
{
    // The head ends at an LF followed by LF or CR LF, and the marker counts from that LF. For
    // "A\r\n\r\n" it finds end 2 and markerSize 3, so the head is "A\r", whose CR parseHead()
    // chops. A negative `from` is clamped to 0.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            markerSize = 2;
            return i;
        }
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            markerSize = 3;
            return i;
        }
    }
    return -1;
}

// Digits only, no sign, no overflow.
std::optional<qint64> decimal(QByteArrayView text)
{
    // At most 18 digits keeps the value below 10^18, under qint64's maximum, so the loop needs no
    // overflow check. Empty text is refused.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> hexadecimal(QByteArrayView text)
{
    // At most 15 hex digits keeps the value at or below 2^60 - 1, so multiplying by 16 never
    // overflows.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// True when a comma-separated header value lists token (without case).
bool listsToken(const QByteArray &value, QByteArrayView token)
{
    // For example, "keep-alive, Upgrade" lists "upgrade".
    for (const QByteArray &part : value.split(','))
        if (sameName(part.trimmed(), token))
            return true;
    return false;
}

} // namespace

QByteArray ResponseHead::value(QByteArrayView name) const
{
    // The first matching header in received order wins; values() returns every match in that
    // order.
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

QList<QByteArray> ResponseHead::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            found.append(value);
    return found;
}

ResponseParser::ResponseParser(BodyHandler onBody) : m_onBody(std::move(onBody)) {}

bool ResponseParser::connectionReusable() const
{
    // The connection is reusable only after a finished final response, with no close asked for and
    // no end-of-connection framing. Any byte past the response's end also rules it out.
    return m_state == State::Done && m_head && !m_closeAfter && m_framing != Framing::UntilClose &&
           m_extra == 0;
}

bool ResponseParser::fail(const QString &text)
{
    // Only the first error is kept. The constant false return lets callers write `return
    // fail(...)`.
    if (m_state != State::Failed) {
        m_state = State::Failed;
        m_error = text;
    }
    return false;
}

bool ResponseParser::deliver(QByteArrayView chunk)
{
    // Empty chunks and a missing handler count as accepted.
    if (chunk.isEmpty() || !m_onBody || m_onBody(chunk))
        return true;
    // The receiver has its own reason (it failed its transfer); the connection is not kept.
    return fail(QStringLiteral("body refused by its receiver"));
}

bool ResponseParser::feed(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        m_anyByte = true;
    qsizetype at = 0;
    // The loop also runs while Done, even with no bytes left, so that the Done case can count any
    // rest and return true.
    while (at < bytes.size() || m_state == State::Done) {
        const QByteArrayView rest = bytes.sliced(at);
        qsizetype used = 0;
        switch (m_state) {
        case State::Failed:
            return false;
        case State::Done:
            // Bytes past the end are counted, never read.
            m_extra += rest.size();
            return true;
        case State::Head:
            if (!takeHead(rest, used))
                return false;
            break;
        case State::Body: {
            if (m_framing == Framing::UntilClose) {
                used = rest.size();
            } else {
                // Takes what is left of the body or what is available, whichever is smaller. With
                // 10 bytes left and 4 available, it uses 4 and leaves 6.
                used = static_cast<qsizetype>(std::min<qint64>(m_left, rest.size()));
                m_left -= used;
            }
            if (!deliver(rest.first(used)))
                return false;
            // An UntilClose body stays in Body until endOfStream().
            if (m_framing == Framing::Length && m_left == 0)
                m_state = State::Done;
            break;
        }
        case State::ChunkSize: {
            QByteArray line;
            if (!takeLine(rest, used, line, maxChunkLineBytes))
                return false;
            // A null line with every byte used means takeLine() kept a partial line. The whole
            // piece is consumed, so the loop ends.
            if (used == rest.size() && line.isNull())
                break; // the line goes on in the next bytes
            // Extensions after ';' are ignored: "1a;x=y" gives a size of 26.
            const qsizetype extension = line.indexOf(';');
            const std::optional<qint64> size =
                hexadecimal(QByteArrayView(line).first(extension < 0 ? line.size() : extension).trimmed());
            if (!size)
                return fail(QStringLiteral("malformed chunk size"));
            m_left = *size;
            // A zero size marks the last chunk, and trailers follow it.
            m_state = m_left == 0 ? State::Trailers : State::ChunkData;
            break;
        }
        case State::ChunkData:
            used = static_cast<qsizetype>(std::min<qint64>(m_left, rest.size()));
            m_left -= used;
            if (!deliver(rest.first(used)))
                return false;
            if (m_left == 0)
                m_state = State::ChunkDataEnd;
            break;
        case State::ChunkDataEnd: {
            QByteArray line;
            // Only a CR LF may follow chunk data. A limit of 2 bounds what waits in m_pending, and
            // any non-empty line is refused.
            if (!takeLine(rest, used, line, 2))
                return false;
            if (used == rest.size() && line.isNull())
                break;
            if (!line.isEmpty())
                return fail(QStringLiteral("chunk longer than its size"));
            m_state = State::ChunkSize;
            break;
        }
        case State::Trailers: {
            QByteArray line;
            // Trailer lines are read and dropped until the empty line.
            if (!takeLine(rest, used, line, maxHeadBytes))
                return false;
            if (used == rest.size() && line.isNull())
                break;
            if (line.isEmpty())
                m_state = State::Done;
            break;
        }
        }
        at += used;
    }
    return true;
}

void ResponseParser::endOfStream()
{
    // Only an UntilClose body may end at the close. Every other unfinished state fails.
    if (m_state == State::Body && m_framing == Framing::UntilClose) {
        m_state = State::Done;
        return;
    }
    if (m_state == State::Done || m_state == State::Failed)
        return;
    fail(m_head ? QStringLiteral("connection closed before the whole body")
                : QStringLiteral("connection closed before a response"));
}

// A line ending in LF (CR LF or a bare LF); the bytes of an unfinished line wait in m_pending.
// line stays null while the line is unfinished.
bool ResponseParser::takeLine(QByteArrayView bytes, qsizetype &used, QByteArray &line, qsizetype limit)
{
    // m_pending holds bytes from earlier pieces. An unfinished line may reach limit + 1 bytes,
    // because a trailing CR is chopped only once the LF arrives.
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0) {
        used = bytes.size();
        m_pending.append(bytes);
        if (m_pending.size() > limit + 1)
            return fail(QStringLiteral("line too long"));
        return true;
    }
    used = newline + 1;
    m_pending.append(bytes.first(newline));
    if (m_pending.endsWith('\r'))
        m_pending.chop(1);
    if (m_pending.size() > limit)
        return fail(QStringLiteral("line too long"));
    // A finished empty line becomes a non-null empty array, so callers can tell it from an
    // unfinished line, which stays null.
    line = m_pending.isEmpty() ? QByteArray("") : m_pending;
    m_pending.clear();
    return true;
}

bool ResponseParser::takeHead(QByteArrayView bytes, qsizetype &used)
{
    // `before` is what earlier pieces left of the head.
    const qsizetype before = m_pending.size();
    // A server may answer with empty lines before the status line; they carry nothing.
    qsizetype skipped = 0;
    // Leading CR and LF are skipped only while nothing of the head is pending.
    if (before == 0) {
        while (skipped < bytes.size() && (bytes[skipped] == '\r' || bytes[skipped] == '\n'))
            ++skipped;
    }
    // Takes at most room + 4 bytes, so m_pending stays within maxHeadBytes + 4. That leaves space
    // for a head at the limit plus its marker.
    const qsizetype room = maxHeadBytes - before;
    const QByteArrayView wanted = bytes.sliced(skipped).first(std::min(bytes.size() - skipped, room + 4));
    m_pending.append(wanted);

    qsizetype markerSize = 0;
    // Searching restarts three bytes back, because the end marker may have begun in the previous
    // piece.
    const qsizetype end = headEnd(m_pending, before - 3, markerSize);
    if (end < 0) {
        used = skipped + wanted.size();
        // Beyond the limit and the three bytes that could still end it.
        if (m_pending.size() > maxHeadBytes + 3)
            return fail(QStringLiteral("response head longer than %1 bytes").arg(maxHeadBytes));
        return true;
    }
    const qsizetype headSize = end + markerSize;
    // `used` counts bytes of this piece only up to the marker's end, and the rest stays for the
    // body. With before 10, end 12 and marker 3, headSize is 15 and 5 bytes past any skipped ones
    // are used.
    used = skipped + (headSize - before);
    const QByteArray head = m_pending.first(end);
    m_pending.clear();
    // The head is checked again, since m_pending may hold a few bytes beyond the limit.
    if (head.size() > maxHeadBytes)
        return fail(QStringLiteral("response head longer than %1 bytes").arg(maxHeadBytes));
    return parseHead(head);
}

bool ResponseParser::parseHead(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    // `<=` still yields a last line without an LF, so `lines` is never empty and lines.first() is
    // defined.
    while (start <= text.size()) {
        qsizetype newline = text.indexOf('\n', start);
        if (newline < 0)
            newline = text.size();
        QByteArrayView line = text.sliced(start, newline - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = newline + 1;
    }

    // "HTTP/1.x NNN reason"
    const QByteArrayView status = lines.first();
    // In "HTTP/1.1 200 OK", index 8 is a space, 9 to 11 are the code, and 12 is a space or the
    // end.
    if (!status.startsWith("HTTP/1.") || status.size() < 12 || status[8] != ' ' ||
        (status.size() > 12 && status[12] != ' '))
        return fail(QStringLiteral("not an HTTP/1 response"));
    const std::optional<qint64> code = decimal(status.sliced(9, 3));
    if (!code || *code < 100)
        return fail(QStringLiteral("malformed status line"));

    ResponseHead head;
    head.status = static_cast<int>(*code);
    // A minor version of '0' means HTTP/1.0; any other digit counts as 1.1.
    head.http11 = status[7] != '0';
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        // A folded line is appended to the previous header's value after one space.
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            // An old-style continuation of the previous value.
            if (head.headers.isEmpty())
                return fail(QStringLiteral("malformed header"));
            head.headers.last().second += ' ' + line.trimmed().toByteArray();
            continue;
        }
        // Only a trailing CR was removed earlier, so a CR or NUL still inside the line is refused.
        if (line.contains('\r') || line.contains('\0'))
            return fail(QStringLiteral("malformed header"));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return fail(QStringLiteral("malformed header"));
        const QByteArrayView name = line.first(colon);
        // Whitespace around a name is refused: "Host : x" fails.
        if (name.trimmed().size() != name.size())
            return fail(QStringLiteral("malformed header"));
        head.headers.append({name.toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }

    // Interim answers: the real one follows on the same connection.
    if (head.status >= 100 && head.status < 200) {
        if (head.status == 101)
            return fail(QStringLiteral("unexpected protocol switch"));
        return true;
    }

    const QByteArray connection = head.value("Connection");
    // HTTP/1.1 keeps the connection unless it lists close; HTTP/1.0 closes it unless it lists
    // keep-alive.
    m_closeAfter = head.http11 ? listsToken(connection, "close") : !listsToken(connection, "keep-alive");

    const QList<QByteArray> encodings = head.values("Transfer-Encoding");
    const QList<QByteArray> lengths = head.values("Content-Length");
    // 204 and 304 carry no body, whatever their headers say.
    if (head.status == 204 || head.status == 304) {
        m_framing = Framing::None;
    } else if (!encodings.isEmpty()) {
        // The last coding decides; a length beside it is ignored (and the connection not kept).
        const QList<QByteArray> codings = encodings.last().split(',');
        // "gzip, chunked" gives Chunked, while "chunked, gzip" reads until the close.
        if (sameName(codings.last().trimmed(), "chunked")) {
            m_framing = Framing::Chunked;
        } else {
            m_framing = Framing::UntilClose;
        }
        if (!lengths.isEmpty())
            m_closeAfter = true;
    } else if (!lengths.isEmpty()) {
        // Several equal lengths (or a list of them) count once; different ones are refused.
        std::optional<qint64> length;
        // The values "10, 10" and a second header of 10 give 10, whereas "10, 12" fails.
        for (const QByteArray &value : lengths) {
            for (const QByteArray &part : value.split(',')) {
                const std::optional<qint64> parsed = decimal(part.trimmed());
                if (!parsed || (length && *length != *parsed))
                    return fail(QStringLiteral("malformed Content-Length"));
                length = parsed;
            }
        }
        m_contentLength = length;
        m_framing = Framing::Length;
    } else {
        m_framing = Framing::UntilClose;
    }

    // m_head is set only for a final head, so headReceived() stays false through interim ones.
    m_head = std::move(head);
    switch (m_framing) {
    case Framing::None:
        m_state = State::Done;
        break;
    case Framing::Length:
        // A length of 0 finishes at once, without entering Body.
        m_left = *m_contentLength;
        m_state = m_left == 0 ? State::Done : State::Body;
        break;
    case Framing::Chunked:
        m_state = State::ChunkSize;
        break;
    case Framing::UntilClose:
        m_state = State::Body;
        break;
    }
    return true;
}

} // namespace http
