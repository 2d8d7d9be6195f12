#pragma once

#include <QString>

namespace receipt
{

// The physical width of a text on the screen in millimetres: face "宋体" at the size in points,
// regular type. It stands in for the text's width on paper.
double TextWidthMm(const QString &text, int size);

// The same for a screen of the given resolution (dots per inch); usable on any thread.
double textWidthMmAt(const QString &text, int size, double screenDpi);

// The resolution TextWidthMm measures at: the primary screen's logical dots per inch.
double screenDotsPerInch();

} // namespace receipt
