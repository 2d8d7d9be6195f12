#include "layers/ui/application.h"

#include <QMainWindow>

int main(int argc, char **argv)
{
    Application app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvel餐饮管理软件"));
    window.resize(1107, 608);
    window.show();
    return app.exec();
}
