// Only http and https addresses are handed to the opener; the desktop's opener starts xdg-open and
// goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/app/URLOpener.h"
#include "platform/net/IOPump.h"
#include "support/TestSupport.h"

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

// No child program holds the game: some xdg-open return only when the browser they started does.
// The address is handed to xdg-open and the caller goes on; the child is reaped by the loop's turns
// without waiting, and what went wrong (it could not start, it failed) is told in one line.
TEST(URLOpener, XdgOpenIsStartedAndNotWaitedFor) {
    const std::string url = "https://example.org/brondix";
    struct Case {
        const char* what;
        int status;  // -1: there is no xdg-open
    } cases[] = {{"it opens the address", 0}, {"it fails", 3}, {"there is none", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir bin;
        // A stand-in that ends once the test lets it go (or after five seconds), noting the address.
        if (c.status >= 0) {
            testsupport::writeFile(bin.file("xdg-open"),
                                   "#!/bin/sh\ni=0\nwhile [ ! -e '" + bin.file("go") + "' ] && [ $i -lt 500 ]; do sleep 0.01; "
                                   "i=$((i+1)); done\necho \"$1\" > '" + bin.file("opened") + "'\nexit " +
                                       std::to_string(c.status) + "\n");
            chmod(bin.file("xdg-open").c_str(), 0755);
        }
        testsupport::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
        testsupport::LogCapture log;
        EXPECT_EQ(platform::openURL(url), c.status >= 0);
        if (c.status < 0) {
            EXPECT_EQ(log.count("xdg-open"), 1);
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(bin.file("opened"))) << "the caller waited for xdg-open";
        EXPECT_EQ(log.lines().size(), 0u);
        testsupport::writeFile(bin.file("go"), "");
        // Reaped by the pump's turns: then this process has no child left, not even a zombie.
        auto noChild = [] {
            siginfo_t info{};
            return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
        };
        EXPECT_TRUE(platform::IOPump::shared().pumpUntil(noChild, 30));
        EXPECT_EQ(testsupport::readFile(bin.file("opened")), url + "\n");
        EXPECT_EQ(log.count("xdg-open"), c.status == 0 ? 0 : 1);
        if (c.status) {
            EXPECT_EQ(log.count("status 3"), 1) << ::testing::PrintToString(log.lines());
        }
    }
}

// The child gets nothing of the game's but its three standard streams: not the descriptors the game
// opened without marking them close-on-exec, as libraries do (libcurl's connections and its wake-up
// pair), nor a duplicate of the output.
TEST(URLOpener, XdgOpenInheritsOnlyTheStandardStreams) {
    testsupport::TempDir bin;
    const std::string standIn = bin.file("xdg-open");
    // What the stand-in's shell holds at its start is what it inherited, and its own script. (Its
    // output is moved for good first: a redirection of one command would keep a copy of the old one
    // while the command runs, and the last command would run in the shell's own process.)
    testsupport::writeFile(standIn, "#!/bin/sh\nexec > '" + bin.file("fds") + "'\nls -l /proc/$$/fd\nexit 0\n");
    chmod(standIn.c_str(), 0755);
    testsupport::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
    int unmarked[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, unmarked), 0);
    const int output = dup(1);
    ASSERT_TRUE(platform::openURL("https://example.org/brondix"));
    close(unmarked[0]);
    close(unmarked[1]);
    close(output);
    auto noChild = [] {
        siginfo_t info{};
        return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    };
    ASSERT_TRUE(platform::IOPump::shared().pumpUntil(noChild, 30));
    std::istringstream listing(testsupport::readFile(bin.file("fds")));
    std::vector<std::string> inherited;
    for (std::string line; std::getline(listing, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const size_t name = line.rfind(' ', arrow - 1) + 1;
        const int fd = std::stoi(line.substr(name, arrow - name));
        const std::string target = line.substr(arrow + 4);
        if (fd > 2 && target != standIn) inherited.push_back(std::to_string(fd) + " -> " + target);
    }
    EXPECT_EQ(inherited, std::vector<std::string>{});
}

}  // namespace
