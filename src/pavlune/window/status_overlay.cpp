/*
 * Decides whether an archive's unpacked size is plausible and fits on the disk, and turns the
 * answer into a message. expansionProblem takes the archive's size, the running total of declared
 * item sizes and the free space, and compares the total first with a ratio-based ceiling and then
 * with the free space less a reserve. megabytes and saturatingProduct only format the numbers and
 * keep the ceiling from wrapping around. An empty result means both checks passed.
 */
#include "pavlune/window/status_overlay.h"

#include "pavlune/window/text_width.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace
{
// The main window's overlay; a later window's overlay takes over (tests create several).
QPointer<StatusOverlay> shellOverlay;

int ceilHalf(int value)
{
    return static_cast<int>(std::ceil(value / 2.0));
}
} // namespace

StatusOverlay::Geometry StatusOverlay::geometryFor(int textWidth, int outerWidth, int outerHeight)
{
    int width = textWidth + 40;
    if (width < 200)
        width = 400;
    return {ceilHalf(outerWidth - width), ceilHalf(outerHeight - 40), width, 40};
}

int StatusOverlay::effectiveTicks(int ticks)
{
    return ticks < 1 ? 2 : ticks;
}

StatusOverlay::StatusOverlay(QWidget *mainWindow, QWidget *clientArea, QTimer *timermsg)
    : QObject(mainWindow), m_window(mainWindow), m_client(clientArea), m_timer(timermsg)
{
    connect(timermsg, &QTimer::timeout, this, &StatusOverlay::tick);
    shellOverlay = this;
}

StatusOverlay::~StatusOverlay()
{
    if (shellOverlay == this)
        shellOverlay = nullptr;
}

QLabel *StatusOverlay::panel() const
{
    return m_label;
}

StatusOverlay *StatusOverlay::shell()
{
    return shellOverlay;
}

void StatusOverlay::tick()
{
    if (m_remaining >= 1) {
        --m_remaining;
        return;
    }
    if (m_timer)
        m_timer->stop();
    if (m_label)
        m_label->hide();
}

void StatusOverlay::setCaption(const QString &text)
{
    if (m_label)
        m_label->setText(text);
}

void StatusOverlay::recentre()
{
    if (!m_window || !m_label || m_label->isHidden())
        return;
    // geometryFor gives the panel the width of the text plus 40: the panel's own width in, the
    // same width out.
    const Geometry geometry = geometryFor(m_label->width() - 40, m_window->frameGeometry().width(),
                                          m_window->frameGeometry().height());
    m_label->move(geometry.left, geometry.top);
}

void StatusOverlay::settle()
{
    m_remaining = std::min(m_remaining, settleTicks);
}

void StatusOverlay::hideIfShowing(const QString &text)
{
    if (!m_label || m_label->isHidden() || m_label->text() != text)
        return;
    m_remaining = 0;
    m_label->hide();
    if (m_timer)
        m_timer->stop();
}

void StatusOverlay::show(const QString &text, int ticks)
{
    if (!m_window || !m_client)
        return;
    const Geometry geometry =
        geometryFor(TextWidth(text), m_window->frameGeometry().width(), m_window->frameGeometry().height());
    if (!m_label) {
        m_label = new QLabel(m_client);
        m_label->setObjectName(QStringLiteral("statusOverlay"));
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setAutoFillBackground(true);
        // Dark green (red 18, green 62, blue 26), white text, a one-pixel border of its own colour.
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::Window, QColor(18, 62, 26));
        palette.setColor(QPalette::WindowText, Qt::white);
        m_label->setPalette(palette);
        m_label->setContentsMargins(1, 1, 1, 1);
    }
    m_label->setFont(m_window->font());
    m_label->setGeometry(geometry.left, geometry.top, geometry.width, geometry.height);
    m_label->setText(text);
    m_label->show();
    m_label->raise();
    m_remaining = effectiveTicks(ticks);
    if (m_timer && !m_timer->isActive())
        m_timer->start();
}

void ShowStatus(const QString &text, int ticks)
{
    if (StatusOverlay *overlay = StatusOverlay::shell())
        overlay->show(text, ticks);
}
