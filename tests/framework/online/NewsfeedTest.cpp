// The news feed: building feeds from the configuration, fetching their images, choosing and
// showing one over the mediation's layer, touches and closing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/base/QNScheduler.h"
#include "engine/gl/QNGLView.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/OutsidePictureProbe.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/app/RegistryScope.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAffiliate.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/URLOpener.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "platform/net/IOPump.h"
#include "support/GLTestContext.h"
#include "support/HeldFileLooks.h"
#include "support/HttpTestServer.h"
#include "support/ImageFixtures.h"
#include "support/OpenedURLs.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

using platform::PlistValue;
using testsupport::HttpTestServer;
using testsupport::OpenedURLs;
using testsupport::dict;
using testsupport::array;

namespace {

PlistValue action(const char* link, const char* area, bool close, const char* touchURL = "") {
    return dict({{"Link", PlistValue(link)}, {"TouchArea", PlistValue(area)}, {"CloseOnClick", PlistValue(close)},
                 {"TouchURL", PlistValue(touchURL)}});
}

// A picture of one colour, made in memory (a file of the documents folder would come from outside).
QNSprite* solidSprite(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    auto image = Ref<CGImage>::adopt(CGImage::create(width, height, kCGImageAlphaPremultipliedLast, true, pixels));
    return QNSprite::spriteWithTexture(QNTextureCache::sharedTextureCache()->addCGImage(image.get(), ""));
}

std::string pngOf(int width, int height) {
    testsupport::PngFixture png;
    png.width = width;
    png.height = height;
    png.samples.assign(size_t(width) * height * 4, 200);
    return testsupport::pngBytes(png);
}

// One feed of one picture, closed by a touch anywhere.
PlistValue oneFeed(const std::string& name, const std::string& image, const std::string& file) {
    return dict({{"Name", PlistValue(name)},
                 {"Image", PlistValue(image)},
                 {"ImageFileName", PlistValue(file)},
                 {"Actions", array({action("noop", "{{0,0},{960,640}}", true)})}});
}

class NewsfeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testsupport::ensureGLContext(), nullptr);
        startServices();
    }
    // What the program makes at its start, for the feed; again after a restart.
    void startServices() {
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
        if (withImage) f->image = solidSprite(8, 4, 255, 0, 0);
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
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), 0u) << "a miss requested something";
    EXPECT_TRUE(news->qnDown(CGPointMake(10, 10)));
    // The touch address's request is the test's own transfer: it has ended before anything is counted.
    ASSERT_EQ(platform::IOPump::shared().activeTransfers(), 1u);
    ASSERT_TRUE(
        platform::IOPump::shared().pumpUntil([] { return platform::IOPump::shared().activeTransfers() == 0; }, 20));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/t"});
    EXPECT_EQ(feed->newsFeedLayer(), news) << "no close without CloseOnClick";
    for (const auto& e : gameEngineAnalytics->defaultTracker()->sentEvents()) EXPECT_NE(e.action, "Click");
}

TEST_F(NewsfeedTest, UnsafeNamesAndAddressesAreDropped) {
    // An address longer than 2 kB is refused whole: cut, it would be another one.
    const std::string tooLong = "http://127.0.0.1/" + std::string(2048 - 16, 'a');
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)},
                    {"Feeds", array({dict({{"Name", PlistValue("x")},
                                           {"Image", PlistValue("file:///etc/passwd")},
                                           {"ImageFileName", PlistValue("gamedata.plist")},
                                           {"Actions", array({action("noop", "{{0,0},{960,640}}", true,
                                                                     "ftp://host/t")})}}),
                                     dict({{"Name", PlistValue("y")},
                                           {"Image", PlistValue(tooLong)},
                                           {"ImageFileName", PlistValue("y.png")},
                                           {"Actions", array({action(tooLong.c_str(), "{{0,0},{960,640}}", true,
                                                                     tooLong.c_str())})}})})}}));
    ASSERT_EQ(feed->feeds().size(), 2u);
    EXPECT_EQ(feed->feeds()[0]->imageLink, "");
    EXPECT_EQ(feed->feeds()[0]->imageName, "");
    EXPECT_EQ(feed->feeds()[0]->actions[0]->touchURL, "");
    EXPECT_EQ(feed->feeds()[0]->actions[0]->touchArea.size.width, 480);
    EXPECT_EQ(feed->feeds()[1]->imageLink, "");
    EXPECT_EQ(feed->feeds()[1]->actions[0]->link, "");
    EXPECT_EQ(feed->feeds()[1]->actions[0]->touchURL, "");
    for (const char* line : {"ignored image address of feed 'y' (http/https, at most 2048 bytes)",
                             "ignored touch address of feed 'y' (http/https, at most 2048 bytes)",
                             "ignored link of feed 'y' (at most 2048 bytes)"})
        EXPECT_EQ(log.count(line), 1) << line;
    // A name whose transfer's temporary ("<name>.partXXXXXX") the file system cannot take is refused too.
    for (const std::string& bad : {std::string("../a.png"), std::string("a/b.png"), std::string(".png"),
                                   std::string("a.gif"), std::string("a.png\n"), std::string(252, 'a') + ".png",
                                   std::string(246, 'a') + ".png", std::string(241, 'a') + ".png"})
        EXPECT_FALSE(GameEngineInterstitialNewsfeed::isImageFileName(bad)) << bad.size() << " " << bad.substr(0, 40);
    EXPECT_TRUE(GameEngineInterstitialNewsfeed::isImageFileName("promo.jpeg"));
    EXPECT_TRUE(GameEngineInterstitialNewsfeed::isImageFileName(std::string(240, 'a') + ".png")) << "244 bytes";
}

// A list names one long text at every feed for a byte each: the lines quote it short.
TEST_F(NewsfeedTest, LongTextsAreQuotedShortInItsLines) {
    const std::string longText(100000, 'x');
    PlistValue feeds = PlistValue::makeArray();
    for (int i = 0; i < 64; ++i)
        feeds.push(dict({{"Name", PlistValue(longText)},
                         {"ImageFileName", PlistValue(longText)},
                         {"Image", PlistValue(longText)},
                         {"Enabled", PlistValue(i % 2 == 0)},
                         {"Actions", array({action("noop", "{{0,0},{960,640}}", true, longText.c_str())})}}));
    log.clear();
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)}, {"Feeds", feeds}}));
    ASSERT_EQ(feed->feeds().size(), 32u);
    // Each line on single feeds once a configuration, as it reads them and as it walks them: one
    // text named at every feed costs its lines once.
    size_t feedLines = 0;
    for (const std::string& line : log.lines())
        feedLines += line.rfind("GameEngineInterstitialNewsfeed: ", 0) == 0 && line.find(" '") != std::string::npos;
    EXPECT_LE(feedLines, 6u);
    for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 1000u) << line.substr(0, 80);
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
    EXPECT_TRUE(platform::fileExists(GameEngineDownloadedPictures::pathOf("promo.png")));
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
    // Said once a configuration: a rebuild of the same one is quiet, the next configuration says it.
    EXPECT_FALSE(log.contains("Use cached feed image for 'promo'"));
    PlistValue changed = config;
    changed.set("PopupDelayMilliSeconds", PlistValue(0));
    configure(changed);
    clock += 8000;
    tick(5.1f);
    waitForImages();
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(log.contains("Use cached feed image for 'promo'"));
}

