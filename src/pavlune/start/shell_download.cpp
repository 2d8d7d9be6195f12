#include "pavlune/start/shell_download.h"

#include "layers/http/http_client.h"
#include "layers/http/transfer_log.h"
#include "layers/os/run_hidden.h"
#include "layers/trust/release_trust.h"
#include "pavlune/start/download_progress.h"
#include "pavlune/start/signature_check.h"
#include "pavlune/window/status_overlay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <exception>

namespace
{
Q_LOGGING_CATEGORY(lcDownload, "quorvel.download")

// The signature stays beside the file, so that the file can be checked again before each use.
void keepSignatureBeside(const QString &fname, const QByteArray &signature)
{
    QSaveFile file(fname + release_trust::signatureSuffix);
    if (!file.open(QIODevice::WriteOnly) || file.write(signature) != signature.size() || !file.commit())
        qCWarning(lcDownload).noquote()
            << "could not keep the signature of" << fname << "-" << file.errorString();
}

// The progress stands in the shell's overlay as a caption: it neither resizes nor restarts it.
void showProgress(const QString &text)
{
    if (StatusOverlay *overlay = StatusOverlay::shell())
        overlay->setCaption(text);
}
} // namespace

void downupdate(const QString &picurl, const QString &fname, bool isrun)
{
    // Whatever the download's end, its last text stays a few seconds, not over the page for minutes.
    const auto settle = qScopeGuard([] {
        if (StatusOverlay *overlay = StatusOverlay::shell())
            overlay->settle();
    });
    // The HTTP client's own defaults: this transfer sets no headers of its own.
    http::Settings settings;
    settings.accept = http::defaultAccept;
    settings.userAgent = http::defaultUserAgent;
    settings.readTimeoutMs = 50000;

    // Only what the maker signed for this file's name is put in place.
    const QUrl address(picurl);
    http::Settings signatureSettings = settings;
    signatureSettings.maxBodyBytes = minisign::maxSignatureTextBytes;
    QByteArray signature;
    QElapsedTimer clock;
    clock.start();
    const http::Result signatureResult =
        http::get(release_trust::signatureUrl(address), signatureSettings, &signature);
    logTransfer(lcDownload(), "signature", release_trust::signatureUrl(address), signatureResult, clock);
    if (!signatureResult.ok())
        return;

    qint64 expectedSize = 0;
    http::TransferEvents events;
    events.workBegin = [&expectedSize](qint64 announced) {
        showProgress(download_progress::beginText());
        expectedSize = announced;
    };
    events.work = [&expectedSize](qint64 received) {
        showProgress(download_progress::workText(received, expectedSize));
    };
    // Programs of the program folder are started later (update.exe) or now: they are put in place
    // runnable, which a download alone does not make them.
    const http::FileKind kind = isrun || fname.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
                                    ? http::FileKind::Program
                                    : http::FileKind::Data;
    SignatureCheck check(signature, QFileInfo(fname).fileName());
    clock.start();
    // cef79.7z above all: a cut leaves what arrived kept beside the file, and the next start asks
    // only for the rest.
    const http::Result result = http::downloadResumable(address, fname, settings, events, &check, kind);
    logTransfer(lcDownload(), "download", address, result, clock);
    // Only a transfer that ended well says so: after a failure the last progress text stays.
    if (!result.ok())
        return;
    qCInfo(lcDownload).noquote() << "put in place:" << QDir::toNativeSeparators(fname);
    keepSignatureBeside(fname, signature);
    showProgress(download_progress::endText());
    if (isrun && QFile::exists(fname)) {
        try {
            RunHidden(QLatin1Char('"') + fname + QLatin1Char('"'));
        } catch (const std::exception &) {
            // A start that fails is not reported.
        }
    }
}
