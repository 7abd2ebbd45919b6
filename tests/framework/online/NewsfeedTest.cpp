// The news feed: building feeds from the configuration, fetching their images, choosing and
// showing one over the mediation's layer, touches and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScheduler.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"
#include "support/GLTestContext.h"
#include "support/HttpTestServer.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

using platform::PlistValue;

namespace {

PlistValue dict(std::initializer_list<std::pair<const char*, PlistValue>> entries) {
    PlistValue d = PlistValue::makeDict();
    for (const auto& [k, v] : entries) d.set(k, v);
    return d;
}

PlistValue array(std::initializer_list<PlistValue> items) {
    PlistValue a = PlistValue::makeArray();
    for (const auto& i : items) a.push(i);
    return a;
}

PlistValue action(const char* link, const char* area, bool close, const char* touchURL = "") {
    return dict({{"Link", PlistValue(link)}, {"TouchArea", PlistValue(area)}, {"CloseOnClick", PlistValue(close)},
                 {"TouchURL", PlistValue(touchURL)}});
}

class NewsfeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testsupport::ensureGLContext(), nullptr);
        GameEngineStorage::Instance();
        GameEngineAppConfig::Instance();
        GameEngineStatistics::Instance()->setCurrentVersion("1.5");
        GameEngineDevice::Instance();
        GameEngineAnalytics::Instance();
        GameEngineAds::Instance();
        GameEngineInterstitial::Instance();
        feed = GameEngineInterstitialNewsfeed::Instance();
        feed->setDateSource([this] { return clock; });
        layer = QNLayer::node();
    }
    ~NewsfeedTest() override { platform::MainThreadQueue::shared().runPending(); }

    // The delays are read only along with a feed list.
    void configure(PlistValue newsfeed) {
        if (!newsfeed["Feeds"].isArray()) newsfeed.set("Feeds", PlistValue::makeArray());
        auto interstitial = dict({{"Configuration", dict({{"Newsfeed", newsfeed}})}});
        gameEngineAppConfig->configurationDownloaded(dict({{"Interstitial", interstitial}}));
        platform::MainThreadQueue::shared().runPending();
    }
    void waitForImages() {
        platform::IOPump::shared().pumpUntil(
            [this] {
                platform::MainThreadQueue::shared().runPending();
                return !feed->isDownloading();
            },
            20);
    }
    // Offers the placement's layer, as the mediation does when it picks the feed.
    void offer() {
        gameEngineInterstitial->show(layer.get(), "menu", 7);
        feed->setSelected(true);
    }
    // A new timer starts counting at its first tick: the zero step starts the ones scheduled since.
    void tick(float dt) {
        QNDirector::sharedDirector()->scheduler()->update(0);
        QNDirector::sharedDirector()->scheduler()->update(dt);
    }
    GameEngineInterstitialNewsfeedFeed* addFeed(const std::string& name, bool withImage = true) {
        auto f = autoreleased(new GameEngineInterstitialNewsfeedFeed());
        f->name = name;
        if (withImage) {
            const std::string path = platform::documentsPath() + "/" + name + ".png";
            testsupport::writeSolidPng(path, 8, 4, 255, 0, 0, 255);
            f->image = QNSprite::spriteWithFile(path);
        }
        auto a = autoreleased(new GameEngineInterstitialNewsfeedFeedAction());
        a->touchArea = CGRectMake(0, 0, 100, 100);
        a->closeOnClick = true;
        f->actions.push_back(a);
        feed->feeds().push_back(f);
        return f;
    }

    testsupport::RegistryScope registry;
    testsupport::LogCapture log;
    double clock = 1.0e9;
    GameEngineInterstitialNewsfeed* feed = nullptr;
    Ref<QNLayer> layer;
};