// A feed's picture, from an earlier start or downloaded now, is decoded on the texture cache's
// loading thread, never on the director's: until it is there the feed counts as still fetching and is
// not shown; once the director's queue has it, the feed shows it, whatever the others' transfers do.
TEST_F(NewsfeedTest, PicturesAreDecodedOffTheMainThreadAndShownOnceThere) {
    testsupport::HttpTestServer server;
    const std::string png = pngOf(16, 8);
    server.set("/promo.png", {200, png, {}, false});
    // From an earlier start: in the store's folder, and on its list.
    server.set("/cached.png", {200, png, {}, false});
    GameEngineDownloadedPictures::shared().download(server.url("/cached.png"), "cached.png", nullptr);
    ASSERT_TRUE(platform::IOPump::shared().pumpUntil(
        [&] {
            GameEngineDownloadedPictures::shared().waitUntilIdle();
            platform::MainThreadQueue::shared().runPending();
            return GameEngineDownloadedPictures::shared().holds("cached.png", server.url("/cached.png"));
        },
        20));
    testsupport::RecordingDecoder decoder(true);
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)},
                    {"Feeds", array({oneFeed("cached", server.url("/cached.png"), "cached.png"),
                                     oneFeed("fetched", server.url("/promo.png"), "fetched.png")})}}));
    ASSERT_EQ(feed->feeds().size(), 2u);
    GameEngineInterstitialNewsfeedFeed* cached = feed->feeds()[0].get();
    GameEngineInterstitialNewsfeedFeed* fetched = feed->feeds()[1].get();
    auto decodesReach = [&](size_t n) {
        return platform::IOPump::shared().pumpUntil(
            [&] {
                platform::MainThreadQueue::shared().runPending();
                return decoder.decodes() >= n;
            },
            20);
    };
    offer();
    // The stored picture decodes; then the other downloads and decodes. Neither is there before its
    // decode is let through; the stored one shows while the other is on its way.
    ASSERT_TRUE(decodesReach(1)) << "the stored picture was not decoded on the loading thread";
    tick(0.2f);
    EXPECT_FALSE(cached->image);
    EXPECT_TRUE(feed->isDownloading());
    EXPECT_EQ(feed->newsFeedLayer(), nullptr);
    decoder.allowOne();
    ASSERT_TRUE(decodesReach(2)) << "the downloaded picture was not decoded on the loading thread";
    tick(0.2f);
    EXPECT_TRUE(cached->image);
    EXPECT_FALSE(fetched->image);
    EXPECT_TRUE(fetched->isDownloading);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_EQ(feed->newsFeedLayer()->feed(), cached);
    decoder.allowOne();
    waitForImages();
    // Decoded, and kept: it is the next to show.
    EXPECT_TRUE(fetched->imageOnDisk);
    EXPECT_TRUE(fetched->image);
    EXPECT_TRUE(cached->image);
    EXPECT_EQ(decoder.decodes(), 2u);
    EXPECT_EQ(decoder.decodesOnTheMainThread(), 0u);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/cached.png", "/promo.png"}));
    EXPECT_TRUE(log.contains("GameEngineInterstitialNewsfeed: Use cached feed image for 'cached'"));
    EXPECT_TRUE(log.contains("GameEngineInterstitialNewsfeed: Got image 'fetched.png' for feed 'fetched'"));
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_EQ(feed->newsFeedLayer()->feed(), cached);
    decoder.release();
    EXPECT_TRUE(testsupport::runQueueUntil([&] { return !fetched->isDecoding; }));
    EXPECT_TRUE(fetched->image);
}

// A "downloads" folder the game did not make is the player's: a file there under a feed's picture
// name is neither read nor shown, and nothing is fetched into the folder.
TEST_F(NewsfeedTest, APlayersFolderUnderTheStoresNameIsNeverRead) {
    testsupport::HttpTestServer server;
    server.set("/promo.png", {200, pngOf(16, 8), {}, false});
    const std::string folder = platform::documentsPath() + "/" + GameEngineDownloadedPictures::kFolderName;
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    testsupport::writeFile(folder + "/promo.png", pngOf(16, 8));
    testsupport::RecordingDecoder decoder;
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)},
                    {"Feeds", array({oneFeed("promo", server.url("/promo.png"), "promo.png")})}}));
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    EXPECT_TRUE(feed->feeds()[0]->hasFailed);
    EXPECT_EQ(decoder.decodes(), 0u);
    EXPECT_TRUE(server.requests().empty());
    offer();
    tick(0.2f);
    EXPECT_EQ(feed->newsFeedLayer(), nullptr);
    EXPECT_EQ(testsupport::readFile(folder + "/promo.png"), pngOf(16, 8));
}

// A refused picture is remembered: at the next start (a new texture cache and provider on the same
// documents folder) it is neither decoded nor fetched again while the configuration names the same
// address; once it names another, that one is fetched.
TEST_F(NewsfeedTest, ARefusedPictureIsNeitherDecodedNorFetchedAgainUntilAnotherIsNamed) {
    testsupport::HttpTestServer server;
    server.set("/promo.png", {200, testsupport::tiffBytes(4, 4, 1, std::vector<uint8_t>(16, 9)), {}, false});
    server.set("/other.png", {200, pngOf(16, 8), {}, false});
    auto config = [&](const char* address) {
        return dict({{"ShowDelayInSeconds", PlistValue(1)},
                     {"Feeds", array({oneFeed("promo", server.url(address), "promo.png")})}});
    };
    const std::string path = GameEngineDownloadedPictures::pathOf("promo.png");
    {
        testsupport::RecordingDecoder decoder;
        configure(config("/promo.png"));
        waitForImages();
        ASSERT_EQ(feed->feeds().size(), 1u);
        EXPECT_TRUE(feed->feeds()[0]->hasFailed);
        EXPECT_EQ(decoder.decodes(), 1u);
        EXPECT_EQ(log.count("quarnel: QNTextureCache: cannot load the image " + path + ": "), 1);
        EXPECT_TRUE(log.contains("GameEngineInterstitialNewsfeed: Failed to create image 'promo.png' for feed 'promo'"));
    }
    {
        // The first start's provider goes quiet: one provider a program.
        feed->stopTimers();
        QNTextureCache::purgeSharedTextureCache();
        testsupport::RegistryScope restart(testsupport::RegistryScope::TheTestsDocuments);
        startServices();
        testsupport::RecordingDecoder decoder;
        log.clear();
        configure(config("/promo.png"));
        waitForImages();
        ASSERT_EQ(feed->feeds().size(), 1u);
        EXPECT_TRUE(feed->feeds()[0]->hasFailed);
        EXPECT_FALSE(feed->feeds()[0]->image);
        EXPECT_EQ(decoder.decodes(), 0u);
        EXPECT_EQ(server.requests(), std::vector<std::string>{"/promo.png"});
        EXPECT_EQ(log.count("quarnel: QNTextureCache: skipped the image " + path + ", refused before: "), 1);

        // Another picture named: fetched, and shown once decoded.
        configure(config("/other.png"));
        clock += 8000;
        tick(5.1f);
        waitForImages();
        ASSERT_EQ(feed->feeds().size(), 1u);
        ASSERT_TRUE(feed->feeds()[0]->image);
        EXPECT_EQ(decoder.decodes(), 1u);
        EXPECT_EQ(decoder.decodesOnTheMainThread(), 0u);
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"/promo.png", "/other.png"}));
    }
    feed = gameEngineInterstitialNewsfeed;
    QNTextureCache::purgeSharedTextureCache();
}

