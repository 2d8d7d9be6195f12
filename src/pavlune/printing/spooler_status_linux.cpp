/*
 * Answers two spooler questions over IPP. Each call builds a request addressed to the queue, opens
 * its own short-timeout connection to the CUPS server, and reads one set of attributes from the
 * reply. Any failed step yields the "not known" answer: Gone for a job, or a default
 * SpoolerPrinter with known false. IPP job states map one to one onto SpoolerJobState, and any
 * other value reads as Gone. Connections and messages are held in unique_ptrs with the libcups
 * free functions, so every return path releases them.
 */
#include "pavlune/printing/spooler_status.h"

#include <cups/cups.h>
#include <memory>

namespace receipt
{

namespace
{

// cupsd answers its own socket at once; a daemon that takes longer is stuck, and the printing
// thread must not wait on it.
constexpr int connectTimeoutMs = 3000;
// httpSetTimeout takes its timeout in seconds, as a double.
constexpr double answerTimeoutSeconds = 5.0;

struct HttpClose {
    void operator()(http_t *http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;
using Message = std::unique_ptr<ipp_t, IppDelete>;

// A connection of this call's own to the server libcups would use (CUPS_SERVER, client.conf or
// the local socket), so that no wait on it is unbounded.
Connection connectToSpooler()
{
    // Passes no address list, any address family, blocking mode, and the millisecond connect
    // timeout.
    Connection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 connectTimeoutMs, nullptr));
    if (http)
        httpSetTimeout(http.get(), answerTimeoutSeconds, nullptr, nullptr);
    return http;
}

// A request about the queue: an instance ("queue/instance") only chooses options.
Message requestFor(ipp_op_t operation, const QString &printerName)
{
    // "Kitchen/wide" becomes "Kitchen"; a name without a slash is kept whole.
    const QByteArray queue = printerName.section(QLatin1Char('/'), 0, 0).toUtf8();
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    Message request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The spooler's answer, or nothing when it could not be asked or did not know what was asked.
Message ask(Message request)
{
    const Connection http = connectToSpooler();
    if (!http)
        return nullptr;
    // cupsDoRequest frees the request itself, so ownership is released into it rather than deleted
    // here.
    Message response(cupsDoRequest(http.get(), request.release(), "/"));
    // Statuses above successful-ok-conflicting are errors; a not-found answer for an unknown job
    // or printer returns nothing, like no answer at all.
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
        return nullptr;
    return response;
}

SpoolerJobState jobStateOf(int ippState)
{
    switch (ippState) {
    case IPP_JSTATE_PENDING:
        return SpoolerJobState::Waiting;
    case IPP_JSTATE_HELD:
        return SpoolerJobState::Held;
    case IPP_JSTATE_PROCESSING:
        return SpoolerJobState::Printing;
    case IPP_JSTATE_STOPPED:
        return SpoolerJobState::Stopped;
    case IPP_JSTATE_CANCELED:
        return SpoolerJobState::Canceled;
    case IPP_JSTATE_ABORTED:
        return SpoolerJobState::Aborted;
    case IPP_JSTATE_COMPLETED:
        return SpoolerJobState::Completed;
    default:
        // Any state value not listed above reads as Gone.
        return SpoolerJobState::Gone;
    }
}

} // namespace

SpoolerJobState spoolerJobState(const QString &printerName, int jobId)
{
    Message request = requestFor(IPP_OP_GET_JOB_ATTRIBUTES, printerName);
    // The job id goes in the operation group beside the printer URI, and only job-state is
    // requested.
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    const Message response = ask(std::move(request));
    if (!response)
        return SpoolerJobState::Gone;
    ipp_attribute_t *state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    // A reply without a job-state attribute also reads as Gone.
    return state ? jobStateOf(ippGetInteger(state, 0)) : SpoolerJobState::Gone;
}

SpoolerPrinter spoolerPrinter(const QString &printerName)
{
    static const char *const attributes[] = {"printer-state", "printer-is-accepting-jobs",
                                             "printer-state-reasons", "printer-state-message"};
    Message request = requestFor(IPP_OP_GET_PRINTER_ATTRIBUTES, printerName);
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(attributes)), nullptr, attributes);
    const Message response = ask(std::move(request));
    SpoolerPrinter printer;
    if (!response)
        return printer;
    // Known is set as soon as the spooler answers; attributes it leaves out keep the defaults of
    // not stopped and accepting.
    printer.known = true;
    if (ipp_attribute_t *state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM))
        printer.stopped = ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t *accepting =
            ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        printer.accepting = ippGetBoolean(accepting, 0) != 0;
    if (ipp_attribute_t *reasons =
            ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < ippGetCount(reasons); ++i) {
            const QString reason = QString::fromUtf8(ippGetString(reasons, i, nullptr));
            // IPP sends "none" when there are no reasons, so it is dropped and an empty list means
            // no fault.
            if (reason != QLatin1String("none"))
                printer.reasons << reason;
        }
    }
    if (ipp_attribute_t *message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT))
        printer.message = QString::fromUtf8(ippGetString(message, 0, nullptr));
    return printer;
}

} // namespace receipt
