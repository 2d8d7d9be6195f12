/*
 * Provides the formatting and masking rules for log files. formatLine renders each message as one
 * escaped line, and needsRotation with rotationRenames decides when numbered files shift and in
 * which order. loggableAddress masks any query value that looks secret by its name or its shape
 * before an address is written out.
 */
#include "layers/log/log_rules.h"

namespace log_rules
{

namespace
{
const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    // A message type outside the named ones is logged as info.
    return "info";
}

bool isSecretName(const QString &name)
{
    // Matching is by substring, ignoring case, so "apiKey", "sessionid" and "postcode" all count
    // as secret.
    static const char *const parts[] = {"token", "key",    "secret", "pass",   "pwd",    "auth",    "sig",
                                        "sess",  "sid",    "ticket", "code",   "cookie", "credent", "jwt",
                                        "nonce", "bearer", "login",  "openid", "uid",    "mobile",  "phone"};
    const QString lower = name.toLower();
    for (const char *part : parts) {
        if (lower.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

// Long runs of letters, digits and the few signs of encodings are what tokens look like,
// whatever their item is called.
bool looksLikeToken(const QString &value)
{
    // Fewer than 20 characters never counts as a token. A longer value counts only when every
    // character is a letter, a digit or one of the signs listed below.
    if (value.size() < 20)
        return false;
    for (const QChar c : value) {
        if (!c.isLetterOrNumber() && !QStringLiteral("-_.~+/=%").contains(c))
            return false;
    }
    return true;
}
} // namespace

QByteArray formatLine(const QDateTime &time, QtMsgType type, const char *category, const QString &message)
{
    QString text;
    text.reserve(message.size() + 8);
    // Control characters are escaped, so one message always stays one line: a newline becomes \n
    // and a tab becomes \x09.
    for (const QChar c : message) {
        if (c == QLatin1Char('\n'))
            text += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            text += QLatin1String("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            text += QStringLiteral("\\x%1").arg(static_cast<int>(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    // The time is written in UTC ISO form with milliseconds, so lines sort the same whatever the
    // machine's zone.
    QByteArray line = time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
    line += ' ';
    line += levelName(type);
    line += ' ';
    // A null or empty category is written as "default".
    line += category && *category ? category : "default";
    line += ": ";
    line += text.toUtf8();
    line += '\n';
    return line;
}

bool needsRotation(qint64 fileBytes, qint64 lineBytes, qint64 maxBytes)
{
    // An empty file is never rotated, even when a single line alone exceeds maxBytes.
    return fileBytes > 0 && fileBytes + lineBytes > maxBytes;
}

QList<std::pair<QString, QString>> rotationRenames(const QString &path, int files)
{
    QList<std::pair<QString, QString>> renames;
    // Renames run oldest first, so no file is overwritten before it has moved: with 3 files,
    // path.1 becomes path.2, then path becomes path.1. Fewer than 2 files gives no renames.
    for (int from = files - 2; from >= 0; --from) {
        const QString source = from == 0 ? path : path + QLatin1Char('.') + QString::number(from);
        renames.append({source, path + QLatin1Char('.') + QString::number(from + 1)});
    }
    return renames;
}

QString loggableAddress(const QUrl &url)
{
    if (!url.isValid())
        return QStringLiteral("(invalid address)");
    // User info such as passwords, and the fragment, are dropped before anything else.
    QUrl shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (shown.hasQuery()) {
        // Item by item as sent, so that everything but a hidden value stays exactly as it was.
        QStringList items = shown.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
        for (QString &item : items) {
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            // Items without "=" or with an empty value are kept exactly as they are.
            if (equals < 0 || equals + 1 == item.size())
                continue;
            const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
            const QString value = QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
            // The name and value are decoded only for testing; the part that is kept stays in its
            // encoded form.
            if (isSecretName(name) || looksLikeToken(value))
                item = item.left(equals + 1) + QStringLiteral("***");
        }
        // The items are already encoded, so StrictMode puts them back without changing their
        // encoding.
        shown.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return shown.toString(QUrl::FullyEncoded);
}

QString loggableAddress(const QString &url)
{
    return loggableAddress(QUrl(url));
}

} // namespace log_rules
