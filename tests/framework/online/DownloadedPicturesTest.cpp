// The pictures the game downloaded into the documents folder: the budget they share with the
// transfers under way, the list they are remembered by, and what a new configuration removes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/online/GameEngineDownload.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

namespace {

using Pictures = GameEngineDownloadedPictures;
using testsupport::HttpTestServer;

struct Heard : NSObject, GameEngineDownloadDelegate {
    void downloadFinished(GameEngineDownload* download) override {
        ++calls;
        finished = download->isFinished();
        failed = download->hasFailed();
    }
    int calls = 0;
    bool finished = false, failed = false;
};

class DownloadedPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"/a.png", "/b.png", "/c.png", "/p.png"}) server.set(name, {200, std::string(1000, 'x'), {}, false});
    }
    void TearDown() override {
        Pictures::shared().setBudgetBytes(Pictures::kBudgetBytes);
        settle();
    }
    // Every answer of the store's thread run, and the transfers it started ended.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            Pictures::shared().waitUntilIdle();
            platform::MainThreadQueue::shared().runPending();
            platform::IOPump::shared().pumpUntil([] { return platform::IOPump::shared().activeTransfers() == 0; }, 20);
        }
    }
    Ref<Heard> fetch(const std::string& name, size_t cap = platform::HttpRequest::kImageMaxBytes) {
        auto heard = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(server.url("/" + name), name, heard.get(), cap);
        return heard;
    }
    // Fetched through the store and told.
    void fetchAll(std::vector<std::string> names) {
        for (const std::string& name : names) {
            Ref<Heard> heard = fetch(name, 2000);
            settle();
            ASSERT_EQ(heard->calls, 1) << name;
            ASSERT_FALSE(heard->failed) << name;
        }
    }
    std::string file(const std::string& name) const { return documents.file(name); }
    bool exists(const std::string& name) const { return platform::lookAtFile(file(name)) == platform::FileLook::Present; }
    void keepOnly(std::set<std::string> names) {
        Pictures::shared().keepOnly(std::move(names));
        settle();
    }

    testsupport::TempDir documents;
    testsupport::ScopedEnv env{"BRONDIX_DOCUMENTS", documents.path()};
    testsupport::HttpTestServer server;
};

// The pictures kept and the transfers under way, each counted at its cap until it has ended, stay
// within the budget: a download that fits once others end waits for them; one that would not fit
// even then is refused with one line, and its delegate hears of it as of a failed download.
TEST_F(DownloadedPicturesTest, TheBudgetCountsKeptPicturesAndTransfersAtTheirCaps) {
    Pictures::shared().setBudgetBytes(10000);
    fetchAll({"a.png"});  // 1000 bytes kept
    testsupport::LogCapture log;
    Ref<Heard> first = fetch("b.png", 6000);
    Ref<Heard> second = fetch("c.png", 6000);
    Pictures::shared().waitUntilIdle();
    platform::MainThreadQueue::shared().runPending();
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), 1u) << "both transfers started at once";
    settle();
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/a.png", "/b.png", "/c.png"}));
    EXPECT_TRUE(first->finished && !first->failed);
    EXPECT_TRUE(second->finished && !second->failed);
    EXPECT_TRUE(exists("c.png"));

    // 3000 bytes kept: 7001 more would pass the budget.
    Ref<Heard> refused = fetch("p.png", 7001);
    settle();
    EXPECT_EQ(refused->calls, 1);
    EXPECT_FALSE(refused->finished);
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: 'p.png' not downloaded: the downloaded pictures would pass"), 1);
    EXPECT_FALSE(exists("p.png"));
    EXPECT_EQ(server.requests().size(), 3u);
}

