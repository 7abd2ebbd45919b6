// Only http and https addresses are handed to the opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/URLOpener.h"

namespace {

TEST(URLOpener, OnlyWebAddressesAreOpened) {
    std::vector<std::string> opened;
    platform::setURLOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.org/brondix", true}, {"http://example.org", true},   {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},        {"https://a b", false},         {"https://x\n--y", false},
        {"-https://example.org", false},       {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::openURL(c.url), c.opens) << c.url;
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/brondix", "http://example.org"}));
    platform::setURLOpener(nullptr);
}

}  // namespace
