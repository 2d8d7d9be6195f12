#pragma once

// The user this process runs as.
namespace os
{

// Whether it runs as root (real or effective user 0). Never on Windows, where an administrator
// is no such user and Chromium's sandbox works for one.
bool runsAsRoot();

} // namespace os
