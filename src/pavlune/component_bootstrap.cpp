/*
 * Runs the runtime download as blocking steps in a fixed order, checking closing after each:
 * library, archive, unpack, a 3000 ms wait, then a fresh shell start and the end of this one's
 * event loop.
 */
#include "pavlune/component_bootstrap.h"

#include "layers/archive/un7z.h"
#include "layers/config/server_hosts.h"
#include "layers/os/process_control.h"
#include "myfun/status_overlay.h"
#include "pavlune/delay_loop.h"
#include "pavlune/shell_download.h"

#include <QCoreApplication>
#include <QFile>

void runComponentBootstrap(const QString &programFolder, const std::function<bool()> &closing)
{
    const QString host = QStringLiteral("http://") + server_hosts::componentHost();
    // The library is fetched only when missing; the runtime archive is fetched on every run of
    // this sequence.
    if (!QFile::exists(programFolder + QStringLiteral("7za.dll"))) {
        ShowStatus(QStringLiteral("组件加载"), 3600);
        downupdate(host + QStringLiteral("/static/zedurazori/7za.dll"),
                   programFolder + QStringLiteral("7za.dll"), false);
        if (closing())
            return;
    }
    ShowStatus(QStringLiteral("组件加载"), 3600);
    downupdate(host + QStringLiteral("/Public/cef79.7z"), programFolder + QStringLiteral("cef79.7z"), false);
    if (closing())
        return;
    ShowStatus(QStringLiteral("组件下载完成，正在解压"), 3);
    // The runtime marker arrives last: a start finds either the whole runtime or none of it.
    un7z(programFolder, QStringLiteral("cef79"), QStringLiteral("libcef.dll"));
    ShowStatus(QStringLiteral("操作完成，3秒后自动重启软件"), 3);
    delays(3000, closing);
    if (closing())
        return;
    os::startProgram(programFolder + QStringLiteral("pavlune.exe"));
    // Exit code 0 ends this instance's loop only after the new process has been started.
    QCoreApplication::exit(0);
}
