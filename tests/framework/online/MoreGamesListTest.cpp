// The other-titles list: building it from the bundle and the configuration, and its entries on a
// layer (preview, labels, buttons, taps) on phones and tablets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "../menus/MenuTestSupport.h"
#include "engine/base/QNDirector.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/OutsidePictureProbe.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAffiliate.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "platform/app/URLOpener.h"
#include "platform/net/IOPump.h"
#include "support/HeldFileLooks.h"
#include "support/HttpTestServer.h"
#include "support/ImageFixtures.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

using namespace menutest;
using platform::PlistValue;

namespace {

// A small grey preview, as a server sends one.
std::string previewPng() {
    testsupport::PngFixture png;
    png.width = 60;
    png.height = 40;
    png.samples.assign(60 * 40 * 4, 90);
    return testsupport::pngBytes(png);
}

PlistValue entry(const std::string& id, const std::string& path, std::map<std::string, PlistValue> more = {}) {
    PlistValue d = PlistValue::makeDict();
    if (!id.empty()) d.set("ID", PlistValue(id));
    if (!path.empty()) d.set("iTunesPath", PlistValue(path));
    for (auto& [k, v] : more) d.set(k, v);
    return d;
}

PlistValue list(std::vector<PlistValue> items) {
    PlistValue a = PlistValue::makeArray();
    for (auto& i : items) a.push(i);
    return a;
}

std::vector<std::string> ids(const GameEngineMoreGamesManager* m) {
    std::vector<std::string> out;
    for (const auto& n : m->gameNodes()) out.push_back(n->appID());
    return out;
}

TEST(GameEngineMoreGamesManager, BundleThenConfigurationOrderAndUpdates) {
    testsupport::ScopedEnv own("BRONDIX_OWN_STORE_ID", "555");
    testsupport::LogCapture quiet;
    Ref<GameEngineMoreGamesManager> m = Ref<GameEngineMoreGamesManager>::adopt(new GameEngineMoreGamesManager());
    m->setGameNodes({});
    m->updateNodesFrom(list({entry("b1", "app/b1", {{"enabled", PlistValue(true)}, {"header", PlistValue("Old")}}),
                             entry("b2", "app/b2"), entry("", "app/noid"), entry("noPath", "")}),
                       true);
    ASSERT_EQ(ids(m.get()), (std::vector<std::string>{"b1", "b2"}));
    GameEngineMoreGamesNode* b1 = m->getNodeWithID("b1");
    EXPECT_TRUE(b1->downloadDisabled());  // bundle entries never download
    EXPECT_EQ(b1->textHeader(), "Old");

    m->updateNodesFrom(list({entry("c1", "app/c1"), entry("c2", "app/c2"), entry("self", "app/x/id555"),
                             entry("c3", "app/c3",
                                   {{"imageSD", PlistValue("../gamedata.plist")}, {"imageHD", PlistValue("big.jpeg")},
                                    {"trailerPath", PlistValue("a\"><b")}}),
                             entry("b1", "app/b1new", {{"downloadDisabled", PlistValue(false)}})}),
                       false);
    EXPECT_EQ(ids(m.get()), (std::vector<std::string>{"c3", "c2", "c1", "b1", "b2"}));
    EXPECT_EQ(m->getNodeWithID("b1"), b1);  // updated in place
    EXPECT_EQ(b1->iTunesPath(), "app/b1new");
    EXPECT_EQ(b1->textHeader(), "");  // absent strings clear
    EXPECT_FALSE(b1->enabled());
    EXPECT_FALSE(b1->downloadDisabled());
    GameEngineMoreGamesNode* c3 = m->getNodeWithID("c3");
    EXPECT_EQ(c3->imageSD(), "");
    EXPECT_EQ(c3->imageHD(), "big.jpeg");
    EXPECT_EQ(c3->trailerPath(), "");
    EXPECT_EQ(m->getNodeWithID("self"), nullptr);

    // No own store number set: nothing counts as this game.
    testsupport::ScopedEnv none("BRONDIX_OWN_STORE_ID", "");
    m->updateNodesFrom(list({entry("self", "app/x/id555")}), false);
    EXPECT_NE(m->getNodeWithID("self"), nullptr);
}

// The configuration's list, as a start takes it: a server may list tens of thousands of titles,
// a real list holds a few dozen. At most 64 are taken, in order, each with its line; the rest go with
// one line. Entries an earlier configuration added and the new one no longer names leave the list;
// the bundle's stay.
TEST(GameEngineMoreGamesManager, AConfigurationsListIsTakenUpTo64Entries) {
    testsupport::ScopedEnv own("BRONDIX_OWN_STORE_ID", "555");
    auto numbered = [](const char* prefix, int count, const char* path = "app/x") {
        std::vector<PlistValue> out;
        for (int i = 0; i < count; ++i) out.push_back(entry(prefix + std::to_string(i), path));
        return out;
    };
    auto idsOf = [](const char* prefix, int from, int to) {  // from down to `to`, inclusive
        std::vector<std::string> out;
        for (int i = from; i >= to; --i) out.push_back(prefix + std::to_string(i));
        return out;
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<PlistValue>> configurations;  // taken in turn
        std::vector<std::string> list;                         // after the last, bundle entry "b" last
        int setLines;                                          // for the last configuration; -1: as many as fit
        const char* dropped;                                   // its line, or nullptr for none
    };
    std::vector<PlistValue> manyOfOne(5000, entry("one", "app/one"));
    const std::string longText(100000, 'x');  // a binary list names one text at every entry for a byte each
    const std::string longLink(GameEngineConfigDigest::kAddressBytes, 'p');  // the longest store link taken
    std::vector<PlistValue> skippedFirst = numbered("noPath", 100, "");
    for (const PlistValue& e : numbered("t", 3)) skippedFirst.push_back(e);
    std::vector<PlistValue> longTitles;
    for (int i = 0; i < 64; ++i) longTitles.push_back(entry(std::to_string(i) + longText, longLink));
    // Each line once a configuration, within the list's budget.
    const Case cases[] = {
        {"200 titles: the first 64", {numbered("t", 200)}, join(idsOf("t", 63, 0), {"b"}), 64,
         "GameEngineMoreGames: dropped 136 entries of the configuration's list past the first 64"},
        {"one title 5,000 times", {manyOfOne}, {"one", "b"}, 1,
         "GameEngineMoreGames: dropped 4936 entries of the configuration's list past the first 64"},
        {"skipped entries are not taken", {skippedFirst}, {"t2", "t1", "t0", "b"}, 3, nullptr},
        {"a later list replaces the earlier one's entries",
         {{entry("a", "app/a"), entry("c", "app/c")}, {entry("c", "app/c2"), entry("d", "app/d"), entry("b", "app/b2")}},
         {"d", "c", "b"}, 3, nullptr},
        {"long texts are quoted short in its lines, and an identifier held as a label",
         {std::vector<PlistValue>(64, entry(longText, longLink, {{"imageSD", PlistValue(longText)}}))},
         {longText.substr(0, GameEngineConfigDigest::kLabelBytes), "b"}, 1, nullptr},
        {"a store link longer than an address is none", {{entry("a", longLink + "p"), entry("c", "app/c")}}, {"c", "b"}, 1,
         nullptr},
        {"64 titles of long texts", {longTitles}, {}, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RegistryScope registry;
        GameEngineAppConfig* config = GameEngineAppConfig::Instance();
        Ref<GameEngineMoreGamesManager> m = Ref<GameEngineMoreGamesManager>::adopt(new GameEngineMoreGamesManager());
        m->setGameNodes({});
        m->updateNodesFrom(list({entry("b", "app/b")}), true);
        m->download();
        testsupport::LogCapture log;
        for (const auto& nodes : c.configurations) {
            log.clear();
            config->configurationDownloaded(testsupport::dict({{"MoreGames", testsupport::dict({{"Nodes", list(nodes)}})}}));
            platform::MainThreadQueue::shared().runPending();
        }
        if (!c.list.empty()) {
            EXPECT_EQ(ids(m.get()), c.list);
        }
        if (c.setLines >= 0) {
            EXPECT_EQ(log.count("GameEngineMoreGames: set entry for"), c.setLines);
        }
        // The list's own lines: the pictures' store logs from its thread, when its turn comes.
        size_t bytes = 0;
        for (const std::string& line : log.lines())
            if (line.rfind("GameEngineMoreGames:", 0) == 0) bytes += line.size();
        EXPECT_LE(bytes, GameEngineConfigLines::kListBytes + 200);
        EXPECT_EQ(log.count("GameEngineMoreGames: this configuration's list said"), c.setLines < 0 ? 1 : 0);
        EXPECT_EQ(log.count("GameEngineMoreGames: dropped"), c.dropped ? 1 : 0);
        if (c.dropped) {
            EXPECT_TRUE(log.contains(c.dropped));
        }
        for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 1000u) << line.substr(0, 80);
        config->unRegisterObserver(m.get());
    }
}

TEST(MoreGamesNames, PreviewAndTrailerNames) {
    for (const char* ok : {"a.png", "Title-2_hd.jpg", "x.jpeg"}) EXPECT_TRUE(GameEngineMoreGamesNode::isPreviewFileName(ok)) << ok;
    for (const char* bad : {"", "gamedata.plist", "../a.png", "dir/a.png", ".png", "a.gif", "a.png\n"})
        EXPECT_FALSE(GameEngineMoreGamesNode::isPreviewFileName(bad)) << bad;
    // Its transfer's temporary ("<name>.partXXXXXX") must fit the file system's limit on a name.
    EXPECT_TRUE(GameEngineMoreGamesNode::isPreviewFileName(std::string(240, 'a') + ".png"));
    EXPECT_FALSE(GameEngineMoreGamesNode::isPreviewFileName(std::string(246, 'a') + ".png")) << "250 bytes";
    EXPECT_TRUE(GameEngineMoreGamesNode::isTrailerID("dQw4w9-_X"));
    for (const char* bad : {"", "a b", "a\"b", "a/b", "a?b"}) EXPECT_FALSE(GameEngineMoreGamesNode::isTrailerID(bad)) << bad;
}

class MoreGamesEntryTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        write("americanPurposeBig.fnt", fontText("font.png"));
        write("americanPurposeSmall.fnt", fontText("font.png"));
        writeImage("buttonBuy.png", 100, 30);
        writeImage("watchTrailer.png", 100, 30);
        writeImage("prev.png", 60, 40);
        platform::setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        platform::setURLOpener(nullptr);
        // A buy tap may have started a connection: let it end.
        platform::IOPump::shared().pumpUntil([] { return !GameEngineAffiliate::Instance()->redirectInProgress(); }, 20);
        MenuFixture::TearDown();
    }
    // Transfers and the main queue run until the entry shows its preview (20 s at the most).
    static bool previewShown(GameEngineMoreGamesNode* n) {
        return platform::IOPump::shared().pumpUntil(
            [&] {
                platform::MainThreadQueue::shared().runPending();
                return n->preview() != nullptr;
            },
            20);
    }
    // An entry of a new start (no texture cached) showing these previews, put on a new layer.
    Ref<GameEngineMoreGamesNode> entryOfANewStart(Ref<QNLayer>& layer, const char* sd, const char* hd) {
        QNTextureCache::purgeSharedTextureCache();
        layer = autoreleased(new QNLayer());
        layer->init();
        auto n = node("");
        n->setImageSD(sd);
        n->setImageHD(hd);
        return n;
    }
    Ref<GameEngineMoreGamesNode> node(const std::string& trailer) {
        auto n = Ref<GameEngineMoreGamesNode>::adopt(new GameEngineMoreGamesNode());
        n->init();
        n->setITunesPath("http://127.0.0.1:" + std::to_string(testsupport::HttpTestServer::closedPort()) + "/app/x");
        n->setImageSD("prev.png");
        n->setImageHD("prev.png");
        n->setTrailerPath(trailer);
        n->setTextHeader("Title");
        n->setTextDescription("Text");
        return n;
    }
    std::vector<std::string> opened;
};