// Only what the configuration names is kept: a picture the game downloaded that a new configuration
// no longer names is removed once that configuration is taken. A file of the player's in the
// documents folder is never read, removed nor written over, whatever a configuration names.
TEST_F(NewsfeedTest, PicturesANewConfigurationNoLongerNamesGoAndThePlayersFilesStay) {
    testsupport::HttpTestServer server;
    for (const char* p : {"/a.png", "/b.png", "/mine.png", "/notes.png"}) server.set(p, {200, pngOf(16, 8), {}, false});
    const std::string mine = pngOf(8, 8), notes = "the player's notes, not a picture";
    testsupport::writeFile(platform::documentPath("mine.png"), mine);
    testsupport::writeFile(platform::documentPath("notes.png"), notes);
    auto feeds = [&](std::vector<std::string> names) {
        PlistValue list = PlistValue::makeArray();
        for (const std::string& n : names) list.push(oneFeed(n, server.url("/" + n), n));
        return dict({{"ShowDelayInSeconds", PlistValue(1)}, {"Feeds", list}});
    };
    using Pictures = GameEngineDownloadedPictures;
    configure(feeds({"a.png", "mine.png", "notes.png"}));
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 3u);
    // Only the picture shown next stays decoded; the others wait in their files.
    for (const auto& f : feed->feeds()) EXPECT_TRUE(f->imageOnDisk) << f->name;
    // Fetched at once, in any order.
    std::vector<std::string> asked = server.requests();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"/a.png", "/mine.png", "/notes.png"}));

    configure(feeds({"b.png"}));
    clock += 8000;
    tick(5.1f);
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    EXPECT_TRUE(feed->feeds()[0]->imageOnDisk);
    EXPECT_TRUE(platform::fileExists(Pictures::pathOf("b.png")));
    Pictures::shared().waitUntilIdle();
    for (const char* gone : {"a.png", "mine.png", "notes.png"})
        EXPECT_FALSE(platform::fileExists(Pictures::pathOf(gone))) << gone << ": a picture no longer named is kept";
    EXPECT_EQ(testsupport::readFile(platform::documentPath("mine.png")), mine);
    EXPECT_EQ(testsupport::readFile(platform::documentPath("notes.png")), notes);
    asked.push_back("/b.png");
    std::vector<std::string> all = server.requests();
    std::sort(all.begin(), all.end() - 1);
    EXPECT_EQ(all, asked);
}

// Sixty-four feeds of full-screen pictures held 12 MiB each for the run, though one is drawn at a
// time. Only the picture shown and the next one stay decoded; every other waits in its file and is
// decoded again, on the loading thread, when its turn comes. The choice is the same as ever, and a
// feed chosen whose picture is not decoded now is shown once its decode has reported: the tick that
// chose it shows nothing, and says nothing, meanwhile.
TEST_F(NewsfeedTest, OnlyThePictureShownAndTheNextAreKeptDecoded) {
    // A cache of its own: what earlier tests left in the shared one is no business of this one's.
    QNTextureCache::purgeSharedTextureCache();
    testsupport::HttpTestServer server;
    const int kFeeds = 4;
    PlistValue feeds = PlistValue::makeArray();
    for (int i = 0; i < kFeeds; ++i) {
        const std::string name = "f" + std::to_string(i);
        server.set("/" + name + ".png", {200, pngOf(16 + i, 8), {}, false});  // each its own width
        feeds.push(oneFeed(name, server.url("/" + name + ".png"), name + ".png"));
    }
    configure(dict({{"ShowDelayInSeconds", PlistValue(60)}, {"Feeds", feeds}}));
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), size_t(kFeeds));
    QNTextureCache* cache = QNTextureCache::sharedTextureCache();
    auto settle = [&] {
        return testsupport::runQueueUntil([&] {
            return std::none_of(feed->feeds().begin(), feed->feeds().end(), [](const auto& f) { return f->isDecoding; });
        });
    };
    // The names of the feeds decoded now; the cache holds nothing more of them.
    auto decoded = [&] {
        std::vector<std::string> names;
        size_t bytes = 0;
        for (const auto& f : feed->feeds()) {
            if (!f->image) continue;
            names.push_back(f->name);
            bytes += f->image->texture()->pixelsWide() * f->image->texture()->pixelsHigh() * 4;
        }
        EXPECT_EQ(cache->outsideTextureBytes(), bytes);
        return names;
    };
    auto name = [](int i) { return "f" + std::to_string(i % kFeeds); };
    ASSERT_TRUE(settle());
    EXPECT_EQ(decoded(), std::vector<std::string>{"f0"}) << "only the first to show is kept";
    for (const auto& f : feed->feeds()) EXPECT_TRUE(f->imageOnDisk) << f->name;
    offer();
    for (int show = 0; show < kFeeds + 1; ++show) {
        SCOPED_TRACE(show);
        clock += 61;
        tick(0.2f);
        ASSERT_NE(feed->newsFeedLayer(), nullptr) << "the next was not decoded ahead";
        GameEngineInterstitialNewsfeedFeed* shown = feed->newsFeedLayer()->feed();
        EXPECT_EQ(shown->name, name(show));
        EXPECT_EQ(shown->image->texture()->contentSizeInPixels().width, float(16 + show % kFeeds));
        ASSERT_TRUE(settle());
        EXPECT_EQ(decoded().size(), 2u);
        EXPECT_TRUE(feed->feeds()[(show + 1) % kFeeds]->image) << "the next is decoded ahead";
        feed->hide();
        EXPECT_EQ(decoded(), std::vector<std::string>{name(show + 1)});
    }
    // Chosen while its picture waits in its file: decoded first, shown by the tick after it reported.
    testsupport::RecordingDecoder decoder(true);
    feed->setNextFeedIndex(3);
    clock += 61;
    log.clear();
    for (int i = 0; i < 5; ++i) tick(0.2f);
    EXPECT_EQ(feed->newsFeedLayer(), nullptr);
    EXPECT_FALSE(log.contains("Found feed")) << "said before it is shown";
    decoder.allowOne();
    ASSERT_TRUE(settle());
    EXPECT_EQ(decoder.decodes(), 1u);
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_EQ(feed->newsFeedLayer()->feed()->name, "f3");
    EXPECT_EQ(log.count("Found feed"), 1);
    decoder.release();
    feed->hide();
    ASSERT_TRUE(settle());
}

