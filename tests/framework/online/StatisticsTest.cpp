// Usage statistics over injected dates and versions, and the rating prompt's rules and answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/UIAlertView.h"
#include "platform/app/URLOpener.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"
#include "support/TestSupport.h"

namespace {

// Checks the usage statistics and the rating prompt against a date the fixture owns and a version
// set before init. start() stands in for a process restart: it releases the previous statistics
// object and builds a new one that reads whatever the store kept, so counters carry across calls.
// Configuration reaches statistics through configurationDownloaded, which settles the
// first-install type once and sets the required rate counter. The prompt is a UIAlertView recorded
// in a shown list that SetUp and TearDown clear, and answers take effect only once the main-thread
// queue is drained. kDay is one day in the seconds the date source uses.
constexpr double kDay = 86400;

class StatisticsTest : public ::testing::Test {
protected:
    // The services are created here, before any test calls start(), so each new statistics object
    // finds them already in place.
    void SetUp() override {
        GameEngineStorage::Instance();
        GameEngineAnalytics::Instance();
        GameEngineAppConfig::Instance();
        GameEngineDevice::Instance();
        UIAlertView::clearShown();
    }
    void TearDown() override {
        // Draining the queue here keeps tasks queued by one test from running during the next.
        platform::MainThreadQueue::shared().runPending();
        UIAlertView::clearShown();
    }

    // A process start of the given version: the previous statistics go, new ones read the store.
    GameEngineStatistics* start(const std::string& version) {
        // The old object leaves the configuration observers before it is released, so a later
        // configure() cannot notify it.
        if (gameEngineStatistics) {
            gameEngineAppConfig->unRegisterObserver(gameEngineStatistics);
            gameEngineStatistics->release();
        }
        auto* stats = new GameEngineStatistics();
        // The lambda reads the fixture's date on every call, so moving date moves the clock of
        // whichever statistics object is current.
        stats->setDateSource([this] { return date; });
        stats->setCurrentVersion(version);
        // The date source and version are set before init, because the first-start decisions
        // checked below have already happened when start() returns.
        stats->init();
        gameEngineStatistics = stats;
        return stats;
    }
    // Keeps only events in the "Install" category, so other analytics traffic does not change the
    // counts.
    std::vector<GameEngineAnalyticsEvent> installEvents() const {
        std::vector<GameEngineAnalyticsEvent> events;
        for (const auto& e : gameEngineAnalytics->defaultTracker()->sentEvents())
            if (e.category == "Install") events.push_back(e);
        return events;
    }
    void configure(platform::PlistValue config) { gameEngineAppConfig->configurationDownloaded(config); }
    // Builds a dictionary value from name and value pairs, so test configurations can be written
    // inline.
    static platform::PlistValue dict(std::initializer_list<std::pair<const char*, platform::PlistValue>> entries) {
        auto d = platform::PlistValue::makeDict();
        for (const auto& [k, v] : entries) d.set(k, v);
        return d;
    }
    // The last shown alert, answered and delivered.
    static void answerLastAlert(int index) {
        ASSERT_FALSE(UIAlertView::shownAlerts().empty());
        UIAlertView::shownAlerts().back()->answer(index);
        platform::MainThreadQueue::shared().runPending();
    }

    testsupport::RegistryScope registry;
    double date = 1.7e9;
};

TEST_F(StatisticsTest, FirstStartIsUnknownUntilTheConfigurationDecides) {
    testsupport::LogCapture log;
    GameEngineStatistics* stats = start("1.0");
    EXPECT_EQ(stats->appFirstInstallType(), GameEngineStatistics::InstallUnknown);
    // An undecided install is stored as the string "UNKNOWN", a fresh store reports "0.0" as the
    // last version played, and no Install event is sent yet.
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("appFirstInstallType", ""), "UNKNOWN");
    EXPECT_EQ(stats->lastPlayedVersion(), "0.0");
    EXPECT_TRUE(log.contains("GameEngineStatistics: app was installed as UNKNOWN"));
    EXPECT_TRUE(installEvents().empty());