TEST_F(MoreGamesEntryTest, LayoutOnPhonesAndTablets) {
    for (auto [profile, s] : {std::pair<const char*, float>{"phone", 1}, {"tablet", 2}}) {
        SCOPED_TRACE(profile);
        useDevice(profile);
        Ref<QNLayer> layer = autoreleased(new QNLayer());
        layer->init();
        auto n = node("");
        ASSERT_TRUE(n->addToLayer(layer.get()));
        n->setYPosition(200);
        ASSERT_NE(n->preview(), nullptr);
        EXPECT_FLOAT_EQ(n->preview()->contentSize().width * n->preview()->scale(), 120 * s);
        expectPoint(n->preview()->position(), 120 * s, 200, "preview");
        expectPoint(n->title()->position(), 225 * s, 200 + 45 * s, "title");
        expectPoint(n->descriptionLabel()->position(), 225 * s, 200 - 15 * s, "description");
        expectPoint(n->spriteGetIt()->position(), 270 * s, 200 - 44 * s, "buy");
        expectPoint(n->spriteTrailer()->position(), 390 * s, 200 - 44 * s, "trailer");
        EXPECT_FALSE(n->spriteTrailer()->visible());
        EXPECT_EQ(layer->children()->count(), 5u);
        n->removeFromLayer();
        EXPECT_EQ(layer->children()->count(), 0u);
        EXPECT_EQ(n->preview(), nullptr);
        EXPECT_EQ(n->image(), "");
    }
}

