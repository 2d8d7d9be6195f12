/*
 * Starts the updater: it opens the "update" log beside the executable, sets the HTTP client
 * identity, then creates the application and shows the updater window with this program's options.
 */
#include "layers/http/client_identity.h"
#include "layers/log/program_log.h"
#include "layers/os/executable_path.h"
#include "layers/os/file_version.h"
#include "layers/trust/till_id.h"
#include "layers/ui/application.h"
#include "update/updater_window.h"

#include <QFileInfo>

int main(int argc, char **argv)
{
    const QString executable = os::executablePath();
    const ProgramLog log(QStringLiteral("update"), FileVersionText(executable),
                         QFileInfo(executable).absolutePath() + QLatin1Char('/'));
    // This is set before the Application and the window exist, so the identity is already in place
    // for anything the window fetches.
    http::setClientIdentity(till_id::identityOfThisProgram(QStringLiteral("update")));
    Application app(argc, argv);
    TForm1 form1(UpdaterOptions::forThisProgram());
    form1.show();
    return app.exec();
}