// A transfer cut short (half a picture, no length given, the connection closed) keeps no file and is
// remembered as nothing: the next start fetches it again, and shows it once it comes whole.
TEST_F(NewsfeedTest, APictureCutShortIsFetchedAgainAtTheNextStart) {
    testsupport::HttpTestServer server;
    testsupport::PngFixture fixture;
    fixture.width = 64;
    fixture.height = 48;
    for (int i = 0; i < 64 * 48 * 4; ++i) fixture.samples.push_back(uint8_t(i * 13));
    const std::string png = testsupport::pngBytes(fixture);
    HttpTestServer::Reply half{200, png.substr(0, png.size() / 2), {}, true};
    server.set("/promo.png", half);
    const PlistValue config = dict({{"ShowDelayInSeconds", PlistValue(1)},
                                    {"Feeds", array({oneFeed("promo", server.url("/promo.png"), "promo.png")})}});
    configure(config);
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    EXPECT_TRUE(feed->feeds()[0]->hasFailed);
    EXPECT_FALSE(platform::fileExists(GameEngineDownloadedPictures::pathOf("promo.png"))) << "the half was kept";
    {
        feed->stopTimers();
        QNTextureCache::purgeSharedTextureCache();
        testsupport::RegistryScope restart(testsupport::RegistryScope::TheTestsDocuments);
        startServices();
        server.set("/promo.png", {200, png, {}, true});
        log.clear();
        configure(config);
        waitForImages();
        ASSERT_EQ(feed->feeds().size(), 1u);
        EXPECT_TRUE(feed->feeds()[0]->image);
        EXPECT_FALSE(log.contains("skipped the image"));
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"/promo.png", "/promo.png"}));
    }
    feed = gameEngineInterstitialNewsfeed;
    QNTextureCache::purgeSharedTextureCache();
}

// A picture kept at an earlier start is used at the next one without a request or a fetch's line,
// named with the device suffix too, even when the feeds are built before the store has read its list
// (a slow disk holds its first look): the store answers it as kept.
TEST_F(NewsfeedTest, AKeptPictureIsUsedAtTheNextStartWithoutARequest) {
    HttpTestServer server;
    server.set("/promo-hd.png", {200, pngOf(16, 8), {}, false});
    const PlistValue config =
        dict({{"ShowDelayInSeconds", PlistValue(1)},
              {"Feeds", array({oneFeed("promo", server.url("/promo-hd.png"), "promo-hd.png")})}});
    configure(config);
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    ASSERT_TRUE(feed->feeds()[0]->image);
    for (const bool slowDisk : {false, true}) {
        SCOPED_TRACE(slowDisk ? "the store's list read late" : "the store's list read first");
        {
            feed->stopTimers();
            QNTextureCache::purgeSharedTextureCache();
            // The last start's record of its picture is written before that start's store goes.
            GameEngineDownloadedPictures::shared().waitUntilIdle();
            GameEngineDownloadedPictures::destroyShared();
            std::optional<testsupport::HeldFileLooks> slow;
            if (slowDisk) slow.emplace(GameEngineDownloadedPictures::pathOf(GameEngineDownloadedPictures::kListFileName));
            testsupport::RegistryScope restart(testsupport::RegistryScope::TheTestsDocuments);
            startServices();
            // As the configuration's fetch does at a start.
            GameEngineDownloadedPictures::shared().open();
            if (!slow) GameEngineDownloadedPictures::shared().waitUntilIdle();
            log.clear();
            configure(config);
            if (slow) slow->letGo();
            waitForImages();
            ASSERT_EQ(feed->feeds().size(), 1u);
            EXPECT_TRUE(feed->feeds()[0]->image);
            EXPECT_FALSE(feed->feeds()[0]->hasFailed);
            EXPECT_TRUE(log.contains("GameEngineInterstitialNewsfeed: Use cached feed image for 'promo'"));
            EXPECT_FALSE(log.contains("Got image"));
            EXPECT_EQ(server.requests(), std::vector<std::string>{"/promo-hd.png"});
            feed->stopTimers();
        }
        feed = gameEngineInterstitialNewsfeed;
    }
    QNTextureCache::purgeSharedTextureCache();
}

// A few pictures are fetched at once: one whose address answers slowly holds only itself, and the
// feeds after it come in meanwhile.
TEST_F(NewsfeedTest, ASlowPictureHoldsOnlyItself) {
    auto server = std::make_unique<HttpTestServer>();
    HttpTestServer::Reply slow;
    slow.shape = HttpTestServer::Shape::Trickle;
    slow.body = pngOf(16, 8);
    slow.trickleSeconds = 30;
    server->set("/slow.png", slow);
    server->set("/b.png", {200, pngOf(16, 8), {}, false});
    server->set("/c.png", {200, pngOf(16, 8), {}, false});
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)},
                    {"Feeds", array({oneFeed("slow", server->url("/slow.png"), "slow.png"),
                                     oneFeed("b", server->url("/b.png"), "b.png"),
                                     oneFeed("c", server->url("/c.png"), "c.png")})}}));
    ASSERT_EQ(feed->feeds().size(), 3u);
    const auto& feeds = feed->feeds();
    EXPECT_TRUE(platform::IOPump::shared().pumpUntil(
        [&] {
            platform::MainThreadQueue::shared().runPending();
            return feeds[1]->imageOnDisk && feeds[2]->imageOnDisk;
        },
        10))
        << "the feeds after a slow one waited for it";
    EXPECT_TRUE(feeds[0]->isDownloading);
    EXPECT_TRUE(feed->isDownloading());
    // The slow one ends cut short when its server goes; then the walk is over.
    server.reset();
    waitForImages();
    EXPECT_TRUE(feeds[0]->hasFailed);
    EXPECT_FALSE(feed->isDownloading());
    EXPECT_TRUE(log.contains("GameEngineInterstitialNewsfeed: No feeds left to download"));
}

// Pictures whose hosts drip hold only themselves: the pictures of the feeds after them come in, a
// feed whose picture is there is shown while they are still under way, and a new configuration is
// built at its turn without waiting for them.
TEST_F(NewsfeedTest, DrippingHostsHoldOnlyTheirOwnFeeds) {
    HttpTestServer::Reply drip;
    drip.shape = HttpTestServer::Shape::Trickle;
    drip.body = pngOf(16, 8);
    drip.trickleSeconds = 30;
    std::vector<std::unique_ptr<HttpTestServer>> drips;
    PlistValue feeds = PlistValue::makeArray();
    for (int i = 0; i < 5; ++i) {
        drips.push_back(std::make_unique<HttpTestServer>());
        drips.back()->set("/d.png", drip);
        const std::string name = "drip" + std::to_string(i);
        feeds.push(oneFeed(name, drips.back()->url("/d.png"), name + ".png"));
    }
    HttpTestServer server;
    for (const char* name : {"a", "b", "c"}) {
        server.set("/" + std::string(name) + ".png", {200, pngOf(16, 8), {}, false});
        feeds.push(oneFeed(name, server.url("/" + std::string(name) + ".png"), std::string(name) + ".png"));
    }
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)}, {"Feeds", feeds}}));
    ASSERT_EQ(feed->feeds().size(), 8u);
    EXPECT_TRUE(platform::IOPump::shared().pumpUntil(
        [&] {
            platform::MainThreadQueue::shared().runPending();
            const auto& f = feed->feeds();
            return f[5]->imageOnDisk && f[6]->imageOnDisk && f[7]->imageOnDisk;
        },
        10))
        << "the feeds after dripping ones waited for them";
    EXPECT_TRUE(feed->feeds()[0]->isDownloading);
    offer();
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr) << "nothing shown beside the transfers under way";
    EXPECT_EQ(feed->newsFeedLayer()->feed()->name, "a");
    feed->newsFeedLayer()->qnDown(CGPointMake(10, 10));
    ASSERT_EQ(feed->newsFeedLayer(), nullptr);

    configure(dict({{"ShowDelayInSeconds", PlistValue(1)}, {"Feeds", array({oneFeed("e", server.url("/a.png"), "e.png")})}}));
    clock += 8000;
    tick(5.1f);
    ASSERT_EQ(feed->feeds().size(), 1u) << "the new configuration waited for the transfers under way";
    EXPECT_EQ(feed->feeds()[0]->name, "e");
    waitForImages();
    EXPECT_TRUE(feed->feeds()[0]->imageOnDisk);
    drips.clear();
    platform::IOPump::shared().pumpUntil(
        [] {
            platform::MainThreadQueue::shared().runPending();
            return platform::IOPump::shared().activeTransfers() == 0;
        },
        20);
    EXPECT_TRUE(feed->feeds()[0]->imageOnDisk);
}