// An entry's texts are fitted once for the list: opened again, it shows what the fit chose then;
// a new text or another column is fitted anew.
TEST_F(MoreGamesEntryTest, TextsAreFittedOnceAndShownAgainAtTheNextOpening) {
    std::string longText;
    while (longText.size() < 1024) longText += "Skate pass and score ";
    auto n = node("");
    n->setTextHeader(longText);
    n->setTextDescription(longText);
    struct Shown {
        std::string title, description;
        float titleScale;
        CGSize size;
        bool operator==(const Shown&) const = default;
    };
    auto open = [&n] {
        Ref<QNLayer> layer = autoreleased(new QNLayer());
        layer->init();
        EXPECT_TRUE(n->addToLayer(layer.get()));
        const Shown shown{n->title()->string(), n->descriptionLabel()->string(), n->title()->scale(),
                          n->descriptionLabel()->contentSize()};
        n->removeFromLayer();
        EXPECT_EQ(layer->children()->count(), 0u);
        return shown;
    };
    const Shown first = open();
    EXPECT_LT(first.titleScale, 1.0f);
    EXPECT_EQ(first.description.substr(first.description.size() - 3), "...");
    EXPECT_TRUE(open() == first);

    n->setTextDescription("Skate");
    EXPECT_EQ(open().description, "Skate");
    useDevice("tablet");  // a wider column
    const Shown wider = open();
    EXPECT_GT(wider.title.size(), first.title.size());
    useDevice("phone");
    EXPECT_EQ(open().title, first.title);
}

