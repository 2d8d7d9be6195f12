#include "pavlune/shell_download.h"

#include "layers/http/http_client.h"
#include "myfun/run_hidden.h"
#include "myfun/status_overlay.h"
#include "pavlune/download_progress.h"

#include <QFile>
#include <QUrl>
#include <exception>

void downupdate(const QString &picurl, const QString &fname, bool isrun)
{
    // The HTTP client's own defaults: this transfer sets no headers of its own.
    http::Settings settings;
    settings.accept = http::defaultAccept;
    settings.userAgent = http::defaultUserAgent;
    settings.readTimeoutMs = 50000;
    qint64 expectedSize = 0;
    http::TransferEvents events;
    events.workBegin = [&expectedSize](qint64 announced) {
        status_overlay::setCaption(download_progress::beginText());
        expectedSize = announced;
    };
    events.work = [&expectedSize](qint64 received) {
        status_overlay::setCaption(download_progress::workText(received, expectedSize));
    };
    const http::Result result = http::download(QUrl(picurl), fname, settings, events);
    // Only a transfer that ended well says so: after a failure the last progress text stays.
    if (!result.ok())
        return;
    status_overlay::setCaption(download_progress::endText());
    // Programs of the program folder are started later (update.exe) or now: they must be
    // executable, which a download alone does not make them.
    if (isrun || fname.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        QFile file(fname);
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    if (isrun && QFile::exists(fname)) {
        try {
            RunHidden(QLatin1Char('"') + fname + QLatin1Char('"'));
        } catch (const std::exception &) {
            // A start that fails is not reported.
        }
    }
}