// A download stopped at the cap would stop there again: it is remembered by its address, so it is
// asked for once while the configuration names that address, whether the length was announced
// (refused before the body) or not (the body read up to the cap); another address is fetched.
TEST_F(NewsfeedTest, APicturePastTheCapIsAskedForOnceWhileItsAddressStays) {
    testsupport::HttpTestServer server;
    HttpTestServer::Reply claims{200, "x", {{"Content-Length", "20000000"}}, true};
    HttpTestServer::Reply endless{200, std::string(platform::HttpRequest::kImageMaxBytes + 1, 'x'), {}, true};
    server.set("/claims.png", claims);
    server.set("/endless.png", endless);
    server.set("/other.png", {200, pngOf(16, 8), {}, false});
    auto config = [&](const char* a, const char* b) {
        return dict({{"ShowDelayInSeconds", PlistValue(1)},
                     {"Feeds", array({oneFeed("claims", server.url(a), "claims.png"),
                                      oneFeed("endless", server.url(b), "endless.png")})}});
    };
    configure(config("/claims.png", "/endless.png"));
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 2u);
    EXPECT_TRUE(feed->feeds()[0]->hasFailed);
    EXPECT_TRUE(feed->feeds()[1]->hasFailed);
    // Fetched at once, in either order.
    auto requested = [&] {
        std::vector<std::string> paths = server.requests();
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<std::string> asked{"/claims.png", "/endless.png"};
    EXPECT_EQ(requested(), asked);
    {
        feed->stopTimers();
        QNTextureCache::purgeSharedTextureCache();
        testsupport::RegistryScope restart(testsupport::RegistryScope::TheTestsDocuments);
        startServices();
        log.clear();
        configure(config("/claims.png", "/endless.png"));
        waitForImages();
        ASSERT_EQ(feed->feeds().size(), 2u);
        EXPECT_TRUE(feed->feeds()[0]->hasFailed);
        EXPECT_TRUE(feed->feeds()[1]->hasFailed);
        EXPECT_EQ(requested(), asked) << "asked for again";
        for (const char* file : {"claims.png", "endless.png"})
            EXPECT_EQ(log.count("quarnel: QNTextureCache: skipped the image " + GameEngineDownloadedPictures::pathOf(file) +
                                ", refused before: response larger than"),
                      1);
        // Another address named: fetched.
        configure(config("/other.png", "/endless.png"));
        clock += 8000;
        tick(5.1f);
        waitForImages();
        ASSERT_EQ(feed->feeds().size(), 2u);
        EXPECT_TRUE(feed->feeds()[0]->imageOnDisk);
        EXPECT_TRUE(feed->feeds()[1]->hasFailed);
        EXPECT_EQ(server.requests().size(), 3u);
    }
    feed = gameEngineInterstitialNewsfeed;
    QNTextureCache::purgeSharedTextureCache();
}

// A picture is the game's by its name and its address: a configuration that gives a kept picture's
// name another address has it fetched from there, and the feed shows the new picture once it is whole.
TEST_F(NewsfeedTest, AKeptNameGivenAnotherAddressIsFetchedAgain) {
    HttpTestServer server;
    server.set("/old.png", {200, pngOf(16, 8), {}, false});
    server.set("/new.png", {200, pngOf(32, 8), {}, false});
    auto config = [&](const char* path) {
        return dict({{"ShowDelayInSeconds", PlistValue(1)},
                     {"Feeds", array({oneFeed("promo", server.url(path), "promo.png")})}});
    };
    configure(config("/old.png"));
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    ASSERT_TRUE(feed->feeds()[0]->image);
    EXPECT_EQ(feed->feeds()[0]->image->texture()->pixelsWide(), 16u);
    configure(config("/new.png"));
    clock += 8000;
    tick(5.1f);
    waitForImages();
    ASSERT_EQ(feed->feeds().size(), 1u);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/old.png", "/new.png"}));
    ASSERT_TRUE(feed->feeds()[0]->image);
    EXPECT_EQ(feed->feeds()[0]->image->texture()->pixelsWide(), 32u) << "the old picture is shown";
    QNTextureCache::purgeSharedTextureCache();
}

// Gives the director a window of `points` at `scale` pixels per point for the scope.
class DirectorWindow {
public:
    DirectorWindow(CGSize points, float scale)
        : _view(QNDirector::sharedDirector()->view()), _global(globalContentScale), _director(directorContentScale) {
        glGetIntegerv(GL_VIEWPORT, _viewport);
        QNDirector* director = QNDirector::sharedDirector();
        director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, points.width, points.height)));
        director->setContentScaleFactor(scale);
        globalContentScale = scale;  // whatever an earlier test left
    }
    ~DirectorWindow() {
        QNDirector* director = QNDirector::sharedDirector();
        director->setContentScaleFactor(_director);
        globalContentScale = _global;
        director->setView(_view.get());
        glViewport(_viewport[0], _viewport[1], _viewport[2], _viewport[3]);
    }

private:
    Ref<QNGLView> _view;
    float _global, _director;
    GLint _viewport[4] = {};
};