TEST_F(MoreGamesEntryTest, TapsOnBuyAndTrailerAreas) {
    testsupport::ScopedEnv site("BRONDIX_VIDEO_SITE", "video.example");
    Ref<QNLayer> layer = autoreleased(new QNLayer());
    layer->init();
    auto none = node("");
    auto with = node("abc_1");
    ASSERT_TRUE(none->addToLayer(layer.get()));
    ASSERT_TRUE(with->addToLayer(layer.get()));
    none->setYPosition(200);
    with->setYPosition(200);
    // buy area up to 270 + 50; the band is 200 -+ 25
    EXPECT_FALSE(none->handleTouch(CGPointMake(400, 200)));  // no trailer
    EXPECT_FALSE(with->handleTouch(CGPointMake(100, 240)));   // outside the band
    EXPECT_TRUE(with->handleTouch(CGPointMake(400, 210)));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://video.example/embed/abc_1"}));
    EXPECT_TRUE(none->handleTouch(CGPointMake(100, 190)));
    EXPECT_TRUE(GameEngineAffiliate::Instance()->redirectInProgress());
    none->removeFromLayer();
    with->removeFromLayer();
}

// A preview downloaded into the documents folder is decoded on the texture cache's loading thread
// and shown when the director's queue has it. A refused one is remembered: an entry of the next start
// neither decodes it nor fetches it again from the same server, and fetches it afresh from another.
TEST_F(MoreGamesEntryTest, DownloadedPreviewsAreDecodedOffTheMainThreadAndARefusalIsRemembered) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    const std::string preview = previewPng();
    testsupport::HttpTestServer server, other;
    server.set("/shot.png", {200, preview, {}, false});
    server.set("/page.png", {200, testsupport::tiffBytes(4, 4, 1, std::vector<uint8_t>(16, 9)), {}, false});
    other.set("/page.png", {200, preview, {}, false});
    testsupport::ScopedEnv host("BRONDIX_MOREGAMES_IMAGE_HOST", "127.0.0.1:" + std::to_string(server.port()));
    auto show = [&](const char* image) {
        Ref<QNLayer> layer = autoreleased(new QNLayer());
        layer->init();
        auto n = node("");
        n->setImageSD(image);
        n->setImageHD(image);
        EXPECT_TRUE(n->addToLayer(layer.get()));
        return std::make_pair(n, layer);
    };
    auto settle = [&](size_t requests, const std::function<bool()>& done) {
        return platform::IOPump::shared().pumpUntil(
            [&] {
                platform::MainThreadQueue::shared().runPending();
                return server.requests().size() + other.requests().size() >= requests && done();
            },
            20);
    };
    {
        testsupport::RecordingDecoder decoder;
        auto [shot, layer] = show("shot.png");
        EXPECT_EQ(shot->preview(), nullptr) << "nothing is decoded while the entry is put on its layer";
        ASSERT_TRUE(settle(1, [&] { return shot->preview() != nullptr; }));
        EXPECT_EQ(shot->preview()->texture()->contentSizeInPixels(), CGSizeMake(60, 40));
        EXPECT_EQ(shot->preview()->parent(), layer.get());
        auto [page, pageLayer] = show("page.png");
        ASSERT_TRUE(settle(2, [&] { return decoder.decodes() == 2; }));
        ASSERT_TRUE(testsupport::waitForLoadingThread(documents.file("none.png")));
        EXPECT_EQ(page->preview(), nullptr);
        EXPECT_EQ(decoder.decodesOnTheMainThread(), 0u);
        shot->removeFromLayer();
        page->removeFromLayer();
    }
    QNTextureCache::purgeSharedTextureCache();
    testsupport::RecordingDecoder decoder;
    testsupport::LogCapture log;
    {
        auto [page, layer] = show("page.png");
        ASSERT_TRUE(testsupport::waitForLoadingThread(documents.file("none.png")));
        // A download it started would be on the pump by now.
        platform::IOPump::shared().pump();
        EXPECT_EQ(log.count("skipped the image " + GameEngineDownloadedPictures::pathOf("page.png")), 1);
        EXPECT_EQ(page->preview(), nullptr);
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"/shot.png", "/page.png"}));
        EXPECT_EQ(decoder.decodes(), 0u);
        page->removeFromLayer();
    }
    testsupport::ScopedEnv moved("BRONDIX_MOREGAMES_IMAGE_HOST", "127.0.0.1:" + std::to_string(other.port()));
    auto [page, layer] = show("page.png");
    ASSERT_TRUE(settle(3, [&] { return page->preview() != nullptr; }));
    EXPECT_EQ(other.requests(), std::vector<std::string>{"/page.png"});
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/shot.png", "/page.png"}));
    EXPECT_EQ(decoder.decodes(), 1u);
    EXPECT_EQ(decoder.decodesOnTheMainThread(), 0u);
    page->removeFromLayer();
    QNTextureCache::purgeSharedTextureCache();
}

