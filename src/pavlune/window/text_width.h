#pragma once

#include <QString>

// The pixel width of a text in the toolkit's default face at 10 points, as measured on the screen.
int TextWidth(const QString &text);