// The image is stretched to the window by its width in points, and by its pixels where one width
// in points has two pixel sizes; every fitted image covers the window exactly.
TEST_F(NewsfeedTest, PrepareFeedFitsTheImageToEachWindow) {
    struct Case {
        const char* name;
        CGSize points;
        float scale;
        int w, h;
        float scaleX, scaleY;
    };
    const Case cases[] = {
        {"phone", {480, 320}, 1, 960, 640, 0.5f, 0.5f},
        {"phone, small image", {480, 320}, 1, 480, 320, 1, 1},
        {"retina phone", {480, 320}, 2, 480, 320, 2, 2},
        {"retina phone, large image", {480, 320}, 2, 960, 640, 1, 1},
        {"tall phone", {568, 320}, 2, 960, 640, 1136.0f / 960, 1},
        {"wide window of 320 pixels", {568, 320}, 1, 480, 320, 568.0f / 480, 1},
        {"tablet", {1024, 768}, 1, 960, 640, 1024.0f / 960, 1.2f},
        {"wide window", {1136, 640}, 1, 960, 640, 1136.0f / 960, 1},
        {"480 points at neither size", {480, 320}, 1.5f, 480, 320, 1, 1},
        {"other window", {800, 600}, 1, 480, 320, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSAutoreleasePool pool;
        DirectorWindow window(c.points, c.scale);
        auto f = autoreleased(new GameEngineInterstitialNewsfeedFeed());
        f->image = solidSprite(c.w, c.h, 0, 0, 255);
        ASSERT_TRUE(f->image);
        feed->prepareFeed(f);
        EXPECT_FLOAT_EQ(f->image->scaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(f->image->scaleY(), c.scaleY);
        if (c.scaleX != 1 || c.scaleY != 1) {
            const CGSize drawn = f->image->boundingBox().size;
            EXPECT_NEAR(drawn.width, c.points.width, 0.01);
            EXPECT_NEAR(drawn.height, c.points.height, 0.01);
        }
    }
    // A feed without an image is left alone.
    auto none = autoreleased(new GameEngineInterstitialNewsfeedFeed());
    feed->prepareFeed(none);
    EXPECT_FALSE(none->image);
}

// Switched off as a whole, nothing is built and the 5-second check keeps asking; single feeds
// switched off are left out of the list.
TEST_F(NewsfeedTest, EnabledAndDisabledSwitches) {
    auto feedDict = [](const char* name, std::optional<bool> enabled, std::optional<bool> disabled) {
        PlistValue d = dict({{"Name", PlistValue(name)}, {"Actions", array({action("noop", "{{0,0},{10,10}}", true)})}});
        if (enabled) d.set("Enabled", PlistValue(*enabled));
        if (disabled) d.set("Disabled", PlistValue(*disabled));
        return d;
    };
    const PlistValue feeds = array({feedDict("off", false, std::nullopt), feedDict("disabled", std::nullopt, true),
                                    feedDict("on", true, false), feedDict("plain", std::nullopt, std::nullopt)});
    struct Case {
        const char* name;
        std::optional<bool> enabled, disabled;
        const char* line;  // "" when the list is built
    };
    const Case cases[] = {
        {"not enabled", false, std::nullopt, "GameEngineInterstitialNewsfeed: Not enabled"},
        {"disabled", std::nullopt, true, "GameEngineInterstitialNewsfeed: Disabled"},
        {"disabled wins over enabled", true, true, "GameEngineInterstitialNewsfeed: Disabled"},
        {"on", true, false, ""},
        {"no switches", std::nullopt, std::nullopt, ""},
    };
    auto count = [this](const std::string& line) {
        const std::vector<std::string> lines = log.lines();
        return std::count(lines.begin(), lines.end(), line);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        PlistValue config = dict({{"Feeds", feeds}});
        if (c.enabled) config.set("Enabled", PlistValue(*c.enabled));
        if (c.disabled) config.set("Disabled", PlistValue(*c.disabled));
        configure(config);
        if (*c.line) {
            tick(5.1f);
            EXPECT_EQ(count(c.line), 1);
            tick(5.1f);
            EXPECT_EQ(count(c.line), 1) << "the 5-second check asks again, and says it once a configuration";
            EXPECT_TRUE(feed->feeds().empty());
            EXPECT_EQ(feed->dateLastDownload().unixTime(), 0);
            EXPECT_FALSE(log.contains("trying to download news"));
        } else {
            clock += 8000;  // past the download interval
            tick(5.1f);
            ASSERT_EQ(feed->feeds().size(), 2u);
            EXPECT_EQ(feed->feeds()[0]->name, "on");
            EXPECT_EQ(feed->feeds()[1]->name, "plain");
            EXPECT_EQ(count("GameEngineInterstitialNewsfeed: Feed 'off' not enabled"), 1);
            EXPECT_EQ(count("GameEngineInterstitialNewsfeed: Feed 'disabled' is disabled"), 1);
            EXPECT_EQ(feed->dateLastDownload().unixTime(), clock);
            tick(5.1f);
            EXPECT_EQ(count("GameEngineInterstitialNewsfeed: Reset all feeds"), 1) << "not again before the interval";
        }
    }
}

// No store host: store links keep their own form.
struct NoStoreHost {
    NoStoreHost() {
        if (const char* v = std::getenv("BRONDIX_STORE_WEB_HOST")) saved = v;
        unsetenv("BRONDIX_STORE_WEB_HOST");
    }
    ~NoStoreHost() {
        if (saved) setenv("BRONDIX_STORE_WEB_HOST", saved->c_str(), 1);
    }
    std::optional<std::string> saved;
};

// A store link is clicked through the affiliate service as a news feed's; without a store host a
// bare store path cannot be fetched: nothing opens, and the service says so once.
TEST_F(NewsfeedTest, StoreLinkClickGoesThroughTheAffiliateService) {
    testsupport::HttpTestServer server;
    server.set("/app/promo/id42", {200, "store page", {}, false});
    NoStoreHost noHost;
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)}}));
    struct Case {
        const char* name;
        std::string link;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"a web link is followed and opened", server.url("/app/promo/id42"), {server.url("/app/promo/id42")}},
        {"a bare store path opens nothing", "app/promo/id42", {}},
    };
    GameEngineAffiliate* affiliate = GameEngineAffiliate::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedURLs opened;
        log.clear();
        const size_t eventsBefore = gameEngineAnalytics->defaultTracker()->sentEvents().size();
        feed->feeds().clear();
        GameEngineInterstitialNewsfeedFeed* f = addFeed("promo");
        f->actions[0]->link = c.link;
        offer();
        clock += 10;
        tick(0.2f);
        ASSERT_NE(feed->newsFeedLayer(), nullptr);
        EXPECT_TRUE(feed->newsFeedLayer()->qnDown(CGPointMake(10, 10)));
        EXPECT_EQ(feed->newsFeedLayer(), nullptr) << "closed on click";
        EXPECT_TRUE(log.contains("type        : NEWSFEED"));
        EXPECT_TRUE(log.contains("_NEWSFEED"));
        ASSERT_TRUE(platform::IOPump::shared().pumpUntil([&] { return !affiliate->redirectInProgress(); }, 20));
        EXPECT_EQ(opened.urls, c.opened);
        const auto& lines = log.lines();
        const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("GameEngineAffiliate:", 0) == 0;
        });
        EXPECT_EQ(failures, c.opened.empty() ? 1 : 0);
        std::vector<std::pair<std::string, std::string>> clicks;
        const auto& events = gameEngineAnalytics->defaultTracker()->sentEvents();
        for (size_t i = eventsBefore; i < events.size(); ++i)
            if (events[i].action == "Click") clicks.emplace_back(events[i].category, events[i].label.value_or(""));
        EXPECT_EQ(clicks, (std::vector<std::pair<std::string, std::string>>{{"Interstitial", "Newsfeed"},
                                                                            {"Newsfeed", "promo"}}));
    }
}

// The back key closes a feed only where there is no touch screen; every device here has one.
TEST_F(NewsfeedTest, BackKeyLeavesTheFeedOnTouchDevices) {
    EXPECT_FALSE(GameEngineNewsFeedLayer::onBackKey()) << "no feed shown";
    configure(dict({{"ShowDelayInSeconds", PlistValue(1)}}));
    addFeed("a");
    offer();
    tick(0.2f);
    ASSERT_NE(feed->newsFeedLayer(), nullptr);
    EXPECT_EQ(GameEngineNewsFeedLayer::current(), feed->newsFeedLayer());
    ASSERT_TRUE(gameEngineDevice->isTouchDevice());
    EXPECT_FALSE(GameEngineNewsFeedLayer::onBackKey());
    EXPECT_NE(feed->newsFeedLayer(), nullptr);
    feed->hide();
    EXPECT_EQ(GameEngineNewsFeedLayer::current(), nullptr);
    EXPECT_FALSE(GameEngineNewsFeedLayer::onBackKey());
}