// A real list's previews, a few dozen fetched at once, each counted against the downloaded pictures'
// budget at the image cap until it has ended: the transfers wait their turn, and every preview shows.
TEST_F(MoreGamesEntryTest, EveryPreviewOfARealSizedListShows) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    const std::string preview = previewPng();
    testsupport::HttpTestServer server;
    constexpr int kTitles = 30;
    for (int i = 0; i < kTitles; ++i) server.set("/shot" + std::to_string(i) + ".png", {200, preview, {}, false});
    testsupport::ScopedEnv host("BRONDIX_MOREGAMES_IMAGE_HOST", "127.0.0.1:" + std::to_string(server.port()));
    Ref<QNLayer> layer = autoreleased(new QNLayer());
    layer->init();
    std::vector<Ref<GameEngineMoreGamesNode>> titles;
    for (int i = 0; i < kTitles; ++i) {
        auto n = node("");
        n->setImageSD("shot" + std::to_string(i) + ".png");
        n->setImageHD("shot" + std::to_string(i) + ".png");
        ASSERT_TRUE(n->addToLayer(layer.get()));
        titles.push_back(n);
    }
    const bool shown = platform::IOPump::shared().pumpUntil(
        [&] {
            platform::MainThreadQueue::shared().runPending();
            return std::all_of(titles.begin(), titles.end(), [](const auto& t) { return t->preview() != nullptr; });
        },
        60);
    EXPECT_TRUE(shown);
    EXPECT_EQ(server.requests().size(), size_t(kTitles));
    for (const auto& t : titles) t->removeFromLayer();
    QNTextureCache::purgeSharedTextureCache();
}

