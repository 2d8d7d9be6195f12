/*
 * Matches each byte from the printer to the oldest real-time status request still unanswered, then
 * to any outstanding processed marker, and otherwise counts it as stray; realTimeAsked and
 * markerAsked must record a request before its answer is fed.
 */
#include "layers/escpos/response_reader.h"

namespace escpos
{

void ResponseReader::realTimeAsked(int n)
{
    m_asked.push_back(n);
}

void ResponseReader::markerAsked()
{
    ++m_markersAsked;
}

std::vector<ResponseReader::Answer> ResponseReader::feed(QByteArrayView bytes)
{
    std::vector<Answer> answers;
    // One answer per byte, so the result has exactly bytes.size() entries.
    answers.reserve(size_t(bytes.size()));
    for (const char c : bytes)
        answers.push_back(read(static_cast<unsigned char>(c)));
    return answers;
}

ResponseReader::Answer ResponseReader::read(unsigned char byte)
{
    // The status is read into a copy first: a byte that is no answer changes nothing.
    PrinterStatus status = m_status;
    if (!m_asked.empty() && readRealTimeStatus(m_asked.front(), byte, status)) {
        const int n = m_asked.front();
        m_asked.pop_front();
        m_status = status;
        return {Kind::RealTime, n, byte};
    }
    if (markersPending() > 0 && readProcessedMarker(byte, status)) {
        ++m_markersAnswered;
        m_status = status;
        return {Kind::Marker, 0, byte};
    }
    ++m_stray;
    return {Kind::Stray, 0, byte};
}

} // namespace escpos
