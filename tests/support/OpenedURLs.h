#pragma once
// Records what would be opened instead of opening it; puts the desktop opener back afterwards.
#include <string>
#include <vector>

#include "platform/app/URLOpener.h"

namespace testsupport {

struct OpenedURLs {
    OpenedURLs() {
        platform::setURLOpener([this](const std::string& url) {
            urls.push_back(url);
            return true;
        });
    }
    ~OpenedURLs() { platform::setURLOpener(nullptr); }
    OpenedURLs(const OpenedURLs&) = delete;
    OpenedURLs& operator=(const OpenedURLs&) = delete;
    std::vector<std::string> urls;
};

}  // namespace testsupport