// A preview is drawn 120 points wide (240 on tablets): one from outside is reduced on the loading
// thread to that many pixels on the device, and drawn as wide as before.
TEST_F(MoreGamesEntryTest, PreviewsFromOutsideAreReducedToThePixelsTheyAreDrawnAt) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    // Downloaded at an earlier start, from the image server the entries name.
    testsupport::HttpTestServer server;
    testsupport::ScopedEnv host("BRONDIX_MOREGAMES_IMAGE_HOST", "127.0.0.1:" + std::to_string(server.port()));
    {
        testsupport::TempDir served;
        testsupport::writeSolidPng(served.file("shot.png"), 960, 640, 10, 20, 30, 255);
        server.set("/shot.png", {200, testsupport::readFile(served.file("shot.png")), {}, false});
        GameEngineDownloadedPictures::shared().download(server.url("/shot.png"), "shot.png", nullptr);
        ASSERT_TRUE(testsupport::runQueueUntil([] {
            GameEngineDownloadedPictures::shared().waitUntilIdle();
            platform::IOPump::shared().pump();
            return platform::IOPump::shared().activeTransfers() == 0 &&
                   platform::fileExists(GameEngineDownloadedPictures::pathOf("shot.png"));
        }));
        GameEngineDownloadedPictures::shared().waitUntilIdle();
        platform::MainThreadQueue::shared().runPending();
    }
    struct Case {
        const char* profile;
        float contentScale;
        float s;  // points per list unit
        float pixels;
    };
    const Case cases[] = {
        {"phone", 1, 1, 120},
        {"retina-phone", 2, 1, 240},
        {"tablet", 1, 2, 240},
    };
    QNDirector* director = QNDirector::sharedDirector();
    const float savedScale = director->contentScaleFactor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        useDevice(c.profile);
        director->setContentScaleFactor(c.contentScale);
        Ref<QNLayer> layer = autoreleased(new QNLayer());
        layer->init();
        auto n = node("");
        n->setImageSD("shot.png");
        n->setImageHD("shot.png");
        ASSERT_TRUE(n->addToLayer(layer.get()));
        ASSERT_TRUE(testsupport::runQueueUntil([&] { return n->preview() != nullptr; }));
        EXPECT_EQ(n->preview()->texture()->contentSizeInPixels(), CGSizeMake(c.pixels, c.pixels * 2 / 3));
        EXPECT_FLOAT_EQ(n->preview()->contentSize().width * n->preview()->scale(), 120 * c.s);
        n->removeFromLayer();
    }
    director->setContentScaleFactor(savedScale);
    QNTextureCache::purgeSharedTextureCache();
}

