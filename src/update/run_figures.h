#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

// The figures and texts of a download run, from the run's counters. No I/O here.
namespace run_figures
{

// part ÷ whole × 100 with two decimals and "%" ("45.67%"), unclamped. A whole of 0 (no length
// announced, or a list without sizes) has no percentage: "--".
QString percentText(qint64 part, qint64 whole);

// Seconds still needed: the run's missing bytes over the run's rate so far, unclamped, also when
// the list gives no total (then it is negative). Only called with elapsed > 0 and received > 0.
double remainingSeconds(qint64 totalSize, qint64 bytesDone, qint64 received, qint64 elapsed);

QString remainingText(double seconds); // "12.34 秒"
QString elapsedText(qint64 elapsed);   // "15 秒"

// The updater's second counter from the milliseconds since 1970 of the local date and time:
// divided by 1000 rounded up, cut to 32 bits, minus 28800.
qint64 epochSecondsAt(qint64 localMilliseconds);

// The same for the current local time.
qint64 EpochSeconds();

// What the run's displays show after the latest work event. Kept exact for every event and drawn
// at most every displayIntervalMs: a person sees no more, and drawing each chunk costs more than
// receiving it. An empty text leaves its display as it is.
struct Displays {
    qint64 currentRange = 0;
    qint64 currentValue = 0;
    qint64 wholeValue = 0;
    QString currentPercent;
    QString wholePercent;
    QString received;
    QString remaining;
    QString elapsed;
};
inline constexpr int displayIntervalMs = 33;

// The closing message of a run.
QString finishMessage(int failedFiles);

// Value cut to the 32 bits that progress bars and SizeText take.
std::int32_t low32(qint64 value);

} // namespace run_figures
