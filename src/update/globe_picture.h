#pragma once

#include <QPixmap>
#include <QSize>

// The updater's picture: a blue globe with two orange circling arrows. Also its window icon.
QPixmap globePicture(QSize size);
