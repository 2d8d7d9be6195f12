#pragma once

#include "layers/browser/v8_handler.h"

#include <QString>

// The page's way to the shell: the script extension that gives pages test.myfunc, and the
// message that carries a print job to the main window.
inline const QString pageExtensionName = QStringLiteral("v8/test");
inline const QString pageExtensionCode = QStringLiteral(
    "var test;if (!test)  test = {};(function() {  test.myfunc = function(abc,bcd) {    native function "
    "myfunc(abc,bdd);    return myfunc(abc,bcd);  };})();");
inline const QString pageMessageName = QStringLiteral("paddvakodojs_message");

// The native half of test.myfunc: packs both arguments into the page message, sends it through
// the main frame to the browser side, and answers "My Value!" at once.
class TMyV8Handler : public TCefv8HandlerOwn
{
public:
    bool execute(const QString &name, const QStringList &arguments, const TCefV8Context &context,
                 QString &retval, QString &exception) override;
};
