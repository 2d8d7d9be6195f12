#pragma once

#include "abi/cef79_api.h"

#include <QString>
#include <string>
#include <utility>
#include <vector>

class QWebEngineProfile;

// The runtime's application: its command-line switches, folders and the one persistent profile
// every browser shares.
struct cef79_app {
    std::vector<std::pair<std::string, std::string>> switches;
    QString folders[5];
    void (*webkitInitialized)(void *) = nullptr;
    void *webkitInitializedSelf = nullptr;
    QWebEngineProfile *profile = nullptr;

    // The profile, made on first use; the shell's extensions are registered by then.
    QWebEngineProfile *ensureProfile();
};

namespace cef79
{
// The process's one application while it exists.
extern cef79_app *globalApp;
} // namespace cef79
