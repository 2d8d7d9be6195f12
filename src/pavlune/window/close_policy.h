#pragma once

class QWidget;

namespace receipt
{
class PrinterPool;
}

// Whether the shell may end now. Receipts still waiting end with the shell: the user decides, and
// may keep it open to bring the printer back.
class ClosePolicy
{
public:
    ClosePolicy(const receipt::PrinterPool &printers, QWidget *owner) : m_printers(printers), m_owner(owner)
    {
    }

    // True at once with no receipt waiting; otherwise asks over owner. A second request to end
    // while the question is open is answered by the open question: false.
    bool mayEnd();

private:
    const receipt::PrinterPool &m_printers;
    QWidget *m_owner;
    bool m_asking = false;
};