// A preview named for retina screens with the device suffix ("shot-hd.png", as the configuration's
// "imageHD" may name it) shows on every retina profile, and is kept: the next starts show it from the
// disk without asking the server again or saying it was downloaded, also when the list is opened
// before the store has read its list (a slow disk holds its first look).
TEST_F(MoreGamesEntryTest, SuffixedPreviewsShowOnEveryRetinaProfileAndAreNotFetchedAgain) {
    const std::string preview = previewPng();
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    const auto savedSuffixes = fileUtils->suffixesDict();
    const auto savedOrder = fileUtils->searchResolutionsOrder();
    // As the application delegate sets the lookup up.
    fileUtils->setiPhoneRetinaDisplaySuffix("-hd");
    fileUtils->setiPadSuffix("-hd");
    fileUtils->setiPadRetinaDisplaySuffix("-hd");
    struct Case {
        const char* profile;
        int device;
    };
    const Case cases[] = {{"retina-phone", kQNDeviceiPhoneRetinaDisplay},
                          {"tall-phone", kQNDeviceiPhone5RetinaDisplay},
                          {"retina-tablet", kQNDeviceiPadRetinaDisplay}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        useDevice(c.profile);
        fileUtils->buildSearchResolutionsOrder(c.device);
        fileUtils->purgeCachedEntries();
        testsupport::TempDir documents;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
        testsupport::HttpTestServer server;
        server.set("/shot-hd.png", {200, preview, {}, false});
        server.set("/shot.png", {200, preview, {}, false});
        testsupport::ScopedEnv host("BRONDIX_MOREGAMES_IMAGE_HOST", "127.0.0.1:" + std::to_string(server.port()));
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE(start);
            std::optional<testsupport::HeldFileLooks> slow;
            if (start == 2) {
                // The last start's records are written before that start's store goes.
                GameEngineDownloadedPictures::shared().waitUntilIdle();
                GameEngineDownloadedPictures::destroyShared();
                slow.emplace(GameEngineDownloadedPictures::pathOf(GameEngineDownloadedPictures::kListFileName));
                GameEngineDownloadedPictures::shared().open();
            }
            testsupport::LogCapture log;
            Ref<QNLayer> layer;
            auto n = entryOfANewStart(layer, "shot.png", "shot-hd.png");
            ASSERT_TRUE(n->addToLayer(layer.get()));
            if (slow) slow->letGo();
            EXPECT_EQ(n->image(), "shot-hd.png");
            EXPECT_TRUE(previewShown(n.get())) << "the preview was not shown";
            EXPECT_EQ(server.requests(), std::vector<std::string>{"/shot-hd.png"});
            EXPECT_EQ(log.count("GameEngineMoreGamesNode: Downloaded image 'shot-hd.png'"), start == 0 ? 1 : 0);
            n->removeFromLayer();
        }
    }
    fileUtils->setSuffixesDict(savedSuffixes);
    fileUtils->setSearchResolutionsOrder(savedOrder);
    fileUtils->purgeCachedEntries();
    QNTextureCache::purgeSharedTextureCache();
}

// Whether a preview was downloaded is known from the downloaded pictures' list: putting an entry on
// its layer looks at no file of the documents folder on the main thread (a network home answers each
// look in tens of milliseconds, a frame's worth).
TEST_F(MoreGamesEntryTest, AnEntryLooksAtNoFileOfTheDocumentsFolderOnTheMainThread) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    testsupport::HttpTestServer server;
    server.set("/shot.png", {200, previewPng(), {}, false});
    testsupport::ScopedEnv host("BRONDIX_MOREGAMES_IMAGE_HOST", "127.0.0.1:" + std::to_string(server.port()));
    static std::thread::id mainThread;
    static std::string folder;
    static size_t looks;
    struct CountLooks {
        CountLooks() {
            mainThread = std::this_thread::get_id();
            folder = platform::documentsPath();
            looks = 0;
            platform::setFileStepHook(count);
        }
        ~CountLooks() { platform::setFileStepHook(nullptr); }
        static bool count(const char*, const std::string& path) {
            if (std::this_thread::get_id() == mainThread && path.compare(0, folder.size(), folder) == 0) ++looks;
            return true;
        }
    };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Ref<QNLayer> layer;
        auto n = entryOfANewStart(layer, "shot.png", "shot.png");
        {
            CountLooks counted;
            ASSERT_TRUE(n->addToLayer(layer.get()));
            EXPECT_TRUE(previewShown(n.get()));
            EXPECT_EQ(looks, 0u);
            // The store's record of the picture is written while the looks are still counted.
            GameEngineDownloadedPictures::shared().waitUntilIdle();
        }
        n->removeFromLayer();
    }
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/shot.png"});
    QNTextureCache::purgeSharedTextureCache();
}

