#pragma once

#include <QWidget>

class QKeyEvent;
struct cef79_browser_host;

namespace cef79
{
// Holds one browser's view. Key events reach it when the page did not consume them (Qt WebEngine
// hands unhandled keys to the view's parent), which is exactly what the key event reports.
class BrowserContainer : public QWidget
{
public:
    BrowserContainer(cef79_browser_host *host, int id, QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void report(QKeyEvent *event, int type);

    cef79_browser_host *m_host;
    int m_id;
};
} // namespace cef79
