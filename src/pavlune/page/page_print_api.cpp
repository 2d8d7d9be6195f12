/*
 * Answers the page's print calls at once, as JSON text. The script half turns its one native
 * `call(method, args)` into promises. PagePrintHandler::execute hands each `call` to
 * page_print_api::answer, together with the pool last given to setPool. answer reads the
 * arguments, picks a PrinterPool action by method name and returns either {"value": …} or
 * {"error": code}; the script resolves with the value or rejects with the code. Job and drawer
 * outcomes are never pushed: the script polls "job" or "drawer" until they are final. Drawer
 * requests live in a table for the whole process, which "openDrawer" fills and "drawer" empties.
 */
#include "pavlune/page/page_print_api.h"

#include "pavlune/printing/printer_pool.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

// Promises over calls that answer at once: an outcome is waited for by asking for the job again
// every 50 ms, which costs the page a prompt's round trip each time and holds nothing open.
const QString pagePrintExtensionCode =
    QStringLiteral(R"JS(var quorvel;if (!quorvel) quorvel = {};(function() {
  native function call(method, args);
  function ask(method, args) {
    return new Promise(function(resolve, reject) {
      var text = call(method, JSON.stringify(args === undefined ? {} : args));
      var answer = null;
      try { answer = JSON.parse(text); } catch (e) {}
      if (!answer || typeof answer !== 'object') { var broken = new Error('unavailable'); broken.code = 'unavailable'; reject(broken); return; }
      if (answer.error) { var failure = new Error(answer.error); failure.code = answer.error; reject(failure); return; }
      resolve(answer.value);
    });
  }
  function poll(method, args, done, timeoutMs) {
    var started = Date.now();
    return new Promise(function(resolve, reject) {
      function again() {
        ask(method, args).then(function(value) {
          if (done(value) || (timeoutMs > 0 && Date.now() - started >= timeoutMs)) resolve(value);
          else setTimeout(again, 50);
        }, reject);
      }
      again();
    });
  }
  function finished(job) { return !job || job.state === 'printed' || job.state === 'failed'; }
  quorvel.printing = Object.freeze({
    printers: function() { return ask('printers'); },
    print: function(printer, key, document) {
      return ask('print', {printer: printer || '', key: key, document: typeof document === 'string' ? document : JSON.stringify(document)});
    },
    job: function(key) { return ask('job', {key: key}); },
    outcome: function(key, timeoutMs) { return poll('job', {key: key}, finished, timeoutMs || 0); },
    unfinished: function() { return ask('unfinished'); },
    dismiss: function(key) { return ask('dismiss', {key: key}); },
    openDrawer: function(printer) {
      return ask('openDrawer', {printer: printer}).then(function(request) {
        return poll('drawer', {request: request}, function(result) { return result.done; }, 0);
      }).then(function(result) {
        if (result.reason) { var failure = new Error(result.reason); failure.code = result.reason; throw failure; }
        return true;
      });
    }
  });
})();)JS");

namespace
{
// A function-local static QPointer, so a handler registered before the pool exists sees it once
// setPool runs. It turns null again if the pool object is destroyed, and answer then reports
// "unavailable".
QPointer<receipt::PrinterPool> &currentPool()
{
    static QPointer<receipt::PrinterPool> pool;
    return pool;
}

// Drawer pulses the page asked for and what became of them, by request number.
struct DrawerRequests {
    // The last request number handed out; it is pre-incremented, so the first request is 1 and 0
    // is never issued.
    int next = 0;
    // nullopt while a pulse is pending. Once drawerOpened arrives it holds the reason, None on
    // success. The entry is erased once the page has read a finished result.
    std::map<int, std::optional<receipt::FailureReason>> results;
};

// One table shared by the openDrawer and drawer branches and by the signal handlers they connect.
DrawerRequests &drawerRequests()
{
    static DrawerRequests requests;
    return requests;
}

// Compact form, for example {"value":true} with no spaces or newlines.
QString encode(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A null QJsonValue gives {"value":null}, which the script resolves as null rather than rejecting.
QString value(const QJsonValue &value)
{
    return encode(QJsonObject{{QStringLiteral("value"), value}});
}

// The script rejects with an Error whose message and code are both this text.
QString error(const QString &code)
{
    return encode(QJsonObject{{QStringLiteral("error"), code}});
}

// 0 means "not set" and gives JSON null. Any other value becomes UTC ISO text with milliseconds:
// 1500 gives "1970-01-01T00:00:01.500Z".
QJsonValue millis(qint64 ms)
{
    return ms == 0 ? QJsonValue()
                   : QJsonValue(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs));
}
} // namespace

