// Writes the application icon: as a Windows icon file for pavlune.rc (the executable's first icon,
// which Explorer and the desktop shortcut show, is the window's own icon), and as the PNG that
// the Debian package puts into the desktop's icon theme. The file's suffix says the format.
#include "pavlune/window/app_icon.h"

#include <QGuiApplication>
#include <QImageWriter>

int main(int argc, char **argv)
{
    // Drawing needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QImageWriter writer(QString::fromLocal8Bit(argv[1]));
    return writer.write(applicationIcon().pixmap(128, 128).toImage()) ? 0 : 1;
}