    configure(dict({{"Other", 1}}));  // no "Pricing": paid
    EXPECT_EQ(stats->appFirstInstallType(), GameEngineStatistics::InstallPaid);
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("appFirstInstallType", ""), "PAID");
    EXPECT_TRUE(log.contains("GameEngineStatistics: mark as PAID install"));
    ASSERT_EQ(installEvents().size(), 1u);
    // The decision sends exactly one event: action DeterminePurchase, label Paid.
    EXPECT_EQ(installEvents()[0].action, "DeterminePurchase");
    EXPECT_EQ(installEvents()[0].label, "Paid");

    // Decided once: a later free pricing changes nothing, and the rate counter follows the configuration.
    configure(dict({{"Pricing", dict({{"AppIsFreeOnAppStore", true}})},
                    {"Statistics", dict({{"RequiredRateCounter", 3}})}}));
    EXPECT_EQ(stats->appFirstInstallType(), GameEngineStatistics::InstallPaid);
    EXPECT_EQ(installEvents().size(), 1u);
    EXPECT_EQ(stats->requiredRateCounter(), 3);
}

TEST_F(StatisticsTest, FreePricingMarksAFirstInstallFree) {
    GameEngineStatistics* stats = start("1.0");
    configure(dict({{"Pricing", dict({{"AppIsFreeOnAppStore", true}})}}));
    EXPECT_EQ(stats->appFirstInstallType(), GameEngineStatistics::InstallFree);
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("appFirstInstallType", ""), "FREE");
    ASSERT_EQ(installEvents().size(), 1u);
    EXPECT_EQ(installEvents()[0].label, "Free");
    // The next start reads the decision back without an event.
    stats->updateStatistics();
    EXPECT_EQ(start("1.0")->appFirstInstallType(), GameEngineStatistics::InstallFree);
    EXPECT_EQ(installEvents().size(), 1u);
}

TEST_F(StatisticsTest, AnOlderVersionsRecordWithoutInstallTypeIsPaidAtOnce) {
    // A stored last version "0.9" with no install type is decided as paid inside start(), without
    // waiting for any configuration.
    gameEngineStorage->setValueForKey("StatisticsLastPlayedVersion", std::string("0.9"));
    GameEngineStatistics* stats = start("1.0");
    EXPECT_EQ(stats->appFirstInstallType(), GameEngineStatistics::InstallPaid);
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("appFirstInstallType", ""), "PAID");
    ASSERT_EQ(installEvents().size(), 1u);
    EXPECT_EQ(installEvents()[0].label, "Paid");
    // The last version played still reads "0.9" because no updateStatistics has run yet.
    EXPECT_EQ(stats->lastPlayedVersion(), "0.9");
    // Missing dates become now, and the new version's date is now too.
    EXPECT_DOUBLE_EQ(stats->dateInstall().unixTime(), date);
    EXPECT_DOUBLE_EQ(stats->dateInstallVersion().unixTime(), date);
}

TEST_F(StatisticsTest, ANewVersionResetsItsCountersAtItsFirstActivation) {
    GameEngineStatistics* stats = start("1.0");
    // Three starts of 1.0 make the total of 4 expected after the first start of 1.1.
    for (int i = 0; i < 3; ++i) stats->updateStatistics();
    stats->incSpecialRatingCounter();
    // The answered flags and the reminder date are written straight to the store, so the reset
    // below has something to clear.
    gameEngineStorage->setValueForKey("StatisticsRateDeclined", true);
    gameEngineStorage->setValueForKey("StatisticsRatedAlready", true);
    gameEngineStorage->setValueForKey("StatisticsRatingReminderDate", date);
    const double installed = date;

    // Ten days later 1.1 starts: the install date keeps the first date, while the version's own
    // install date becomes now.
    date += 10 * kDay;
    stats = start("1.1");
    EXPECT_DOUBLE_EQ(stats->dateInstall().unixTime(), installed);
    EXPECT_DOUBLE_EQ(stats->dateInstallVersion().unixTime(), date);
    // The counters are reset at the first activation of the new version, not inside start(): one
    // start for this version, four in all, the special counter at 0, both flags false, the rating
    // date now and the reminder date 0.
    stats->updateStatistics();
    EXPECT_EQ(stats->lastPlayedVersion(), "1.1");
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("StatisticsLastPlayedVersion", ""), "1.1");
    EXPECT_EQ(stats->getGameStartCount(false), 1);
    EXPECT_EQ(stats->getGameStartCount(true), 4);
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("StatisticsRatingSpecialCounter"), 0);
    EXPECT_FALSE(gameEngineStorage->getBoolValueForKey("StatisticsRateDeclined"));
    EXPECT_FALSE(gameEngineStorage->getBoolValueForKey("StatisticsRatedAlready"));
    EXPECT_DOUBLE_EQ(gameEngineStorage->getDoubleValueForKey("StatisticsRatingDate"), date);
    EXPECT_DOUBLE_EQ(gameEngineStorage->getDoubleValueForKey("StatisticsRatingReminderDate"), 0);

    // The same version again counts on.
    stats = start("1.1");
    stats->updateStatistics();
    EXPECT_EQ(stats->getGameStartCount(false), 2);
}