TEST_F(NewsfeedTest, WalkSkipsFailedFeedsAndForcedWins) {
    addFeed("a");
    addFeed("b")->hasFailed = true;
    addFeed("c");
    feed->setNextFeedIndex(1);
    ASSERT_NE(feed->getSuitableFeed(), nullptr);
    EXPECT_EQ(feed->getSuitableFeed()->name, "c");
    feed->setNextFeedIndex(3);  // past the end: from the start
    EXPECT_EQ(feed->getSuitableFeed()->name, "a");

    // No image or no action: never suitable.
    feed->feeds()[0]->actions.clear();
    feed->feeds()[2]->image = nullptr;
    EXPECT_EQ(feed->getSuitableFeed(), nullptr);

    GameEngineInterstitialNewsfeedFeed* forced = addFeed("forced");
    forced->isForced = true;
    EXPECT_EQ(feed->getForcedFeed(), nullptr) << "a forced feed needs an application key";
    forced->applicationKey = "promoted";
    feed->setNextFeedIndex(0);
    EXPECT_EQ(feed->getSuitableFeed(), forced);
}

TEST_F(NewsfeedTest, ShowsAtTheIntervalStoresTheIndexAndClosing) {
    configure(dict({{"ShowDelayInSeconds", PlistValue(60)}}));
    addFeed("a");
    addFeed("b")->hasFailed = true;
    addFeed("c");
    feed->setNextFeedIndex(1);
    offer();
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_EQ(feed->newsFeedLayer()->feed()->name, "c");
    EXPECT_EQ(feed->nextFeedIndex(), 3);
    EXPECT_EQ(feed->newsFeedLayer()->parent(), layer.get());
    EXPECT_EQ(feed->newsFeedLayer()->zOrder(), 7);
    EXPECT_TRUE(feed->newsFeedLayer()->visible());
    EXPECT_TRUE(gameEngineAds->forceHide());

    clock += 5;
    feed->hide();
    EXPECT_EQ(feed->newsFeedLayer(), nullptr);
    EXPECT_TRUE(!layer->children() || layer->children()->count() == 0);
    EXPECT_FALSE(gameEngineAds->forceHide());
    Ref<GameEngineStorage> stored = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    stored->initWithFile("newsfeed.plist");
    EXPECT_EQ(stored->getIntValueForKey("GameEngineNewsFeedNextNewsIndex"), 3);
    ASSERT_TRUE(stored->getDateValueForKey("GameEngineNewsFeedDateLastShown"));
    EXPECT_EQ(stored->getDateValueForKey("GameEngineNewsFeedDateLastShown")->unixTime(), clock);

    // Within the interval nothing shows; after it the walk starts over at 0.
    clock += 30;
    tick(0.2f);
    EXPECT_EQ(feed->newsFeedLayer(), nullptr);
    clock += 31;
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_EQ(feed->newsFeedLayer()->feed()->name, "a");
}

TEST_F(NewsfeedTest, AZeroShowDelayNeverShows) {
    configure(dict({{"ShowDelayInSeconds", PlistValue(0)}}));
    addFeed("a");
    offer();
    tick(0.2f);
    EXPECT_EQ(feed->newsFeedLayer(), nullptr);
}

TEST_F(NewsfeedTest, DelayedRevealAndTouchUnlockNeverReachALaterLayer) {
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)},
                    {"PopupDelayMilliSeconds", PlistValue(500)},
                    {"FirstClickDelayMilliSeconds", PlistValue(500)}}));
    addFeed("a");
    offer();
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_FALSE(feed->newsFeedLayer()->visible());
    EXPECT_FALSE(feed->newsFeedLayer()->qnDown(CGPointMake(10, 10))) << "an early touch reaches the game";
    tick(0.6f);
    EXPECT_TRUE(feed->newsFeedLayer()->visible());
    EXPECT_FALSE(feed->newsFeedLayer()->touchAllowed());
    feed->hide();  // before the unlock
    clock += 2;
    tick(0.1f);  // shows a new layer, invisible for 0.5 s
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    tick(0.45f);
    EXPECT_FALSE(feed->newsFeedLayer()->visible());
    EXPECT_FALSE(feed->newsFeedLayer()->touchAllowed());
}

