#pragma once

#include "layers/browser/v8_handler.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <map>

namespace receipt
{
class PrinterPool;
struct JobRecord;
} // namespace receipt

// The page's own print API, quorvel.printing, beside test.myfunc and under the same rule: only the
// web application's main page on a trusted origin reaches it. Every call answers at once; the
// page's promises wait for outcomes by asking again.
inline const QString pagePrintExtensionName = QStringLiteral("v8/quorvel");
extern const QString pagePrintExtensionCode;

namespace page_print_api
{
// The answer to one call: {"value": …} or {"error": "…"}, as JSON text.
QString answer(receipt::PrinterPool *pool, const QString &method, const QString &argumentsJson);

QJsonObject jobObject(const receipt::JobRecord &job);
} // namespace page_print_api

// The native half: hands each call to the printers the shell set up, or says they are not ready
// (the shell without its browser, or before its window exists).
class PagePrintHandler : public TCefv8HandlerOwn
{
public:
    bool execute(const QString &name, const QStringList &arguments, const TCefV8Context &context,
                 QString &retval, QString &exception) override;

    // The printers of the running shell; the handler is registered before they exist.
    static void setPool(receipt::PrinterPool *pool);
};