// Reset one key at a time, a store near its limit took the first few and refused the rest: the
// prompt stayed answered for the new version while its counters started over.
TEST_F(StatisticsTest, ANewVersionsCountersStartOverTogetherOrNotAtAll) {
    GameEngineStatistics* stats = start("1.0");
    for (int i = 0; i < 3; ++i) stats->updateStatistics();
    gameEngineStorage->setValueForKey("StatisticsRateDeclined", true);
    gameEngineStorage->setValueForKey("StatisticsRatedAlready", true);
    gameEngineStorage->setValueForKey("StatisticsRatingReminderDate", date);
    // One byte of room: each false is a byte longer than true, the reminder date's 0.0 shorter.
    gameEngineStorage->setValueForKey("notes", std::string());
    // The size is measured with notes empty, so the padding below leaves the encoded file exactly
    // one byte under kMaxFileBytes.
    const size_t used = platform::xmlPlistSize(gameEngineStorage->preferences());
    gameEngineStorage->setValueForKey("notes", std::string(GameEngineStorage::kMaxFileBytes - used - 1, 'n'));

    stats = start("1.1");
    // After the first activation of 1.1, the stored version, both flags, the reminder date and the
    // start count are all expected to be reset together.
    stats->updateStatistics();
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("StatisticsLastPlayedVersion", ""), "1.1");
    EXPECT_FALSE(gameEngineStorage->getBoolValueForKey("StatisticsRateDeclined"));
    EXPECT_FALSE(gameEngineStorage->getBoolValueForKey("StatisticsRatedAlready"));
    EXPECT_DOUBLE_EQ(gameEngineStorage->getDoubleValueForKey("StatisticsRatingReminderDate"), 0);
    EXPECT_EQ(stats->getGameStartCount(false), 1);
}

TEST_F(StatisticsTest, PlayTimeCountsWholeSecondsOncePerActivePeriod) {
    GameEngineStatistics* stats = start("1.0");
    // Nothing is added before the first activation.
    stats->updatePlayTime();  // never active
    EXPECT_EQ(stats->secondsGamePlayed(), 0);
    // The active period starts here, and secondsGamePlayed includes it while it runs: 90.7 seconds
    // read as 90.
    stats->updateStatistics();
    date += 90.7;
    EXPECT_EQ(stats->secondsGamePlayed(), 90);
    stats->applicationWillResignActive();
    stats->applicationWillResignActive();  // no second count
    date += 1000;                          // inactive time is not play time
    EXPECT_EQ(stats->secondsGamePlayed(), 90);
    // Resigning stores the 90 whole seconds under StatisticsPlayTime.
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("StatisticsPlayTime"), 90);

    stats->updateStatistics();
    // Moving the clock back 500 seconds makes the elapsed time negative; the expected value is
    // unchanged, so nothing is added or taken away.
    date -= 500;  // the clock was set back
    EXPECT_EQ(stats->secondsGamePlayed(), 90);
    stats->applicationWillResignActive();
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("StatisticsPlayTime"), 90);
}

