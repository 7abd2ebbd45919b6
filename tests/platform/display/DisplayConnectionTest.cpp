// Xlib meeting the display's end inside a call into the window system's libraries does not return
// into them: the call is left where it was, and nothing runs on the display after it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/display/DisplayConnection.h"

namespace {

using platform::DisplayConnection;

TEST(DisplayConnection, ACallThatMeetsTheEndIsLeftAndNoneRunsAfter) {
    int before = 0, after = 0, later = 0;
    EXPECT_TRUE(DisplayConnection::run([&] { ++before; }));
    EXPECT_FALSE(DisplayConnection::run([&] {
        ++before;
        DisplayConnection::meetTheEnd();  // as Xlib's I/O error handler is called from inside SDL
        ++after;
    }));
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 0) << "the call went on after the end";
    EXPECT_TRUE(DisplayConnection::knownLost());
    EXPECT_TRUE(DisplayConnection::lost());
    EXPECT_FALSE(DisplayConnection::run([&] { ++later; }));
    EXPECT_EQ(later, 0) << "a call ran on a display known lost";
    DisplayConnection::forget();
    EXPECT_TRUE(DisplayConnection::run([&] { ++later; }));
    EXPECT_EQ(later, 1);
}

// Outside any call (nothing calls Xlib there) the end is only noted.
TEST(DisplayConnection, TheEndMetOutsideACallIsNoted) {
    DisplayConnection::meetTheEnd();
    EXPECT_TRUE(DisplayConnection::lost());
    DisplayConnection::forget();
    EXPECT_FALSE(DisplayConnection::lost());
}

// A server that hangs up is lost; what it has not read is what it was sent and did not take.
TEST(DisplayConnection, AHungUpSocketIsLostAndUnreadOutputIsCounted) {
    int connection[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
    EXPECT_EQ(DisplayConnection::unreadOutput(), -1) << "no display watched";
    DisplayConnection::watchSocket(connection[0]);
    EXPECT_EQ(DisplayConnection::unreadOutput(), 0);
    ASSERT_EQ(write(connection[0], "request", 7), 7);
    EXPECT_GT(DisplayConnection::unreadOutput(), 0);
    char taken[7];
    ASSERT_EQ(read(connection[1], taken, sizeof taken), 7);
    EXPECT_EQ(DisplayConnection::unreadOutput(), 0);
    EXPECT_FALSE(DisplayConnection::lost());
    close(connection[1]);
    EXPECT_TRUE(DisplayConnection::lost());
    DisplayConnection::forget();
    close(connection[0]);
}

}  // namespace
