/*
 * Keeps one status panel in file-level state that attach binds to the main window, its client area
 * and the tick timer. ShowStatus creates the panel on first use, sizes and centres it and sets the
 * count; each timer tick lowers the count until the panel hides and the timer stops. The pointers
 * are QPointer, so they read null once their widgets are destroyed, and each entry point checks
 * them first.
 */
#include "myfun/status_overlay.h"

#include "myfun/text_width.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace status_overlay
{

namespace
{
QPointer<QWidget> window;
QPointer<QWidget> client;
QPointer<QTimer> timer;
QPointer<QLabel> label;
int remaining = 0;

// Rounds half a difference up: (1107 - 400) / 2 = 353.5 gives 354.
int ceilHalf(int value)
{
    return static_cast<int>(std::ceil(value / 2.0));
}
} // namespace

Geometry geometryFor(int textWidth, int outerWidth, int outerHeight)
{
    // Text narrower than 160 pixels gets a 400-pixel panel: width 100 gives 140, below 200, so
    // 400; width 300 gives 340.
    int width = textWidth + 40;
    if (width < 200)
        width = 400;
    return {ceilHalf(outerWidth - width), ceilHalf(outerHeight - 40), width, 40};
}

int effectiveTicks(int ticks)
{
    return ticks < 1 ? 2 : ticks;
}

void attach(QWidget *mainWindow, QWidget *clientArea, QTimer *timermsg)
{
    window = mainWindow;
    client = clientArea;
    timer = timermsg;
}

void tick()
{
    // With a count of 2 the first two ticks lower it to 0 and the third hides the panel, about 900
    // ms.
    if (remaining >= 1) {
        --remaining;
        return;
    }
    if (timer)
        timer->stop();
    if (label)
        label->hide();
}

void setCaption(const QString &text)
{
    if (label)
        label->setText(text);
}

void recentre()
{
    if (!window || !label || label->isHidden())
        return;
    // geometryFor gives the panel the width of the text plus 40: the panel's own width in, the
    // same width out.
    const Geometry geometry =
        geometryFor(label->width() - 40, window->frameGeometry().width(), window->frameGeometry().height());
    label->move(geometry.left, geometry.top);
}

void hideIfShowing(const QString &text)
{
    if (!label || label->isHidden() || label->text() != text)
        return;
    remaining = 0;
    label->hide();
    if (timer)
        timer->stop();
}

QLabel *panel()
{
    return label;
}
int remainingTicks()
{
    return remaining;
}

} // namespace status_overlay

void ShowStatus(const QString &text, int ticks)
{
    using namespace status_overlay;
    if (!window || !client)
        return;
    const Geometry geometry =
        geometryFor(TextWidth(text), window->frameGeometry().width(), window->frameGeometry().height());
    if (!label) {
        label = new QLabel(client);
        label->setObjectName(QStringLiteral("statusOverlay"));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        // Dark green (red 18, green 62, blue 26), white text, a one-pixel border of its own colour.
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(18, 62, 26));
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        label->setContentsMargins(1, 1, 1, 1);
    }
    label->setFont(window->font());
    label->setGeometry(geometry.left, geometry.top, geometry.width, geometry.height);
    label->setText(text);
    label->show();
    label->raise();
    remaining = effectiveTicks(ticks);
    // A running timer is left alone, so a new message keeps the current tick phase.
    if (timer && !timer->isActive())
        timer->start();
}