TEST_F(StatisticsTest, TheRatingPromptWaitsForStartsOrTheSpecialCounter) {
    GameEngineStatistics* stats = start("1.0");
    for (int i = 0; i < 4; ++i) stats->updateStatistics();
    date += 2 * kDay;
    EXPECT_FALSE(stats->showRatingAlert());  // 4 version starts, counter below the threshold
    // Nine increments leave the special counter at 9, one short of the 10 at which the prompt
    // stops waiting.
    for (int i = 0; i < 9; ++i) stats->incSpecialRatingCounter();
    EXPECT_FALSE(stats->showRatingAlert());
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());

    stats = start("1.0");
    stats->updateStatistics();  // the fifth start
    // date is now 10 seconds after the fixture's first date, so five starts alone do not yet show
    // the prompt.
    date -= 2 * kDay - 10;      // but within the first day of the wait
    EXPECT_FALSE(stats->showRatingAlert());
    stats->incSpecialRatingCounter();  // reaches 10: no waiting
    ASSERT_TRUE(stats->showRatingAlert());
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    UIAlertView* alert = UIAlertView::shownAlerts()[0].get();
    // ratingAlert() keeps the alert that was just shown, and it is the only one in the shown list.
    EXPECT_EQ(stats->ratingAlert(), alert);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "If you like this game please rate it to keep free updates coming. Thanks!");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "No, thanks");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Rate Brondix");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Remind me later");

    // "Remind me later" blocks a whole day.
    answerLastAlert(2);
    // The reminder date stored is the moment of the answer. kDay - 1 seconds later the prompt is
    // still refused, and exactly one day later it shows.
    EXPECT_DOUBLE_EQ(gameEngineStorage->getDoubleValueForKey("StatisticsRatingReminderDate"), date);
    date += kDay - 1;
    EXPECT_FALSE(stats->showRatingAlert());
    date += 1;
    EXPECT_TRUE(stats->showRatingAlert());
}

TEST_F(StatisticsTest, DeclinedOrRatedNeverAsksAgain) {
    std::vector<std::string> opened;
    platform::setURLOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Answer 0 is "No, thanks" and 1 is "Rate Brondix". Each answer gets its own version because,
    // as tested above, a new version clears both flags at its first activation.
    for (int answer : {0, 1}) {
        GameEngineStatistics* stats = start(answer == 0 ? "1.0" : "2.0");  // a new version asks afresh
        stats->updateStatistics();
        for (int i = 0; i < 10; ++i) stats->incSpecialRatingCounter();
        ASSERT_TRUE(stats->showRatingAlert()) << answer;
        answerLastAlert(answer);
        // Each answer sets only its own flag.
        EXPECT_EQ(gameEngineStorage->getBoolValueForKey("StatisticsRateDeclined"), answer == 0);
        EXPECT_EQ(gameEngineStorage->getBoolValueForKey("StatisticsRatedAlready"), answer == 1);
        // Thirty days later the answered prompt is still not shown again.
        date += 30 * kDay;
        EXPECT_FALSE(stats->showRatingAlert()) << answer;
    }
    // The store's review address has its own scheme, which nothing here opens.
    EXPECT_EQ(GameEngineStatistics::ratingURL().rfind("itms-apps://", 0), 0u);
    EXPECT_TRUE(opened.empty());
    // The opener is cleared, so later tests do not record into this test's local vector.
    platform::setURLOpener(nullptr);
}

TEST_F(StatisticsTest, TheVersionIsTheBundlesBuildVersion) {
    EXPECT_EQ(GameEngineStatistics::Instance()->getCurrentVersion(), "1.0");  // the generated Info.plist

    // The resources variable points at a temporary directory, and the version is asked for twice.
    testsupport::TempDir bundle;
    const char* saved = std::getenv("BRONDIX_RESOURCES");
    const std::string savedResources = saved ? saved : "";
    setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);
    testsupport::LogCapture log;
    auto* stats = new GameEngineStatistics();
    EXPECT_EQ(stats->getCurrentVersion(), "1.0");
    EXPECT_EQ(stats->getCurrentVersion(), "1.0");
    stats->release();
    setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
    // Both calls return "1.0" and only one log line is written, naming the temporary directory's
    // Info.plist, so the second call logs nothing.
    ASSERT_EQ(log.lines().size(), 1u);  // once, naming the file
    EXPECT_NE(log.lines()[0].find(bundle.file("Info.plist")), std::string::npos) << log.lines()[0];
}

}  // namespace
