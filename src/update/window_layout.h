#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// Geometry and text rules of the updater window. No widgets here.
namespace window_layout
{

// Integer halving toward zero, as the label placement uses it.
int halved(int value);

// Top-left of a label centred on a bar of the given size.
QPoint centredOn(QSize bar, QSize label);

// Top-left of the light copy of a caption pair at the left end of a bar.
QPoint captionOn(QSize bar, QSize label);

// Width left for the last list column after the first three and the list's own frame.
int lastColumnWidth(int listWidth, int firstThreeWidths);

// The message panel: measured text width + 20 wide, 40 high, centred in the client area with
// both halves rounded up (negative when the text is wider than the window).
QRect messagePanelRect(QSize clientArea, int textWidth);

// Ticks a message stays for: the given count, or 2 when it is below 1.
int messageTicks(int times);

// A cell's text without leading and trailing blanks and control characters.
QString trimmedCellText(const QString &text);

} // namespace window_layout
