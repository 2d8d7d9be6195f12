#pragma once

#include <QString>

class QFont;
class QWidget;

// Dialogs as wide as their caption, as the system's own boxes are: a short text ("保存成功") must
// not leave the title bar too narrow for "友情提示".
namespace dialog_fit
{

// Room in the title bar besides the caption: the window icon, the minimise, maximise and close
// buttons and the frame's margins, each about a title bar's height wide.
inline constexpr int titleBarSquares = 6;

// The least width that shows a caption of captionTextWidth pixels in a title bar titleBarHeight
// pixels high.
int captionFitWidth(int captionTextWidth, int titleBarHeight);

// The same for a caption drawn in the title bar's font, taken as the given font in bold (window
// managers draw titles bold or larger than the text of the window).
int captionFitWidth(const QString &caption, const QFont &font);

// Widens a dialog that is about to be shown to captionFitWidth of its window title; anything else
// is left alone. Message boxes size themselves when shown, so they are widened through their
// layout.
void fitToCaption(QWidget *widget);

} // namespace dialog_fit
