#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <memory>

// A thermal receipt printer that speaks ESC/POS, for the tests and the demo: a TCP port on
// 127.0.0.1 (one connection at a time, as a printer's port 9100 serves them) and a pseudo-terminal
// that stands for its USB device. It keeps its own reading of the commands, apart from the shell's.
//
// What it does with what it receives:
//   DLE EOT 1-4   answered at once, from its state, even while stopped
//   ESC @         taken; ESC p m t1 t2 counts a drawer pulse
//   GS v 0        prints the raster rows, at its print speed
//   GS V, ESC d   cut, or feed for tearing off: the receipt printed so far is finished, kept in
//                 memory and written as receipt-<n>.png (n from 1) into the output folder
//   GS r 1        answered only once everything received before it has been printed
//   anything else skipped
// With the cover open, the paper out or offline it stops printing and answers only DLE EOT, and
// goes on when the fault clears. As a printer's buffer does, it prints what it received also after
// the connection ended; the answer to GS r goes only to the connection that asked, while it lasts.
// Serves on a thread of its own; every call may come from any thread.
class EscposSimulator
{
public:
    struct Options {
        quint16 port = 0;      // 0: a free port
        QString outputDir;     // where the receipts' pictures go; empty: memory only
        int rowsPerSecond = 0; // print speed in dot rows (1600 is 200 mm/s at 203 dpi); 0: at once
    };

    struct State {
        bool paperOut = false;
        bool paperNearEnd = false;
        bool coverOpen = false;
        bool offline = false;
        int printed = 0;
        int drawerPulses = 0;
    };

    explicit EscposSimulator(Options options);
    ~EscposSimulator();
    EscposSimulator(const EscposSimulator &) = delete;
    EscposSimulator &operator=(const EscposSimulator &) = delete;

    // Listens, opens the pseudo-terminal and starts serving. False, with errorText(), when the port
    // cannot be bound or no pseudo-terminal opened.
    bool start();
    void stop();
    QString errorText() const;

    quint16 port() const;
    // The pseudo-terminal's path, to open as the printer's device (/dev/pts/N).
    QString devicePath() const;

    // Faults, set at any time; a job in progress stops at once and goes on when they clear.
    void setPaperOut(bool on);
    void setPaperNearEnd(bool on);
    void setCoverOpen(bool on);
    void setOffline(bool on);
    // Stops reading a TCP connection once it has received this many bytes, as a printer that
    // accepts and never reads; 0 reads nothing at all, -1 (the default) reads everything.
    void setReadLimit(qint64 bytes);
    // Resets a TCP connection (RST) once it has received this many bytes; -1 (the default) never.
    void setResetAfter(qint64 bytes);

    State state() const;
    QList<QImage> printed() const; // 1 bit a dot, a printed dot black
    int printedCount() const;
    int drawerPulses() const;
    // A receipt is being printed: rows are on the paper and it is not finished yet.
    bool printing() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
