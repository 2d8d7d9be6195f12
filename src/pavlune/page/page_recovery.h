#pragma once

#include "layers/browser/chromium.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

// Brings the main browser's page back by itself: after its renderer process died, the web
// application's address is loaded again after a pause that grows while it keeps dying; a load of
// that address that the network made fail is tried again at growing intervals until it loads.
// Once the page has loaded, later failures of its own navigations are the web application's.
class PageRecovery : public QObject
{
public:
    struct Hooks {
        std::function<void()> loadStartAddress; // loads the web application's address
        std::function<void(const QString &text)> showNotice;
        std::function<void(const QString &text)> hideNotice; // hides that notice if still shown
    };

    explicit PageRecovery(Hooks hooks, QObject *parent = nullptr);

    // The shell loads the start address itself: until it has loaded, network failures are waited out.
    void startLoading();
    void loadEnded(const QString &url, const std::optional<TCefLoadError> &error);
    void rendererEnded(TCefTerminationStatus status, int exitCode);
    // The shell is closing: nothing more is loaded.
    void stop();

private:
    void notify(const QString &text);
    void loadAgain();

    Hooks m_hooks;
    QTimer m_timer;
    QElapsedTimer m_sinceGoodLoad;
    QString m_notice;            // the notice shown while waiting, empty when none
    bool m_awaitingLoad = false; // the start address was loaded by the shell and has not arrived
    bool m_stopped = false;
    int m_deathsInRun = 0;
    int m_retries = 0;
};
