/*
 * Integer geometry and text rules for the updater window: label positions on bars, the width of
 * the last column, the message panel's rectangle and its ticks, and the trimming of cell text.
 */
#include "update/window_layout.h"

namespace window_layout
{

namespace
{

int halvedUp(int value)
{
    // 7 gives 4, while −7 gives −3.
    return value >= 0 ? (value + 1) / 2 : value / 2;
}

bool isBlank(QChar c)
{
    // Counts only the space and the C0 control characters as blank, not other Unicode spaces.
    return c.unicode() <= 0x20;
}

} // namespace

int halved(int value)
{
    // Rounds toward zero: 5 gives 2, −5 gives −2.
    return value / 2;
}

QPoint centredOn(QSize bar, QSize label)
{
    return {halved(bar.width() - label.width()), halved(bar.height() - label.height())};
}

QPoint captionOn(QSize bar, QSize label)
{
    return {2, halved(bar.height() - label.height())};
}

int lastColumnWidth(int listWidth, int firstThreeWidths)
{
    return listWidth - firstThreeWidths - 4;
}

QRect messagePanelRect(QSize clientArea, int textWidth)
{
    const int width = textWidth + 20;
    // A client area of 535×352 with text 100 wide gives a panel 120×40 at (208, 156).
    return {halvedUp(clientArea.width() - width), halvedUp(clientArea.height() - 40), width, 40};
}

int messageTicks(int times)
{
    // 0 gives 2, 5 gives 5.
    return times >= 1 ? times : 2;
}

QString trimmedCellText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // An all-blank text yields an empty string: begin reaches end and the second loop never runs.
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace window_layout
