#pragma once

#include <QString>
#include <chrono>

// When the keeper starts the shell again, and after how long. Pure: the keeper's loop hands in
// how the run ended and acts on the answer.
namespace keeper_rules
{

using namespace std::chrono_literals;

// The shell's window thread must ping at least this often once it said it is ready.
constexpr std::chrono::seconds watchdogInterval = 30s;
// A shell that has not said it is ready by then counts as hung.
constexpr std::chrono::seconds readyBound = 120s;
// A run this long resets the count of deaths in a row.
constexpr std::chrono::seconds wellAfter = 300s;
// The first pause, doubled for each further death in a row, up to the last.
constexpr std::chrono::milliseconds firstPause = 1s;
constexpr std::chrono::milliseconds longestPause = 300s;

enum class Ending {
    Exited,   // the shell returned from main or called exit: on purpose, whatever the status
    Signal,   // a signal ended it
    Watchdog, // its window thread stopped answering and the keeper ended it
};

struct RunEnd {
    Ending ending = Ending::Exited;
    int code = 0;                // exit status or signal number
    bool updaterRunning = false; // an update.exe runs: the updater ends every shell on purpose
};

struct Verdict {
    bool restart = false;
    QString cause; // for the log
};

Verdict judge(const RunEnd &end);

// The deaths in a row, counting this one, after a run of that length.
int deathsInARow(int before, std::chrono::milliseconds ranFor);
// The pause before the start that follows that many deaths in a row (at least 1).
std::chrono::milliseconds pauseAfter(int deathsInARow);

} // namespace keeper_rules
