#pragma once

#include <QString>

// One kept entry of the update list, as its row shows it.
struct Tlistdata {
    QString id; // never filled
    QString nob;
    QString filename;
    QString tofilename;
    QString size;
    QString size1;
    QString uptime;
    QString sha256; // lower-case hex digest the downloaded body must match; empty: not checked
};
