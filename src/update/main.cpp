#include "layers/ui/application.h"

#include <QWidget>

int main(int argc, char **argv)
{
    Application app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvel餐饮管理软件在线升级程序"));
    window.show();
    return app.exec();
}
