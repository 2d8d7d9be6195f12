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
    // Programs of the program folder are started later (update.exe) or now: they are put in place
    // runnable, which a download alone does not make them.
    const http::FileKind kind = isrun || fname.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
                                    ? http::FileKind::Program
                                    : http::FileKind::Data;
    const http::Result result = http::download(QUrl(picurl), fname, settings, events, std::nullopt, kind);
    // Only a transfer that ended well says so: after a failure the last progress text stays.
    if (!result.ok())
        return;
    status_overlay::setCaption(download_progress::endText());
    if (isrun && QFile::exists(fname)) {
        try {
            RunHidden(QLatin1Char('"') + fname + QLatin1Char('"'));
        } catch (const std::exception &) {
            // A start that fails is not reported.
        }
    }
}
