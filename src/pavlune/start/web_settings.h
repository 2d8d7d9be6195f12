#pragma once

#include <QStringList>

// What a deployment sets for the web application, in the shell's settings file (the one that
// keeps the receipt printer settings), group [web].

// TrustedOrigins: origins the deployment trusts beside weburl's own, comma-separated; none when
// the key is missing.
QStringList trustedOriginsSetting();