TEST_F(NewsfeedTest, TouchActions) {
    testsupport::HttpTestServer server;
    server.set("/t", {});
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)}}));
    GameEngineInterstitialNewsfeedFeed* f = addFeed("a");
    f->actions.clear();
    auto silent = autoreleased(new GameEngineInterstitialNewsfeedFeedAction());
    silent->link = "SILENT";
    silent->touchArea = CGRectMake(0, 0, 50, 50);
    silent->touchURL = server.url("/t");
    f->actions.push_back(silent);
    offer();
    tick(0.2f);
    GameEngineNewsFeedLayer* news = feed->newsFeedLayer();
    ASSERT_NE(news, nullptr);
    EXPECT_TRUE(news->qnDown(CGPointMake(200, 200))) << "a miss is swallowed";
    EXPECT_TRUE(news->qnDown(CGPointMake(10, 10)));
    platform::IOPump::shared().pumpUntil([&] { return !server.requests().empty(); }, 20);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/t"});
    EXPECT_EQ(feed->newsFeedLayer(), news) << "no close without CloseOnClick";
    for (const auto& e : gameEngineAnalytics->defaultTracker()->sentEvents()) EXPECT_NE(e.action, "Click");
}

TEST_F(NewsfeedTest, UnsafeNamesAndAddressesAreDropped) {
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)},
                    {"Feeds", array({dict({{"Name", PlistValue("x")},
                                           {"Image", PlistValue("file:///etc/passwd")},
                                           {"ImageFileName", PlistValue("gamedata.plist")},
                                           {"Actions", array({action("noop", "{{0,0},{960,640}}", true,
                                                                     "ftp://host/t")})}})})}}));
    ASSERT_EQ(feed->feeds().size(), 1u);
    EXPECT_EQ(feed->feeds()[0]->imageLink, "");
    EXPECT_EQ(feed->feeds()[0]->imageName, "");
    EXPECT_EQ(feed->feeds()[0]->actions[0]->touchURL, "");
    EXPECT_EQ(feed->feeds()[0]->actions[0]->touchArea.size.width, 480);
    for (const char* bad : {"../a.png", "a/b.png", ".png", "a.gif", "a.png\n"})
        EXPECT_FALSE(GameEngineInterstitialNewsfeed::isImageFileName(bad)) << bad;
    EXPECT_TRUE(GameEngineInterstitialNewsfeed::isImageFileName("promo.jpeg"));
}

TEST_F(NewsfeedTest, EndToEndOverHttpAndCachedImagesAreReused) {
    testsupport::HttpTestServer server;
    testsupport::PngFixture png;
    png.width = 16;
    png.height = 8;
    png.samples.assign(16 * 8 * 4, 200);
    testsupport::HttpTestServer::Reply reply;
    reply.body = testsupport::pngBytes(png);
    server.set("/promo.png", reply);
    const PlistValue config =
        dict({{"ShowDelayInSeconds", PlistValue(1)},
              {"Feeds", array({dict({{"Name", PlistValue("promo")},
                                     {"Image", PlistValue(server.url("/promo.png"))},
                                     {"ImageFileName", PlistValue("promo.png")},
                                     {"Actions", array({action("noop", "{{0,0},{960,640}}", true)})}})})}});
    configure(config);
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    ASSERT_TRUE(feed->feeds()[0]->image) << "image not loaded";
    EXPECT_TRUE(platform::fileExists(platform::documentsPath() + "/promo.png"));
    offer();
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_TRUE(feed->newsFeedLayer()->qnDown(CGPointMake(10, 10)));
    EXPECT_EQ(feed->newsFeedLayer(), nullptr) << "closed on click";

    // A rebuilt list takes the stored file without asking the server.
    const size_t requests = server.requests().size();
    feed->setSelected(false);
    clock += 8000;
    tick(5.1f);
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    EXPECT_TRUE(feed->feeds()[0]->image);
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(log.contains("Use cached feed image for 'promo'"));
}

}  // namespace
