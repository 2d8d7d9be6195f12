#pragma once

#include "layers/escpos/escpos_commands.h"

#include <QByteArrayView>
#include <deque>
#include <vector>

// Reads what a thermal printer sends back, in whatever pieces it arrives: answers to real-time
// status requests (DLE EOT n, bit 4 set), which come at once and in the order asked, and answers
// to the processed marker (GS r 1, bit 4 clear), which come only after everything sent before it.
// Plain rules, no sockets.
namespace escpos
{

class ResponseReader
{
public:
    enum class Kind { RealTime, Marker, Stray };

    // One byte and what it answers. A byte that fits no request asked is stray: a printer that
    // finds DLE EOT n inside raster data answers it too.
    struct Answer {
        Kind kind = Kind::Stray;
        int request = 0; // n of the DLE EOT answered
        unsigned char byte = 0;

        bool operator==(const Answer &) const = default;
    };

    // Say what was sent, so that the answers are told apart.
    void realTimeAsked(int n);
    void markerAsked();

    // Takes the next bytes from the printer; what they say goes into status().
    std::vector<Answer> feed(QByteArrayView bytes);

    const PrinterStatus &status() const { return m_status; }
    int realTimePending() const { return int(m_asked.size()); }
    int markersPending() const { return m_markersAsked - m_markersAnswered; }
    int markersAnswered() const { return m_markersAnswered; }
    int strayBytes() const { return m_stray; }

private:
    Answer read(unsigned char byte);

    std::deque<int> m_asked; // the n of each DLE EOT not answered yet, oldest first
    int m_markersAsked = 0;
    int m_markersAnswered = 0;
    int m_stray = 0;
    PrinterStatus m_status;
};

} // namespace escpos