// Numbers beyond their range saturate.
// A configuration builds a bounded number of feeds and actions, however many it lists, and says
// once what it dropped; what is read logs a line or two a feed, not one for every entry listed.
TEST_F(NewsfeedTest, FeedsAndActionsPastTheBoundAreDroppedWithOneLine) {
    const size_t maxFeeds = GameEngineInterstitialNewsfeed::kMaxFeeds;
    const size_t maxActions = GameEngineInterstitialNewsfeed::kMaxActionsPerFeed;
    struct Case {
        const char* name;
        size_t feeds, actions;
        bool disabled;  // every feed "Disabled": each read one logs a line, and none is built
        const char* dropped;  // the one line, "" when nothing is dropped
    };
    const Case cases[] = {
        {"at the bound", maxFeeds, maxActions, false, ""},
        {"one feed too many", maxFeeds + 1, 1, false,
         "GameEngineInterstitialNewsfeed: Dropped 1 feeds past the first 64 and 0 actions past the first 16 of a feed"},
        {"one action too many", 1, maxActions + 1, false,
         "GameEngineInterstitialNewsfeed: Dropped 0 feeds past the first 64 and 1 actions past the first 16 of a feed"},
        {"a thousand of one shared entry", 1000, 20, false,
         "GameEngineInterstitialNewsfeed: Dropped 936 feeds past the first 64 and 256 actions past the first 16 of a "
         "feed"},
        {"a thousand disabled", 1000, 1, true,
         "GameEngineInterstitialNewsfeed: Dropped 936 feeds past the first 64 and 0 actions past the first 16 of a feed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One entry repeated, as a list sharing one dictionary reads; a refused touch address on each.
        PlistValue actions = PlistValue::makeArray();
        for (size_t i = 0; i < c.actions; ++i)
            actions.array()->push_back(action("noop", "{{0,0},{10,10}}", false, "ftp://t"));
        PlistValue entry = dict({{"Name", PlistValue("promo")}, {"Actions", actions}});
        if (c.disabled) entry.set("Disabled", PlistValue(true));
        configure(dict({{"Feeds", PlistValue(PlistValue::Array(c.feeds, entry))}}));
        clock += 8000;  // past the download interval: one build below
        log.clear();
        tick(5.1f);
        const size_t feeds = c.disabled ? 0 : std::min(c.feeds, maxFeeds);
        ASSERT_EQ(feed->feeds().size(), feeds);
        for (const auto& f : feed->feeds()) EXPECT_EQ(f->actions.size(), std::min(c.actions, maxActions));
        EXPECT_EQ(log.count("past the first"), *c.dropped ? 1 : 0);
        if (*c.dropped) {
            EXPECT_TRUE(log.contains(c.dropped));
        }
        EXPECT_LE(log.lines().size(), 3 * std::min(c.feeds, maxFeeds) + 8) << "a line or two a feed read";
    }
}

TEST_F(NewsfeedTest, OutOfRangeSettingsSaturate) {
    configure(dict({{"UpdateEverySeconds", PlistValue(int64_t(1) << 40)},
                    {"ShowDelayInSeconds", PlistValue((int64_t(1) << 32) + 1)}}));
    EXPECT_EQ(feed->fetchNewInSeconds(), float(1 << 30));
    EXPECT_EQ(feed->showDelayInSeconds(), INT32_MAX) << "not wrapped to 1";
    // Each build asks the host for every picture not on disk: never more than once a minute.
    for (int64_t every : {int64_t(-5), int64_t(0), int64_t(59), INT64_MIN}) {
        configure(dict({{"UpdateEverySeconds", PlistValue(every)}}));
        EXPECT_EQ(feed->fetchNewInSeconds(), 60) << every;
    }
    configure(dict({{"UpdateEverySeconds", PlistValue(61)}}));
    EXPECT_EQ(feed->fetchNewInSeconds(), 61);
}

// Feeds whose texts are long and whose pictures are never there, rebuilt as often as the
// configuration asks: a start says what it does with each feed once, in lines of a few hundred
// bytes, and asks for each picture once a minute at most; later builds of the same configuration
// say nothing of it again.
TEST_F(NewsfeedTest, FeedsThatNeverArriveCostAFewLinesOnceAndARequestAMinute) {
    testsupport::HttpTestServer server;  // every address answers 404
    const std::string longName(15000, 'n');
    PlistValue feeds = PlistValue::makeArray();
    // As many feeds as a configuration may name; every other picture name refused, the rest missing.
    const int count = 64;
    for (int i = 0; i < count; ++i)
        feeds.push(dict({{"Name", PlistValue(longName + std::to_string(i))},
                         {"Image", PlistValue(server.url("/missing" + std::to_string(i) + ".png"))},
                         {"ImageFileName", PlistValue((i % 2 ? "missing" : longName) + std::to_string(i) + ".png")},
                         {"Actions", array({action("noop", "{{0,0},{960,640}}", true)})}}));
    feeds.push(dict({{"Name", PlistValue(longName)}, {"Actions", array({action("noop", "{{0,0},{960,640}}", true)})}}));
    auto fetchedEvents = [] {
        const auto& sent = gameEngineAnalytics->defaultTracker()->sentEvents();
        return size_t(std::count_if(sent.begin(), sent.end(), [](const auto& e) { return e.action == "Fetched"; }));
    };
    const size_t fetchedBefore = fetchedEvents();
    log.clear();
    configure(dict({{"UpdateEverySeconds", PlistValue(0)}, {"ShowDelayInSeconds", PlistValue(1)}, {"Feeds", feeds}}));
    waitForImages();
    size_t bytes = 0;
    for (const std::string& line : log.lines()) {
        EXPECT_LT(line.size(), 600u) << line.substr(0, 120);
        bytes += line.size();
    }
    EXPECT_LT(bytes, 20000u);
    const size_t firstRequests = server.requests().size();
    EXPECT_GE(firstRequests, 2u);
    EXPECT_LE(firstRequests, size_t(count / 2));
    const size_t firstLines = log.lines().size();

    // Two minutes of 5-second checks.
    for (int i = 0; i < 24; ++i) {
        clock += 5;
        tick(5.0f);
        waitForImages();
    }
    EXPECT_LE(server.requests().size(), firstRequests + 2 * count / 2) << "one build a minute";
    EXPECT_GT(server.requests().size(), firstRequests) << "a picture that failed is asked for again";
    // A flat log: the retries of the same configuration, and their transfers' failures, say nothing.
    for (size_t i = firstLines; i < log.lines().size(); ++i) ADD_FAILURE() << log.lines()[i].substr(0, 120);
    // A name that can never be kept is not asked for, nor counted as fetched; the others once each.
    EXPECT_EQ(fetchedEvents() - fetchedBefore, size_t(count / 2));
}

// Whatever a configuration names, and however badly, the lines it causes keep to their budgets: a
// start that takes 64 feeds whose pictures fail or are refused, 64 other titles whose names are
// refused and 64 campaigns of 16 providers, all with long names, writes at most 20 kB of log, and the
// minutes after write nothing.
TEST_F(NewsfeedTest, AConfigurationsLinesShareOneBudgetAtAStartAndNoneAfter) {
    testsupport::HttpTestServer server;  // an address not set answers 404
    auto manager = Ref<GameEngineMoreGamesManager>::adopt(new GameEngineMoreGamesManager());
    manager->setGameNodes({});
    manager->download();
    const std::string longName(15000, 'n');
    PlistValue feeds = PlistValue::makeArray(), titles = PlistValue::makeArray(), campaigns = PlistValue::makeArray();
    for (int i = 0; i < 64; ++i) {
        const std::string n = std::to_string(i);
        // A name refused, a picture missing, or one that is no picture the game reads.
        std::string file = longName + n + ".png";
        if (i % 4 == 1) file = "missing" + n + ".png";
        if (i % 4 == 3) {
            file = std::string(236, 'm') + n + ".png";
            server.set("/" + longName + n + ".png", {200, "GIF89a" + std::string(100, char(i)), {}, false});
        }
        feeds.push(dict({{"Name", PlistValue(n + longName)},
                         {"Image", PlistValue(server.url("/" + longName + n + ".png"))},
                         {"ImageFileName", PlistValue(file)},
                         {"Actions", array({action("noop", "{{0,0},{960,640}}", true, "ftp://x")})}}));
        titles.push(dict({{"ID", PlistValue(longName + n)},
                          {"iTunesPath", PlistValue(longName + "\n" + n)},
                          {"imageSD", PlistValue("x.png\x1b[2J" + n)},
                          {"imageHD", PlistValue(std::string(246, 'h') + ".png")},
                          {"trailerPath", PlistValue(longName + " " + n)}}));
        PlistValue mediation = PlistValue::makeArray();
        for (int p = 0; p < 16; ++p) mediation.push(dict({{"Framework", PlistValue(n + " " + std::to_string(p) + longName)}}));
        campaigns.push(dict({{"Name", PlistValue(n + longName)}, {"Locations", PlistValue("All")},
                             {"Mediation", mediation}}));
    }
    log.clear();
    gameEngineAppConfig->configurationDownloaded(
        dict({{"Interstitial",
               dict({{"Campaigns", campaigns},
                     {"Configuration",
                      dict({{"Newsfeed", dict({{"UpdateEverySeconds", PlistValue(0)},
                                               {"ShowDelayInSeconds", PlistValue(1)},
                                               {"Feeds", feeds}})}})}})},
              {"MoreGames", dict({{"Nodes", titles}})}}));
    platform::MainThreadQueue::shared().runPending();
    waitForImages();
    offer();
    auto bytes = [&] {
        size_t n = 0;
        for (const std::string& line : log.lines()) n += line.size() + 1;
        return n;
    };
    EXPECT_LE(bytes(), 20000u);
    const size_t lines = log.lines().size();
    for (int i = 0; i < 24; ++i) {
        clock += 5;
        tick(5.0f);
        waitForImages();
    }
    for (size_t i = lines; i < log.lines().size(); ++i) ADD_FAILURE() << log.lines()[i].substr(0, 120);
    gameEngineInterstitial->hide();
    gameEngineAppConfig->unRegisterObserver(manager.get());
}

}  // namespace

