#pragma once

#include "layers/json/json_rules.h"

#include <QString>

// Who gets a release, and when: the maker signs a share of the fleet (a staged rollout) or a halt
// into the launch manifest and the update list, and each till decides for itself from its own
// till id. One rule for the shell's prompt and the updater's run; no I/O here.
namespace release_gate
{

inline constexpr int wholeFleet = 100;

// What the maker signed. A document that says nothing is a release for every till.
struct Gate {
    int rolloutPercent = wholeFleet; // 0 … 100
    bool halted = false;
};

// The members "rollout" (whole percent) and "halt" (1 halts) of a signed document. A missing
// rollout is the whole fleet; one that is not a whole number between 0 and 100 is read as 0, so
// that a release the maker meant for a few tills never reaches all of them by a slip.
Gate readGate(const json_rules::Json &document);

// Where a till stands in a release's order, in [0, 100): from a hash of the till id and the
// release's version, so that each release picks its own early tills, and a till in the first 10 %
// of a release is also in its first 50 %.
double tillPosition(const QString &tillId, const QString &version);

// How an update was asked for: the shell's prompt at its start, or staff who chose it themselves
// ("一键升级", the updater run by hand), who are never held back by the share.
enum class Asked { AtStart, ByStaff };

enum class Decision {
    Update, // the release is this till's
    NotYet, // the till is outside the share: as if the manifest said isupdate 0
    Halted, // the maker stopped the release: no prompt, no run
};
Decision decide(const Gate &gate, const QString &tillId, const QString &version, Asked asked);

QString decisionText(Decision decision); // for logs

} // namespace release_gate
