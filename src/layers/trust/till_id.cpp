#include "layers/trust/till_id.h"

#include "layers/config/user_settings.h"
#include "layers/http/client_identity.h"
#include "layers/os/executable_path.h"
#include "layers/os/file_version.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryFile>

namespace till_id
{

namespace
{
Q_LOGGING_CATEGORY(lcTrust, "quorvel.trust")

constexpr int idDigits = 32;

QString readId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(file.read(idDigits + 2)).trimmed();
    return isTillId(text) ? text : QString();
}

QString newId()
{
    quint32 words[idDigits / 8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace

bool isTillId(const QString &text)
{
    if (text.size() != idDigits)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString tillId(const QString &folder)
{
    const QString path = folder + QStringLiteral("/till-id");
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const QString kept = readId(path); !kept.isEmpty())
            return kept;
        QDir().mkpath(folder);
        // Written whole under another name, then renamed only where no id is yet: a rename never
        // replaces an existing file here, so a program that made its id a moment later takes the
        // first one's instead of replacing it.
        QTemporaryFile made(folder + QStringLiteral("/till-id.XXXXXX"));
        if (!made.open() || made.write((newId() + QLatin1Char('\n')).toLatin1()) != idDigits + 1 ||
            !made.flush()) {
            qCWarning(lcTrust).noquote() << "cannot keep a till id in" << folder << ":" << made.errorString();
            return {};
        }
        made.close();
        if (QFile::exists(path) && readId(path).isEmpty())
            QFile::remove(path); // a file that is no id (torn by a power cut, say) is made anew
        if (made.rename(path)) {
            made.setAutoRemove(false);
            qCInfo(lcTrust).noquote() << "made the till id in" << path;
        }
    }
    return readId(path);
}

QByteArray identityOfThisProgram(const QString &program)
{
    const auto settings = user_settings::open();
    const bool sendId = settings->value(QStringLiteral("till/TillIdInRequests"), true).toBool();
    return http::identityToken(program, FileVersionText(os::executablePath()), QSysInfo::prettyProductName(),
                               sendId ? tillId() : QString());
}

} // namespace till_id
