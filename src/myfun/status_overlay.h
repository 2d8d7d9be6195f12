#pragma once

#include <QPointer>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

// The shell's status overlay: a dark-green panel centred on the main window that shows one line
// for a number of 300 ms ticks of the window's timer Timermsg.
namespace status_overlay
{

// The overlay's geometry for a text of the given measured width on a window of the given outer
// size, in the window's client coordinates.
struct Geometry {
    int left;
    int top;
    int width;
    int height;
};
Geometry geometryFor(int textWidth, int outerWidth, int outerHeight);

// Ticks below 1 count as 2.
int effectiveTicks(int ticks);

// Binds the overlay to the main window: its client area (the panel's parent) and its timer.
void attach(QWidget *mainWindow, QWidget *clientArea, QTimer *timermsg);

// One tick of Timermsg: count down, or hide the panel once the count has run out.
void tick();

// Changes the text of a visible overlay without touching its size or count (download progress).
void setCaption(const QString &text);

// Centres a visible panel again on the window's present size (the window has been resized
// since ShowStatus placed it); its width, text and count stay.
void recentre();

// Hides the panel at once when it still shows text (a notice whose cause has passed).
void hideIfShowing(const QString &text);

// The panel, once the first ShowStatus created it (for tests and for keeping it in front).
QLabel *panel();
int remainingTicks();

} // namespace status_overlay

// Shows the overlay with text for the given number of ticks (3600 ticks keep it until the next
// message replaces it).
void ShowStatus(const QString &text, int ticks);