namespace page_print_api
{

// source is "myfunc" only for JobSource::Myfunc and "page" for every other source. reason is null
// for None, and both times are null when 0.
QJsonObject jobObject(const receipt::JobRecord &job)
{
    return QJsonObject{{QStringLiteral("key"), job.key},
                       {QStringLiteral("printer"), job.printer},
                       {QStringLiteral("source"), job.source == receipt::JobSource::Myfunc
                                                      ? QStringLiteral("myfunc")
                                                      : QStringLiteral("page")},
                       {QStringLiteral("state"), receipt::jobStateName(job.state)},
                       {QStringLiteral("reason"), job.reason == receipt::FailureReason::None
                                                      ? QJsonValue()
                                                      : QJsonValue(receipt::failureReasonName(job.reason))},
                       {QStringLiteral("createdAt"), millis(job.createdMs)},
                       {QStringLiteral("finishedAt"), millis(job.finishedMs)},
                       {QStringLiteral("earlierRun"), job.earlierRun}};
}

QString answer(receipt::PrinterPool *pool, const QString &method, const QString &argumentsJson)
{
    // Until setPool has given a live pool, every method fails with "unavailable".
    if (!pool)
        return error(QStringLiteral("unavailable"));
    // Arguments that are not a JSON object parse to an empty object, so every field then reads as
    // empty text or 0.
    const QJsonObject arguments = QJsonDocument::fromJson(argumentsJson.toUtf8()).object();
    // Gives empty text for an absent field or one that is not a string.
    const auto text = [&](const char *name) { return arguments.value(QLatin1String(name)).toString(); };
    if (method == QLatin1String("printers")) {
        // The list is read only after the pool refreshes its printers' conditions.
        pool->refreshConditions();
        return value(pool->printers());
    }
    if (method == QLatin1String("print")) {
        const QString document = text("document");
        // The receipt is read only when its turn comes; a text that is no document at all is
        // turned away now, before it takes the key.
        const QJsonDocument parsed = QJsonDocument::fromJson(document.toUtf8());
        // Only a JSON array passes, and malformed text or an object gives "invalid-document". The
        // pool receives the original text, not the parsed form.
        if (!parsed.isArray())
            return error(QStringLiteral("invalid-document"));
        const receipt::PrinterPool::Submitted submitted =
            pool->submit(text("key"), text("printer"), document);
        // Any refusal code the pool chose is passed to the page unchanged.
        if (!submitted.error.isEmpty())
            return error(submitted.error);
        return value(jobObject(submitted.job));
    }
    if (method == QLatin1String("job")) {
        const receipt::JobRecord *job = pool->job(text("key"));
        // An unknown key gives a null value, not an error, so the script's finished() treats it as
        // done and outcome resolves with null.
        return value(job ? QJsonValue(jobObject(*job)) : QJsonValue());
    }
    if (method == QLatin1String("unfinished")) {
        QJsonArray jobs;
        for (const receipt::JobRecord &job : pool->unfinished())
            jobs.append(jobObject(job));
        return value(jobs);
    }
    if (method == QLatin1String("dismiss"))
        return value(pool->dismiss(text("key")));
    if (method == QLatin1String("openDrawer")) {
        QString failure;
        const QString printer = text("printer");
        // The pool fills failure with the code the page receives.
        if (!pool->openDrawer(printer, &failure))
            return error(failure);
        DrawerRequests &requests = drawerRequests();
        const int request = ++requests.next;
        // Marked pending before the connection is made, so a "drawer" poll that arrives first
        // finds the request and reports done false.
        requests.results[request] = std::nullopt;
        // A printer's pulses go out one after the other: the first answer from it after this call is this
        // one's.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            pool, &receipt::PrinterPool::drawerOpened, pool,
            [request, printer, connection](const QString &opened, receipt::FailureReason reason) {
                // Pulses from other printers are ignored, and the connection stays in place for
                // this printer's answer.
                if (opened != printer)
                    return;
                // One-shot: later pulses from the same printer cannot overwrite this request's
                // result.
                QObject::disconnect(*connection);
                drawerRequests().results[request] = reason;
            });
        // The script polls "drawer" with this number until done is true.
        return value(request);
    }
    if (method == QLatin1String("drawer")) {
        DrawerRequests &requests = drawerRequests();
        // A missing or non-numeric request reads as 0, which is never issued, so it gives
        // "unknown-request".
        const auto found = requests.results.find(arguments.value(QStringLiteral("request")).toInt());
        if (found == requests.results.end())
            return error(QStringLiteral("unknown-request"));
        // Still pending: the script asks again after 50 ms.
        if (!found->second)
            return value(QJsonObject{{QStringLiteral("done"), false}});
        const receipt::FailureReason reason = *found->second;
        // Each result is delivered only once, so a second poll with the same number gets
        // "unknown-request".
        requests.results.erase(found);
        return value(
            QJsonObject{{QStringLiteral("done"), true},
                        {QStringLiteral("reason"), reason == receipt::FailureReason::None
                                                       ? QJsonValue()
                                                       : QJsonValue(receipt::failureReasonName(reason))}});
    }
    // Reached by any method name not matched above, the empty name included.
    return error(QStringLiteral("unknown-method"));
}

} // namespace page_print_api

bool PagePrintHandler::execute(const QString &name, const QStringList &arguments, const TCefV8Context &,
                               QString &retval, QString &)
{
    // Only the script's "call" function is served; any other name is reported as not handled.
    if (name != QLatin1String("call"))
        return false;
    // Missing arguments read as empty strings, so an empty method falls through to
    // "unknown-method".
    retval = page_print_api::answer(currentPool(), arguments.value(0), arguments.value(1));
    return true;
}

void PagePrintHandler::setPool(receipt::PrinterPool *pool)
{
    currentPool() = pool;
}