// However much the budget allows, only a few transfers run at once; the others wait for them.
TEST_F(DownloadedPicturesTest, AFewTransfersRunAtOnce) {
    Pictures::shared().setBudgetBytes(uint64_t(1) << 40);
    auto slow = std::make_unique<testsupport::HttpTestServer>();
    HttpTestServer::Reply trickle;
    trickle.shape = HttpTestServer::Shape::Trickle;
    trickle.body = "slow";
    trickle.trickleSeconds = 30;
    std::vector<Ref<Heard>> heard;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "slow" + std::to_string(i) + ".png";
        slow->set("/" + name, trickle);
        auto h = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(slow->url("/" + name), name, h.get());
        heard.push_back(h);
    }
    Pictures::shared().waitUntilIdle();
    platform::MainThreadQueue::shared().runPending();
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), Pictures::kTransfersAtOnce);
    EXPECT_TRUE(slow->awaitRequests(Pictures::kTransfersAtOnce, 20));
    EXPECT_EQ(slow->requests().size(), Pictures::kTransfersAtOnce);
    // Those under way end cut short; the others then start, and fail on the closed port.
    slow.reset();
    settle();
    for (const Ref<Heard>& h : heard) EXPECT_EQ(h->calls, 1);
}

// A configuration taken removes the downloaded pictures it does not name, and only those: a file of
// the player's stays, whatever its name, and so does a downloaded one that someone else has written
// over since (it is forgotten: the next configuration leaves it too).
TEST_F(DownloadedPicturesTest, ANewConfigurationRemovesOnlyDownloadedPicturesItNoLongerNames) {
    fetchAll({"a.png", "b.png", "c.png"});
    testsupport::writeFile(file("p.png"), "the player's");
    testsupport::writeFile(file("c.png"), "written over by another program");
    testsupport::LogCapture log;
    keepOnly({"b.png"});
    EXPECT_FALSE(exists("a.png"));
    EXPECT_TRUE(exists("b.png"));
    EXPECT_TRUE(exists("c.png"));
    EXPECT_TRUE(exists("p.png"));
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: removed 1 pictures the configuration no longer names"), 1);
    keepOnly({});
    EXPECT_FALSE(exists("b.png"));
    EXPECT_TRUE(exists("c.png"));
    EXPECT_EQ(testsupport::readFile(file("p.png")), "the player's");
}

// A file of the player's under a name the configuration gives is never written over.
TEST_F(DownloadedPicturesTest, APlayersFileIsNeverWrittenOver) {
    testsupport::writeFile(file("p.png"), "the player's");
    testsupport::LogCapture log;
    Ref<Heard> heard = fetch("p.png");
    settle();
    EXPECT_EQ(heard->calls, 1);
    EXPECT_FALSE(heard->finished);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(testsupport::readFile(file("p.png")), "the player's");
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: 'p.png' not downloaded: a file of that name is there that the "
                        "game did not download"),
              1);
    keepOnly({});
    EXPECT_TRUE(exists("p.png"));
}

// The list is read again at the next start (here: another documents folder, then this one again).
// A damaged one gets one line and counts as empty: nothing it named is removed, and a picture
// downloaded after is remembered in a list written anew.
TEST_F(DownloadedPicturesTest, TheListOutlivesAStartAndADamagedOneRemovesNothing) {
    fetchAll({"a.png", "b.png"});
    auto restart = [&] {
        testsupport::TempDir elsewhere;
        {
            testsupport::ScopedEnv other("BRONDIX_DOCUMENTS", elsewhere.path());
            keepOnly({});
        }
    };
    restart();
    keepOnly({"b.png"});
    EXPECT_FALSE(exists("a.png")) << "the list was not read again";
    EXPECT_TRUE(exists("b.png"));

    const std::string list = file(Pictures::kListFileName);
    const std::string damaged[] = {"not a list", "<plist><dict><key>Pictures</key><string>x</string></dict></plist>",
                                   testsupport::readFile(list).substr(0, 200)};
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.substr(0, 40));
        testsupport::writeFile(list, bytes);
        restart();
        testsupport::LogCapture log;
        keepOnly({});
        EXPECT_TRUE(exists("b.png"));
        EXPECT_EQ(log.count("GameEngineDownloadedPictures: the list of downloaded pictures " + list +
                            " is damaged; it counts as empty"),
                  1);
    }
    fetchAll({"c.png"});
    restart();
    keepOnly({});
    EXPECT_FALSE(exists("c.png"));
    EXPECT_TRUE(exists("b.png"));
}

}  // namespace
