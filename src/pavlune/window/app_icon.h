#pragma once

#include <QIcon>

// The application icon: the window's and the tray's.
QIcon applicationIcon();