// 64 other titles whose previews a server refuses (404), the list opened 6 times: each preview is
// asked for once while the configuration stays, and what its failure says is said once, within the
// configuration's lines. Previews on disk show at every opening without a line.
TEST_F(MoreGamesEntryTest, AListOpenedAgainAndAgainAsksForEachPreviewOnceAndSaysEachLineOnce) {
    constexpr int kTitles = 64, kOpenings = 6;
    const std::string preview = previewPng();
    for (const bool served : {false, true}) {
        SCOPED_TRACE(served ? "previews on disk" : "previews refused");
        testsupport::TempDir documents;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
        testsupport::HttpTestServer server;
        std::vector<PlistValue> titles;
        for (int i = 0; i < kTitles; ++i) {
            const std::string name = "shot" + std::to_string(i) + ".png";
            if (served) server.set("/" + name, {200, preview, {}, false});
            titles.push_back(entry("t" + std::to_string(i), "app/t",
                                   {{"enabled", PlistValue(true)}, {"imageSD", PlistValue(name)},
                                    {"imageHD", PlistValue(name)}, {"header", PlistValue("Title")}}));
        }
        testsupport::ScopedEnv host("BRONDIX_MOREGAMES_IMAGE_HOST", "127.0.0.1:" + std::to_string(server.port()));
        testsupport::RegistryScope registry(testsupport::RegistryScope::TheTestsDocuments);
        GameEngineAppConfig* config = GameEngineAppConfig::Instance();
        Ref<GameEngineMoreGamesManager> m = Ref<GameEngineMoreGamesManager>::adopt(new GameEngineMoreGamesManager());
        m->setGameNodes({});
        m->download();
        testsupport::LogCapture log;
        config->configurationDownloaded(testsupport::dict({{"MoreGames", testsupport::dict({{"Nodes", list(titles)}})}}));
        ASSERT_EQ(m->gameNodes().size(), size_t(kTitles));
        // Until the loads, the store's answers, the transfers and their ends have all run their course.
        const std::string probe = documents.file("probe.png");
        auto settle = [&] {
            for (int round = 0, quiet = 0; round < 2000 && quiet < 2; ++round) {
                ASSERT_TRUE(testsupport::waitForLoadingThread(probe));
                GameEngineDownloadedPictures::shared().waitUntilIdle();
                const size_t ran = platform::MainThreadQueue::shared().runPending();
                const bool busy = platform::IOPump::shared().activeTransfers() > 0;
                ASSERT_TRUE(platform::IOPump::shared().pumpUntil(
                    [] { return platform::IOPump::shared().activeTransfers() == 0; }, 20));
                quiet = ran == 0 && !busy ? quiet + 1 : 0;
            }
        };
        auto bytes = [&] {
            size_t n = 0;
            for (const std::string& line : log.lines())
                if (line.find(probe) == std::string::npos) n += line.size();
            return n;
        };
        size_t afterFirst = 0;
        for (int opening = 0; opening < kOpenings; ++opening) {
            SCOPED_TRACE(opening);
            Ref<QNLayer> layer = autoreleased(new QNLayer());
            layer->init();
            for (const auto& n : m->gameNodes()) ASSERT_TRUE(n->addToLayer(layer.get()));
            settle();
            EXPECT_EQ(server.requests().size(), size_t(kTitles));
            for (const auto& n : m->gameNodes()) EXPECT_EQ(n->preview() != nullptr, served) << n->appID();
            for (const auto& n : m->gameNodes()) n->removeFromLayer();
            if (opening == 0) afterFirst = bytes();
            EXPECT_EQ(bytes(), afterFirst) << "said at the first opening, and not again";
        }
        EXPECT_LE(bytes(), GameEngineConfigLines::kBytes);
        config->unRegisterObserver(m.get());
        QNTextureCache::purgeSharedTextureCache();
    }
}

TEST_F(MoreGamesEntryTest, MissingPreviewWithDownloadsDisabledIsNotShown) {
    Ref<QNLayer> layer = autoreleased(new QNLayer());
    layer->init();
    auto n = node("");
    n->setImageSD("absent.png");
    n->setImageHD("absent.png");
    n->setDownloadDisabled(true);
    EXPECT_FALSE(n->addToLayer(layer.get()));
    EXPECT_TRUE(!layer->children() || layer->children()->count() == 0);
}

}  // namespace