namespace {
// A screen under the news picture that writes down the keys it hears.
class KeyRecordingLayer : public QNLayer, public GameEngineControllerKeyDelegate {
public:
    static KeyRecordingLayer* make(std::vector<int>* heard) {
        auto* l = new KeyRecordingLayer();
        l->init();
        l->_heard = heard;
        l->autorelease();
        return l;
    }
    bool onControllerKeyDown(int32_t key) override {
        _heard->push_back(key);
        return true;
    }
    bool onControllerKeyUp(int32_t) override { return true; }

private:
    std::vector<int>* _heard = nullptr;
};
}  // namespace

// While the news picture is up the keys are its alone; the screen under it hears none. Return (or a
// controller's A) does what a touch on its action does, Escape (or B) closes it; then the screen
// has the keys again.
TEST_F(NewsfeedTest, KeysGoToTheNewsPictureAlone) {
    testsupport::HttpTestServer server;
    server.set("/app/promo", {200, "store page", {}, false});
    NoStoreHost noHost;
    platform::ControllerHandler* savedHandler = platform::InputQueue::shared().controllerHandler();
    GameEngineGameController::Instance();  // the registry's, released with it
    QNDirector* director = QNDirector::sharedDirector();
    director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320)));
    std::vector<int> heard;
    layer = KeyRecordingLayer::make(&heard);
    QNScene* scene = QNScene::node();
    scene->addChild(layer.get());
    director->runWithScene(scene);
    director->drawScene();

    configure(dict({{"ShowDelayInSeconds", PlistValue(1)}}));
    GameEngineInterstitialNewsfeedFeed* f = addFeed("promo");
    // A close box in the corner, then the picture's own link.
    f->actions[0]->link = "noop";
    f->actions[0]->touchArea = CGRectMake(440, 280, 40, 40);
    auto open = autoreleased(new GameEngineInterstitialNewsfeedFeedAction());
    open->link = server.url("/app/promo");
    open->touchArea = CGRectMake(0, 0, 440, 320);
    open->closeOnClick = true;
    f->actions.push_back(open);
    platform::TouchInjector input(platform::InputQueue::shared(), *platform::findDeviceProfile("phone"));
    auto key = [&](SDL_Keycode k) {
        input.keyDown(k);
        input.keyUp(k);
        platform::InputQueue::shared().dispatchPending();
    };
    auto button = [&](int b) {
        input.controllerButton(b, true);
        input.controllerButton(b, false);
        platform::InputQueue::shared().dispatchPending();
    };
    struct Case {
        const char* what;
        std::function<void()> answer;
        bool opens;
    } cases[] = {
        {"return", [&] { key(SDLK_RETURN); }, true},
        {"escape", [&] { key(SDLK_ESCAPE); }, false},
        {"a", [&] { button(SDL_CONTROLLER_BUTTON_A); }, true},
        {"b", [&] { button(SDL_CONTROLLER_BUTTON_B); }, false},
    };
    GameEngineAffiliate* affiliate = GameEngineAffiliate::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedURLs opened;
        heard.clear();
        offer();
        clock += 10;
        tick(0.2f);
        ASSERT_NE(feed->newsFeedLayer(), nullptr);
        key(SDLK_DOWN);
        button(SDL_CONTROLLER_BUTTON_DPAD_UP);
        key(SDLK_c);  // a key the picture has no use for
        EXPECT_NE(feed->newsFeedLayer(), nullptr);
        c.answer();
        EXPECT_EQ(feed->newsFeedLayer(), nullptr) << "still up";
        EXPECT_TRUE(heard.empty()) << "the screen heard " << heard.size() << " keys under the picture";
        platform::IOPump::shared().pumpUntil([&] { return !affiliate->redirectInProgress(); }, 20);
        EXPECT_EQ(opened.urls, c.opens ? std::vector<std::string>{server.url("/app/promo")} : std::vector<std::string>{});
        key(SDLK_DOWN);
        EXPECT_EQ(heard, std::vector<int>{platform::kControllerKeyDown}) << "the screen's keys again";
    }
    feed->stopTimers();  // they are this director's
    director->end();
    director->release();  // the next test gets a new director
    platform::InputQueue::shared().setControllerHandler(savedHandler);
}
