#include <gtest/gtest.h>

#include <vector>

#include "platform/display/DisplayLink.h"
#include "platform/display/SeedTime.h"
#include "platform/foundation/Clock.h"

namespace {

using platform::DisplayLink;
using platform::DisplayLinkDriver;

TEST(DisplayLink, ManualDriverDeliversInjectedTimestampsAtTheFrameInterval) {
    DisplayLinkDriver driver;
    std::vector<double> got;
    auto link = Ref<DisplayLink>::adopt(new DisplayLink([&](double t) { got.push_back(t); }));
    EXPECT_EQ(link->timestamp(), 0.0);
    link->addToRunLoop(driver);
    driver.refresh(1.0);
    driver.refresh(1.5);
    EXPECT_EQ(got, (std::vector<double>{1.0, 1.5}));
    EXPECT_EQ(link->timestamp(), 1.5);

    // Every third refresh from the next firing on.
    link->setFrameInterval(3);
    link->setFrameInterval(0);  // ignored
    got.clear();
    for (int i = 1; i <= 7; ++i) driver.refresh(2.0 + i);
    EXPECT_EQ(got, (std::vector<double>{3.0, 6.0, 9.0}));

    link->setPaused(true);
    EXPECT_EQ(driver.refresh(20.0), 0);
    link->invalidate();
    EXPECT_EQ(driver.linkCount(), 0u);
    EXPECT_FALSE(link->isValid());
    link->setPaused(false);
    EXPECT_EQ(driver.refresh(21.0), 0);
    link->addToRunLoop(driver);  // an invalidated link stays dead
    EXPECT_EQ(driver.linkCount(), 0u);
}

TEST(DisplayLink, CallbacksMayRestartTheirLinkDuringARefresh) {
    // What restarting the animation does from inside a frame: drop the running link, add a new one.
    DisplayLinkDriver driver;
    std::vector<std::string> log;
    Ref<DisplayLink> current;
    std::function<void(double)> frame = [&](double t) {
        log.push_back("frame " + std::to_string(static_cast<int>(t)));
        if (t == 2.0) {
            current->invalidate();
            current = Ref<DisplayLink>::adopt(new DisplayLink(frame));  // frees the old one
            current->addToRunLoop(driver);
        }
    };
    current = Ref<DisplayLink>::adopt(new DisplayLink(frame));
    current->addToRunLoop(driver);
    for (int i = 1; i <= 4; ++i) driver.refresh(i);
    // The new link does not fire in the refresh that made it.
    EXPECT_EQ(log, (std::vector<std::string>{"frame 1", "frame 2", "frame 3", "frame 4"}));
    EXPECT_EQ(driver.linkCount(), 1u);
}

TEST(DisplayLink, RealTimePacerKeepsToTheSixtyHertzGrid) {
    platform::ManualClock clock(10.0);
    platform::RealTimePacer pacer(clock, [&](double s) { clock.advance(s); });
    const double p = 1.0 / 60.0;
    EXPECT_DOUBLE_EQ(pacer.nextRefresh(), 10.0 + p);
    EXPECT_DOUBLE_EQ(pacer.nextRefresh(), 10.0 + 2 * p);  // exactly on a grid point: the next one
    clock.advance(0.04);                                   // a slow frame misses two refreshes
    EXPECT_DOUBLE_EQ(pacer.nextRefresh(), 10.0 + 5 * p);
    EXPECT_DOUBLE_EQ(clock.now(), 10.0 + 5 * p);

    platform::NominalPacer nominal;
    EXPECT_DOUBLE_EQ(nominal.nextRefresh(), p);  // never 0, which means "no frame yet" to callers
    EXPECT_DOUBLE_EQ(nominal.nextRefresh(), 2 * p);
}

// Headless (as the tests run), the time a match seeds from is counted in frames stepped: a second
// of them moves it by one, so two matches of one run differ, and it starts from a fixed date.
TEST(DisplayLink, HeadlessSeedTimeMovesWithTheFramesStepped) {
    DisplayLinkDriver& driver = DisplayLinkDriver::main();
    while (driver.refreshCount() % 60 != 0) driver.refresh(double(driver.refreshCount() + 1) / 60);
    const long long start = platform::seedTime();
    EXPECT_EQ(start, platform::kHeadlessSeedEpoch + static_cast<long long>(driver.refreshCount() / 60));
    for (int i = 0; i < 59; ++i) driver.refresh(double(driver.refreshCount() + 1) / 60);
    EXPECT_EQ(platform::seedTime(), start);
    driver.refresh(double(driver.refreshCount() + 1) / 60);
    EXPECT_EQ(platform::seedTime(), start + 1);
}

}  // namespace
