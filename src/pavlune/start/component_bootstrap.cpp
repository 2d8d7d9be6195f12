#include "pavlune/start/component_bootstrap.h"

#include "layers/archive/un7z.h"
#include "layers/config/server_hosts.h"
#include "layers/os/process_control.h"
#include "layers/trust/release_trust.h"
#include "pavlune/start/delay_loop.h"
#include "pavlune/start/shell_download.h"
#include "pavlune/start/single_shell.h"
#include "pavlune/window/status_overlay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <stdexcept>

namespace
{
Q_LOGGING_CATEGORY(lcBootstrap, "quorvel.bootstrap")

const QString libraryName = QStringLiteral("7za.dll");
const QString archiveName = QStringLiteral("cef79.7z");

bool isSigned(const QString &programFolder, const QString &name, QString *why = nullptr)
{
    return release_trust::checkFileOnDisk(programFolder + name, name, release_trust::trustedKeys(), why);
}

// A component that is not the one the maker signed is never loaded or unpacked: it goes, so
// that the next start fetches it again, and the bootstrap stops with its error box. A missing
// one is left to the unpacking, which names it in its own error.
void requireSigned(const QString &programFolder, const QString &name)
{
    QString why;
    if (!QFile::exists(programFolder + name) || isSigned(programFolder, name, &why))
        return;
    qCWarning(lcBootstrap).noquote() << "refused" << name << "-" << why;
    QFile::remove(programFolder + name);
    QFile::remove(programFolder + name + release_trust::signatureSuffix);
    throw std::runtime_error(componentRefusedText(name).toStdString());
}
} // namespace

QString componentRefusedText(const QString &name)
{
    return QStringLiteral("组件%1未通过签名校验,请检查网络后重新打开软件").arg(name);
}

void runComponentBootstrap(const QString &programFolder, const std::function<bool()> &closing)
{
    const QString host = server_hosts::baseUrl(server_hosts::componentHost());
    // A library left from an earlier start is kept only while it still checks out.
    if (!isSigned(programFolder, libraryName)) {
        ShowStatus(QStringLiteral("组件加载"), 3600);
        downupdate(host + QStringLiteral("/static/zedurazori/7za.dll"), programFolder + libraryName, false);
        if (closing())
            return;
    }
    ShowStatus(QStringLiteral("组件加载"), 3600);
    downupdate(host + QStringLiteral("/Public/cef79.7z"), programFolder + archiveName, false);
    if (closing())
        return;
    ShowStatus(QStringLiteral("组件下载完成，正在解压"), 3);
    requireSigned(programFolder, libraryName);
    requireSigned(programFolder, archiveName);
    // The runtime marker arrives last: a start finds either the whole runtime or none of it.
    QElapsedTimer clock;
    clock.start();
    try {
        un7z(programFolder, QStringLiteral("cef79"), QStringLiteral("libcef.dll"));
    } catch (const std::exception &error) {
        qCWarning(lcBootstrap).noquote() << "unpacking" << archiveName << "failed -" << error.what();
        throw;
    }
    qCInfo(lcBootstrap).noquote() << "unpacked" << archiveName << "in" << clock.elapsed() << "ms";
    ShowStatus(QStringLiteral("操作完成，3秒后自动重启软件"), 3);
    delays(3000, closing);
    if (closing())
        return;
    // The new shell must wait for this one's lock rather than hand over to it.
    SingleShell::endingNow();
    os::startProgram(programFolder + QStringLiteral("pavlune.exe"));
    QCoreApplication::exit(0);
}
