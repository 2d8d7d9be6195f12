#pragma once

#include <QString>

// Gives a user a program folder of their own, seeded from the read-only copy the package
// installed, so that the bootstrap, the updater refresh and the updater's run can write into it
// without root. Every file is copied beside its target and renamed over it, and the record is
// written last: a start killed half-way leaves whole files only, and the next start finishes.
struct SeedingPaths {
    QString shippedFolder; // the package's program folder (/opt/quorvel/program)
    QString shippedList;   // its list of files (/opt/quorvel/program.sha256)
    QString userFolder;    // the user's program folder
    QString record;        // what the launcher last put there, beside the user's folder
};

struct SeedingResult {
    bool ok = false;
    QString error; // what failed, with the path, when !ok
    int copied = 0;
    int kept = 0; // files made or changed since they were shipped, left as they are
};

SeedingResult seedProgramFolder(const SeedingPaths &paths);
