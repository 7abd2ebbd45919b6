#pragma once
// Opening an address in the desktop's browser: http and https only, started as
// `xdg-open <url>` without a shell; anything else answers NO. Nothing waits for xdg-open: it is reaped
// by the I/O pump's turn that sees it end, and a failure is told in one line. Tests install a
// recording opener.
#include <functional>
#include <string>

namespace platform {

using URLOpener = std::function<bool(const std::string& url)>;

// What the application answers to "open this address": YES once it is handed over.
bool openURL(const std::string& url);
// nullptr puts the desktop opener back.
void setURLOpener(URLOpener opener);
// An http or https address without control characters or spaces.
bool isOpenableURL(const std::string& url);

}  // namespace platform
