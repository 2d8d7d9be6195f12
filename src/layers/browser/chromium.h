#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct cef79_browser_host;
class QWidget;

enum class TCefCloseBrowserAction { cbaClose, cbaDelay };

enum class TCefKeyEventType { KEYEVENT_RAWKEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

struct TCefKeyEvent {
    TCefKeyEventType kind;
    int windowsKeyCode;
    int modifiers;
};

// How the renderer process of a browser's page ended.
enum class TCefTerminationStatus {
    TS_NORMAL_TERMINATION,
    TS_ABNORMAL_TERMINATION,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED
};

// Where the error of a failed main-frame load comes from.
// Where the error of a failed main-frame load comes from: Http is the protocol (an empty or
// malformed response), HttpStatus the response's status.
enum class TCefLoadErrorDomain { Internal, Connection, Certificate, Http, Ftp, Dns, HttpStatus };

struct TCefLoadError {
    TCefLoadErrorDomain domain;
    int code; // the network stack's negative error code, or the HTTP status
};

struct TCefProcessMessage {
    QString name;
    QStringList arguments;
};

// The browser component: one main browser shown inside a parent widget, plus every window that
// its pages open. Its events run on the window thread.
class TChromium : public QObject
{
    Q_OBJECT
public:
    explicit TChromium(QObject *parent = nullptr);
    ~TChromium() override;

    // Asks the runtime for the main browser inside parent, filling it, at "about:blank".
    // Refuses (false) while a browser exists, while closing, or without a runtime.
    bool CreateBrowser(QWidget *parent);
    // Readies parent's window for the browser that CreateBrowser puts into parent later; call it
    // before that window is first shown. Without it the window system replaces the window when
    // the browser joins it, and the new one loses the old one's state (maximised).
    void prepareParent(QWidget *parent);
    // What the component's pages may reach (layers/browser/origin_policy.h): the origins they
    // may load and call the shell from, and the most argument text one native call may carry
    // (0: no limit). Until it is set no page loads but about:blank.
    void setPagePolicy(const QStringList &trustedOrigins, qint64 maxCallChars);
    void LoadURL(const QString &url);
    void Reload();
    int browserId() const;
    // Closes every browser of the component; later calls do nothing.
    void closeAll();

    std::function<void(int browserId, const TCefKeyEvent &event, bool &handled)> OnKeyEvent;
    std::function<void(int browserId, TCefCloseBrowserAction &action)> OnClose;
    std::function<void(int browserId)> OnBeforeClose;
    // mainFrameUrl: the address the sending browser's main frame shows.
    std::function<void(int browserId, const QString &mainFrameUrl, const TCefProcessMessage &message,
                       bool &result)>
        OnProcessMessageReceived;
    // A page asked to show an http or https address outside the trusted origins, at the top
    // level or in a new window; the component did not go there.
    std::function<void(int browserId, const QString &url)> OnExternalNavigation;
    // The renderer process of a browser's page ended; the page stays empty until loaded again.
    std::function<void(int browserId, TCefTerminationStatus status, int exitCode)> OnRenderProcessTerminated;
    // A main-frame load ended, well (no error) or with its error.
    std::function<void(int browserId, const QString &url, const std::optional<TCefLoadError> &error)>
        OnLoadEnd;

private:
    cef79_browser_host *m_host = nullptr;
};
