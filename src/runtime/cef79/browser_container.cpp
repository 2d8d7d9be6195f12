/*
 * A widget that keeps the size of its parent by watching the parent's resize events. It forwards
 * key presses and releases to the host's key_event callback and hands its close events to the
 * host.
 */
#include "runtime/cef79/browser_container.h"

#include "runtime/cef79/browser_host.h"
#include "runtime/cef79/key_codes.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace cef79
{
BrowserContainer::BrowserContainer(cef79_browser_host *host, int id, QWidget *parent)
    : QWidget(parent), m_host(host), m_id(id)
{
    if (parent)
        parent->installEventFilter(this);
}

bool BrowserContainer::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on, so the parent handles its own resize as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BrowserContainer::keyPressEvent(QKeyEvent *event)
{
    report(event, CEF79_KEYEVENT_RAWKEYDOWN);
}

void BrowserContainer::keyReleaseEvent(QKeyEvent *event)
{
    report(event, CEF79_KEYEVENT_KEYUP);
}

void BrowserContainer::closeEvent(QCloseEvent *event)
{
    // The host accepts or ignores the event, depending on whether the shell delays the close.
    m_host->requestClose(m_id, event);
}

void BrowserContainer::report(QKeyEvent *event, int type)
{
    // With no key_event callback, the key counts as unhandled. Accepting only handled keys lets Qt
    // pass the other keys on to the parent widgets.
    const int handled = m_host->events.key_event ? m_host->events.key_event(m_host->events.self, m_id, type,
                                                                            windowsKeyCode(event->key()),
                                                                            eventFlags(event->modifiers()))
                                                 : 0;
    event->setAccepted(handled != 0);
}
} // namespace cef79
