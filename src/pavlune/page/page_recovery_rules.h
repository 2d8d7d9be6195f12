#pragma once

#include "layers/browser/chromium.h"

#include <QString>

// When and how the shell brings the web application back by itself: after its renderer process
// died, and while its server cannot be reached at opening time.
namespace page_recovery
{

// A death that comes this long after the page last loaded well starts a new run of deaths.
inline constexpr qint64 deathRunResetMs = 60000;
inline constexpr int firstRestartDelayMs = 1000;
inline constexpr int maxRestartDelayMs = 30000;
inline constexpr int firstRetryDelayMs = 2000;
inline constexpr int maxRetryDelayMs = 10000;

// Only a renderer that ended abnormally (crashed, killed, failed) is replaced; a normal end is
// the page's own doing.
bool restartsAfter(TCefTerminationStatus status);

// The number of this death in its run: 1 when the page loaded well at least deathRunResetMs
// before it (msSinceGoodLoad < 0: it never did since the last death), else one more than before.
int deathInRun(int previousDeathsInRun, qint64 msSinceGoodLoad);

// The pause before the page is loaded again after its renderer's nth death in a run (n >= 1):
// doubling from firstRestartDelayMs up to maxRestartDelayMs.
int restartDelayMs(int deathInRun);

enum class LoadOutcome {
    Loaded,
    Aborted,        // a newer load or the user stopped it: nothing went wrong
    NetworkFailure, // the server or the line down, the name not found, a gateway without its server
    OtherFailure    // waiting cures nothing (a refused certificate, an error of the page's address)
};
// What a main-frame load's end (no error: it loaded) means for the shell.
LoadOutcome loadOutcome(const std::optional<TCefLoadError> &error);

// The pause before the nth new try (n >= 1) of a load that failed for the network: doubling from
// firstRetryDelayMs up to maxRetryDelayMs.
int retryDelayMs(int attempt);

// The status overlay's texts while the shell waits.
QString restartText();
QString retryText();

} // namespace page_recovery
