#pragma once

#include <QString>
#include <functional>

class QPainter;
class QPrinter;

namespace receipt
{

// What the system's print spooler did with a document.
struct SpoolResult {
    bool accepted = false;
    QString refusal; // the spooler's reason when it did not take the document
    int jobId = 0;   // the spooler's number for the job, where it gives one
};

// Draws one document on the printer and hands it to the spooler, telling whether the spooler took
// it: a queue that is full, stopped or not accepting jobs refuses instead of printing. Throws
// std::runtime_error when the printer cannot even start a document.
SpoolResult spoolDocument(QPrinter &printer, const std::function<void(QPainter &)> &draw);

} // namespace receipt
