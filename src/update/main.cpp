#include "layers/ui/application.h"
#include "update/updater_window.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TForm1 form1(UpdaterOptions::forThisProgram());
    form1.show();
    return app.exec();
}
