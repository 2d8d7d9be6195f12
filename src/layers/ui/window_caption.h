#pragma once

#include <QString>

class QWidget;

namespace ui
{

// Sets a top-level window's caption exactly as given. An empty caption stays empty on screen,
// also when the window's native window is made later: Qt would show the application's name.
void setWindowCaption(QWidget *window, const QString &caption);

} // namespace ui
