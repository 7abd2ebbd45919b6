// The pictures the game downloaded into a folder of its own: the budget they share with the
// transfers under way, the list they are remembered by, what a new configuration removes, what a
// start removes, and the player's files beside that folder, never touched.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/online/GameEngineDownload.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"
#include "support/HeldFileLooks.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

namespace {

using Pictures = GameEngineDownloadedPictures;
using testsupport::HttpTestServer;

// What is at `path`, as far as anyone could tell it was touched: a link's target, a file's bytes, a
// folder's entries and theirs.
std::string describe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX] = {};
        return "link to " + std::string(target, size_t(std::max<ssize_t>(0, ::readlink(path.c_str(), target, sizeof target - 1))));
    }
    if (!S_ISDIR(st.st_mode)) return "file '" + testsupport::readFile(path) + "'";
    std::set<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        ::closedir(d);
    }
    std::string out = "folder {";
    for (const std::string& name : names) out += " " + name + ": " + describe(path + "/" + name) + ";";
    return out + " }";
}

struct Heard : NSObject, GameEngineDownloadDelegate {
    void downloadFinished(GameEngineDownload* download) override {
        ++calls;
        finished = download->isFinished();
        failed = download->hasFailed();
        kept = download->wasKept();
    }
    int calls = 0;
    bool finished = false, failed = false, kept = false;
};

class DownloadedPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"/a.png", "/b.png", "/c.png", "/d.png", "/p.png"})
            server.set(name, {200, std::string(1000, 'x'), {}, false});
        // Lines of the store's own: a configuration taken in another test leaves the store its lines,
        // hushed or spent.
        Pictures::shared().keepOnly({});
        settle();
    }
    void TearDown() override {
        Pictures::shared().setBudgetBytes(Pictures::kBudgetBytes);
        Pictures::shared().setTransferSeconds(0);
        settle();
        // As a configuration taken would: the store's lines said afresh, for the next test.
        Pictures::shared().keepOnly({});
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
    // Where the store keeps a picture, and a file of the player's in the documents folder.
    std::string file(const std::string& name) const { return Pictures::pathOf(name); }
    std::string playersFile(const std::string& name) const { return documents.file(name); }
    bool exists(const std::string& name) const { return platform::lookAtFile(file(name)) == platform::FileLook::Present; }
    void keepOnly(std::set<std::string> names) {
        Pictures::shared().keepOnly(std::move(names));
        settle();
    }
    // The next start, as the store sees one: its folder opened afresh.
    void restart() {
        {
            testsupport::TempDir elsewhere;
            testsupport::ScopedEnv other("BRONDIX_DOCUMENTS", elsewhere.path());
            Pictures::shared().open();
            settle();
        }
        Pictures::shared().open();
        settle();
    }

    testsupport::TempDir documents;
    testsupport::ScopedEnv env{"BRONDIX_DOCUMENTS", documents.path()};
    testsupport::HttpTestServer server;
};

// The pictures kept and what the transfers under way have written stay within the budget, counted
// as the bytes are written: transfers run side by side, and one whose bytes would pass it fails and
// leaves nothing. One that could not fit even alone is refused before it is asked for, with one line;
// its delegate hears of it as of a failed download.
TEST_F(DownloadedPicturesTest, TheBudgetCountsKeptPicturesAndWhatTransfersWrite) {
    Pictures::shared().setBudgetBytes(10000);
    fetchAll({"a.png"});  // 1000 bytes kept
    std::vector<Ref<Heard>> heard;
    for (const char* name : {"x.png", "y.png", "z.png"}) {
        server.set("/" + std::string(name), {200, std::string(4000, 'x'), {}, false});
        heard.push_back(fetch(name, 5000));
    }
    testsupport::LogCapture log;
    Pictures::shared().waitUntilIdle();
    platform::MainThreadQueue::shared().runPending();
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), 3u) << "the transfers waited for each other";
    settle();
    size_t fetched = 0, kept = 0;
    for (const char* name : {"a.png", "x.png", "y.png", "z.png"}) {
        struct stat st {};
        if (::stat(file(name).c_str(), &st) == 0) kept += size_t(st.st_size);
    }
    for (const Ref<Heard>& h : heard) {
        EXPECT_EQ(h->calls, 1);
        fetched += h->finished && !h->failed;
    }
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(kept, 9000u);
    EXPECT_EQ(log.count("error: no room for it within the 10000 bytes its files may take"), 1);

    // 9000 bytes kept: 1001 more could never fit.
    Ref<Heard> refused = fetch("p.png", 1001);
    settle();
    EXPECT_EQ(refused->calls, 1);
    EXPECT_FALSE(refused->finished);
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: 'p.png' not downloaded: the downloaded pictures would pass"), 1);
    EXPECT_FALSE(exists("p.png"));
    EXPECT_EQ(server.requests().size(), 4u);
}

// However much the budget allows, only a few transfers from one host run at once; the others wait
// for them.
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
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), Pictures::kTransfersPerHost);
    EXPECT_TRUE(slow->awaitRequests(Pictures::kTransfersPerHost, 20));
    EXPECT_EQ(slow->requests().size(), Pictures::kTransfersPerHost);
    // Those under way end cut short; the others then start, and fail on the closed port.
    slow.reset();
    settle();
    for (const Ref<Heard>& h : heard) EXPECT_EQ(h->calls, 1);
}

// A host that answers slowly holds only its own transfers: with several such hosts under way, the
// pictures of the others come in meanwhile.
TEST_F(DownloadedPicturesTest, SlowHostsHoldOnlyTheirOwnTransfers) {
    HttpTestServer::Reply drip;
    drip.shape = HttpTestServer::Shape::Trickle;
    drip.body = "slow";
    drip.trickleSeconds = 30;
    std::vector<std::unique_ptr<HttpTestServer>> slow;
    std::vector<Ref<Heard>> dripping, others;
    for (int i = 0; i < 5; ++i) {
        slow.push_back(std::make_unique<HttpTestServer>());
        slow.back()->set("/slow.png", drip);
        auto h = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(slow.back()->url("/slow.png"), "slow" + std::to_string(i) + ".png", h.get());
        dripping.push_back(h);
    }
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "p.png"}) others.push_back(fetch(name, 2000));
    EXPECT_TRUE(platform::IOPump::shared().pumpUntil(
        [&] {
            Pictures::shared().waitUntilIdle();
            platform::MainThreadQueue::shared().runPending();
            return std::all_of(others.begin(), others.end(), [](const Ref<Heard>& h) { return h->calls == 1; });
        },
        10))
        << "the pictures of a host that answers waited for the slow ones";
    for (const Ref<Heard>& h : others) EXPECT_TRUE(h->finished && !h->failed);
    for (const Ref<Heard>& h : dripping) EXPECT_EQ(h->calls, 0);
    slow.clear();
    settle();
    for (const Ref<Heard>& h : dripping) EXPECT_EQ(h->calls, 1);
}

// A picture whose transfer timed out (or stalled) is not asked again while the configuration stays:
// it is refused at once, with one line. Its host's other pictures still are, and a new configuration
// asks it again.
TEST_F(DownloadedPicturesTest, APictureThatTimedOutIsNotAskedAgainForThatConfiguration) {
    HttpTestServer host;
    HttpTestServer::Reply drip;
    drip.shape = HttpTestServer::Shape::Trickle;
    drip.body = "slow";
    drip.trickleSeconds = 30;
    host.set("/a.png", drip);
    host.set("/b.png", {200, std::string(1000, 'x'), {}, false});
    Pictures::shared().setTransferSeconds(1);
    testsupport::LogCapture log;
    auto ask = [&](const char* name) {
        auto heard = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(host.url("/" + std::string(name)), name, heard.get());
        settle();
        EXPECT_EQ(heard->calls, 1) << name;
        return heard;
    };
    Ref<Heard> first = ask("a.png");
    EXPECT_TRUE(first->finished && first->failed);
    Ref<Heard> other = ask("b.png");
    EXPECT_TRUE(other->finished && !other->failed) << "its host's other picture was refused";
    Ref<Heard> again = ask("a.png");
    EXPECT_FALSE(again->finished);
    EXPECT_EQ(host.requests(), (std::vector<std::string>{"/a.png", "/b.png"}));
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: 'a.png' not downloaded: it timed out before, from that address"),
              1);
    keepOnly({"a.png", "b.png"});
    ask("a.png");
    EXPECT_EQ(host.requests(), (std::vector<std::string>{"/a.png", "/b.png", "/a.png"}));
}

// A transfer still under way after its first seconds gives its slot back and runs on beside the
// others, up to its own bound: the pictures waiting behind it start, from its host too. Such
// lasting transfers have a cap of their own; past it one keeps its slot until another ends. The
// clock decides only when the others start.
TEST_F(DownloadedPicturesTest, ALastingTransferGivesItsSlotBack) {
    static_assert(Pictures::kSlowTransfersAtOnce == Pictures::kTransfersAtOnce, "the cap is what the hosts fill");
    platform::ManualClock clock(100);
    platform::ScopedClock scoped(clock);
    Pictures::shared().setBudgetBytes(uint64_t(1) << 40);
    HttpTestServer::Reply drip;
    drip.shape = HttpTestServer::Shape::Trickle;
    drip.body = "slow";
    drip.trickleSeconds = 30;
    std::vector<std::unique_ptr<HttpTestServer>> slow;
    std::vector<Ref<Heard>> heard;
    auto ask = [&](HttpTestServer& host, const std::string& path, const std::string& name) {
        heard.push_back(Ref<Heard>::adopt(new Heard()));
        Pictures::shared().download(host.url(path), name, heard.back().get());
        return heard.back();
    };
    // Every slot taken by dripping hosts of four pictures each; then four more dripping pictures and
    // a good one on the first host, and a good one on another.
    for (size_t h = 0; h < Pictures::kTransfersAtOnce / Pictures::kTransfersPerHost; ++h) {
        slow.push_back(std::make_unique<HttpTestServer>());
        for (size_t i = 0; i < Pictures::kTransfersPerHost; ++i) {
            slow.back()->set("/d" + std::to_string(i) + ".png", drip);
            ask(*slow.back(), "/d" + std::to_string(i) + ".png", "h" + std::to_string(h) + "d" + std::to_string(i) + ".png");
        }
    }
    for (size_t i = 0; i < Pictures::kTransfersPerHost; ++i) {
        slow[0]->set("/late" + std::to_string(i) + ".png", drip);
        ask(*slow[0], "/late" + std::to_string(i) + ".png", "late" + std::to_string(i) + ".png");
    }
    slow[0]->set("/good.png", {200, std::string(1000, 'g'), {}, false});
    Ref<Heard> good = ask(*slow[0], "/good.png", "good.png");
    Ref<Heard> other = fetch("a.png");
    auto turn = [] {
        for (int i = 0; i < 3; ++i) {
            Pictures::shared().waitUntilIdle();
            platform::MainThreadQueue::shared().runPending();
            platform::IOPump::shared().pump();
        }
    };
    auto until = [&](const std::function<bool()>& done) {
        return platform::IOPump::shared().pumpUntil(
            [&] {
                turn();
                return done();
            },
            10);
    };
    auto lateAsked = [&] {
        const std::vector<std::string> paths = slow[0]->requests();
        return std::count_if(paths.begin(), paths.end(), [](const std::string& p) { return p.rfind("/late", 0) == 0; });
    };
    turn();
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), Pictures::kTransfersAtOnce);
    clock.advance(Pictures::kSlowAfterSeconds - 0.5);
    turn();
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), Pictures::kTransfersAtOnce) << "handed back too early";
    EXPECT_EQ(lateAsked(), 0);
    EXPECT_TRUE(server.requests().empty());
    // Set aside: the pictures waiting start, the other host's comes in meanwhile.
    clock.advance(1);
    EXPECT_TRUE(until([&] { return other->calls == 1; })) << "a picture waited behind lasting ones";
    EXPECT_TRUE(other->finished && !other->failed);
    EXPECT_TRUE(slow[0]->awaitRequests(2 * Pictures::kTransfersPerHost, 10));
    EXPECT_EQ(lateAsked(), long(Pictures::kTransfersPerHost));
    // The first host's four late ones last too, past the cap: they keep its slots.
    clock.advance(Pictures::kSlowAfterSeconds);
    turn();
    EXPECT_EQ(good->calls, 0);
    // A host's lasting ones end: as many of the late ones go aside, and the good picture starts.
    slow[1].reset();
    EXPECT_TRUE(until([&] { return good->calls == 1; }));
    EXPECT_TRUE(good->finished && !good->failed);
    slow.clear();
    settle();
    for (const Ref<Heard>& h : heard) EXPECT_EQ(h->calls, 1);
}

// A picture is the game's by its name and its address: a name given another address is not held;
// its picture is fetched from there and replaces the one kept once it is whole. Until then, and when
// that fails, the one kept stays, held for its own address only.
TEST_F(DownloadedPicturesTest, ANameGivenAnotherAddressIsFetchedAgainAndReplacedWhenWhole) {
    server.set("/new.png", {200, std::string(1000, 'n'), {}, false});
    fetchAll({"a.png"});
    const std::string old = server.url("/a.png"), renamed = server.url("/new.png"), missing = server.url("/missing.png");
    EXPECT_TRUE(Pictures::shared().holds("a.png", old));
    EXPECT_FALSE(Pictures::shared().holds("a.png", renamed));
    auto ask = [&](const std::string& address) {
        auto heard = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(address, "a.png", heard.get());
        settle();
        EXPECT_EQ(heard->calls, 1);
        return heard->finished && !heard->failed;
    };
    testsupport::LogCapture quiet;
    EXPECT_FALSE(ask(missing));
    EXPECT_EQ(testsupport::readFile(file("a.png")), std::string(1000, 'x'));
    EXPECT_TRUE(Pictures::shared().holds("a.png", old));
    EXPECT_FALSE(Pictures::shared().holds("a.png", missing));
    EXPECT_TRUE(ask(renamed));
    EXPECT_EQ(testsupport::readFile(file("a.png")), std::string(1000, 'n'));
    EXPECT_TRUE(Pictures::shared().holds("a.png", renamed));
    EXPECT_FALSE(Pictures::shared().holds("a.png", old));
    restart();
    EXPECT_TRUE(Pictures::shared().holds("a.png", renamed)) << "the list forgot its address";
    EXPECT_FALSE(Pictures::shared().holds("a.png", old));
}

// A picture kept from an address is the one that address gives: asked for again from there, at a
// later start too, it is answered as kept, without a transfer, whenever it is asked for (a slow disk
// may still hold the store's first look at its list); from another address it is fetched.
TEST_F(DownloadedPicturesTest, AKeptPictureAskedFromItsAddressIsAnsweredWithoutATransfer) {
    struct Case {
        const char* what;
        bool newStart, slowDisk;
    };
    const Case cases[] = {{"in the same run", false, false},
                          {"at the next start", true, false},
                          {"at the next start, before the store has read its list", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir folder;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", folder.path());
        HttpTestServer host;
        host.set("/shot-hd.png", {200, std::string(1000, 'h'), {}, false});
        host.set("/moved/shot-hd.png", {200, std::string(1000, 'm'), {}, false});
        auto heard = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(host.url("/shot-hd.png"), "shot-hd.png", heard.get());
        settle();
        ASSERT_TRUE(heard->finished && !heard->failed && !heard->kept);
        // A slow disk holds the store's first look at its list.
        std::optional<testsupport::HeldFileLooks> slow;
        if (c.newStart) {
            Pictures::destroyShared();
            if (c.slowDisk) slow.emplace(Pictures::pathOf(Pictures::kListFileName));
            Pictures::shared().open();
        }
        auto again = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(host.url("/shot-hd.png"), "shot-hd.png", again.get());
        if (slow) {
            EXPECT_FALSE(Pictures::shared().holds("shot-hd.png", host.url("/shot-hd.png")))
                << "the list was read before the picture was asked for";
            slow->letGo();
        }
        settle();
        EXPECT_EQ(again->calls, 1);
        EXPECT_TRUE(again->finished && !again->failed && again->kept);
        EXPECT_TRUE(Pictures::shared().holds("shot-hd.png", host.url("/shot-hd.png")));
        EXPECT_EQ(host.requests(), std::vector<std::string>{"/shot-hd.png"});
        auto moved = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(host.url("/moved/shot-hd.png"), "shot-hd.png", moved.get());
        settle();
        EXPECT_TRUE(moved->finished && !moved->failed && !moved->kept);
        EXPECT_EQ(testsupport::readFile(file("shot-hd.png")), std::string(1000, 'm'));
        keepOnly({});
    }
}

// A configuration taken removes the downloaded pictures it does not name, and only those: a file of
// the player's stays, whatever its name, and so does a downloaded one that someone else has written
// over since (it is forgotten: the next configuration leaves it too).
TEST_F(DownloadedPicturesTest, ANewConfigurationRemovesOnlyDownloadedPicturesItNoLongerNames) {
    fetchAll({"a.png", "b.png", "c.png"});
    testsupport::writeFile(playersFile("p.png"), "the player's");
    testsupport::writeFile(file("c.png"), "written over by another program");
    testsupport::LogCapture log;
    keepOnly({"b.png"});
    EXPECT_FALSE(exists("a.png"));
    EXPECT_TRUE(exists("b.png"));
    EXPECT_TRUE(exists("c.png"));
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: removed 1 pictures the configuration no longer names"), 1);
    keepOnly({});
    EXPECT_FALSE(exists("b.png"));
    EXPECT_TRUE(exists("c.png"));
    EXPECT_EQ(testsupport::readFile(playersFile("p.png")), "the player's");
}

// The player's own things in the documents folder, under a name a configuration gives a picture,
// are never looked at, written over or removed: the picture is downloaded into the store's folder.
TEST_F(DownloadedPicturesTest, ThePlayersThingsUnderAConfiguredNameAreNeverTouched) {
    using Step = std::function<void(const std::string& mine)>;
    const Step none = [](const std::string&) {};
    const Step writeMine = [](const std::string& mine) { testsupport::writeFile(mine, "the player's"); };
    const Step isMine = [](const std::string& mine) { EXPECT_EQ(testsupport::readFile(mine), "the player's"); };
    struct Case {
        const char* what;
        Step before, during;  // the transfer starts between them
        Step check;           // that it is as the player left it
    };
    const Case cases[] = {
        {"a file written under the name while the transfer runs", none, writeMine, isMine},
        {"a file there before", writeMine, none, isMine},
        {"a dangling symlink", [](const std::string& mine) { ASSERT_EQ(::symlink("nowhere.png", mine.c_str()), 0); },
         none,
         [](const std::string& mine) {
             char target[PATH_MAX] = {};
             ASSERT_GT(::readlink(mine.c_str(), target, sizeof target - 1), 0) << std::strerror(errno);
             EXPECT_STREQ(target, "nowhere.png");
         }},
        {"a folder", [](const std::string& mine) { ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0); }, none,
         [](const std::string& mine) {
             struct stat st {};
             ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
             EXPECT_TRUE(S_ISDIR(st.st_mode));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir folder;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", folder.path());
        const std::string mine = folder.file("p.png");
        c.before(mine);
        Ref<Heard> heard = fetch("p.png");
        Pictures::shared().waitUntilIdle();
        platform::MainThreadQueue::shared().runPending();
        c.during(mine);
        settle();
        EXPECT_EQ(heard->calls, 1);
        EXPECT_TRUE(heard->finished && !heard->failed);
        EXPECT_EQ(testsupport::readFile(file("p.png")), std::string(1000, 'x')) << "the picture is in the store's folder";
        c.check(mine);
        keepOnly({});
        restart();
        EXPECT_FALSE(exists("p.png"));
        c.check(mine);
    }
}

// The list is read again at the next start. A damaged one gets one line and counts as empty: the
// pictures it named are no longer known, and go as anything else the folder holds that no list names.
TEST_F(DownloadedPicturesTest, TheListOutlivesAStartAndADamagedOneCountsAsEmpty) {
    fetchAll({"a.png", "b.png"});
    restart();
    keepOnly({"b.png"});
    EXPECT_FALSE(exists("a.png")) << "the list was not read again";
    EXPECT_TRUE(exists("b.png"));

    const std::string list = file(Pictures::kListFileName);
    const std::string damaged[] = {"not a list", "<plist><dict><key>Pictures</key><string>x</string></dict></plist>",
                                   testsupport::readFile(list).substr(0, 200)};
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.substr(0, 40));
        fetchAll({"b.png"});
        testsupport::writeFile(list, bytes);
        testsupport::LogCapture log;
        restart();
        EXPECT_FALSE(exists("b.png"));
        EXPECT_EQ(log.count("GameEngineDownloadedPictures: the list of downloaded pictures " + list +
                            " is damaged; it counts as empty"),
                  1);
    }
    fetchAll({"c.png"});
    restart();
    EXPECT_TRUE(exists("c.png")) << "the list written anew was not read";
}

// A start removes what a killed run left in the store's folder: a picture renamed into place before
// the list recorded it, a transfer's partial file nobody holds. Kept pictures stay.
TEST_F(DownloadedPicturesTest, WhatAKilledRunLeftInTheFolderGoesAtTheNextStart) {
    fetchAll({"a.png"});
    {
        // Killed between the picture's rename and the list's write: the list never takes it.
        struct ListWritesStop {
            ListWritesStop() { platform::setFileStepHook(stop); }
            ~ListWritesStop() { platform::setFileStepHook(nullptr); }
            static bool stop(const char*, const std::string& path) {
                const std::string list = Pictures::kListFileName;
                return path.size() < list.size() || path.compare(path.size() - list.size(), list.size(), list) != 0;
            }
        } stopped;
        testsupport::LogCapture quiet;
        fetchAll({"b.png"});
    }
    testsupport::writeFile(file("c.png.partAb12Z9"), std::string(700, 'x'));
    testsupport::writeFile(file("d.png"), "a picture an earlier run renamed into place");
    ASSERT_TRUE(exists("b.png"));
    testsupport::LogCapture log;
    // Until the next start, a file the store did not download is not written over.
    Ref<Heard> before = fetch("d.png");
    settle();
    EXPECT_FALSE(before->finished);
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: 'd.png' not downloaded: a file of that name is there that the "
                        "game did not download"),
              1);
    restart();
    EXPECT_TRUE(exists("a.png"));
    for (const char* left : {"b.png", "c.png.partAb12Z9", "d.png"})
        EXPECT_FALSE(exists(left)) << left << ": a file no list names outlived the start";
    EXPECT_TRUE(exists(Pictures::kListFileName));
    EXPECT_EQ(log.count("GameEngineDownloadedPictures: removed 3 files"), 1);
    fetchAll({"d.png"});
}

// A "downloads" the game did not make is someone else's, whatever it is: a symlink to a folder, a
// file, or a folder of the player's (also where the documents folder is one of the player's). Nothing
// is written through it or removed from it, and no picture is downloaded this run (one line).
TEST_F(DownloadedPicturesTest, AFolderTheGameDidNotMakeIsNeitherWrittenNorEmptied) {
    testsupport::TempDir players;
    testsupport::writeFile(players.file("a.png"), "the player's");
    struct Case {
        const char* what;
        std::function<void(const std::string& at)> put;
    };
    const Case cases[] = {
        {"a symlink to a folder", [&](const std::string& at) { ASSERT_EQ(::symlink(players.path().c_str(), at.c_str()), 0); }},
        {"a file", [](const std::string& at) { testsupport::writeFile(at, "the player's"); }},
        {"a folder of the player's",
         [](const std::string& at) {
             ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
             testsupport::writeFile(at + "/b.png", "the player's");
             testsupport::writeFile(at + "/notes.txt", "the player's");
             testsupport::writeFile(at + "/x.png.part123456", "the player's");
         }},
        {"an empty folder of the player's", [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir folder;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", folder.path());
        const std::string at = folder.file(Pictures::kFolderName);
        c.put(at);
        const std::string before = describe(at);
        testsupport::LogCapture log;
        Pictures::shared().open();
        Ref<Heard> heard = fetch("b.png");
        settle();
        keepOnly({});
        restart();
        EXPECT_EQ(heard->calls, 1);
        EXPECT_FALSE(heard->finished);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(log.count("GameEngineDownloadedPictures: " + at + " is not a folder of the game's own"), 2)
            << "once a start";
        EXPECT_EQ(describe(at), before) << "touched";
    }
    EXPECT_EQ(testsupport::readFile(players.file("a.png")), "the player's");
    EXPECT_FALSE(platform::fileExists(players.file(Pictures::kListFileName)));
}

// A folder an earlier version of the game made holds its list: it is the game's, and goes on as the
// game's (what its list does not name goes, what it names stays).
TEST_F(DownloadedPicturesTest, AFolderAnEarlierVersionMadeWithItsListIsTheGames) {
    fetchAll({"a.png"});
    // What that version's folder held: its list and pictures, and no mark.
    const std::string folder = documents.file(Pictures::kFolderName);
    ASSERT_EQ(::unlink((folder + "/" + Pictures::kMarkFileName).c_str()), 0);
    testsupport::writeFile(file("x.png.partAb12Z9"), "a transfer that version left");
    restart();
    EXPECT_TRUE(exists("a.png"));
    EXPECT_FALSE(exists("x.png.partAb12Z9"));
    fetchAll({"b.png"});
    EXPECT_TRUE(exists("b.png"));
}

// An earlier version kept its pictures in the documents folder itself, listed with their stamps in
// a list there. The first start removes those still as it wrote them, and the partial files of its
// transfers nobody holds, then that list; what the player wrote since, or put there, stays.
TEST_F(DownloadedPicturesTest, AnEarlierVersionsPicturesInTheDocumentsFolderGoOnce) {
    auto entry = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(playersFile(name).c_str(), &st), 0) << name;
        platform::PlistValue e = platform::PlistValue::makeDict();
        e.set("Name", platform::PlistValue(name));
        e.set("Size", platform::PlistValue(int64_t(st.st_size)));
        e.set("Device", platform::PlistValue(int64_t(st.st_dev)));
        e.set("Inode", platform::PlistValue(int64_t(st.st_ino)));
        e.set("Modified", platform::PlistValue(int64_t(st.st_mtim.tv_sec)));
        e.set("ModifiedNanoseconds", platform::PlistValue(int64_t(st.st_mtim.tv_nsec)));
        return e;
    };
    struct File {
        const char* name;
        bool listed, changedSince, stays;
    };
    // A file that only looks like a transfer's partial file is the player's too.
    const File files[] = {
        {"old.png", true, false, false},
        {"rewritten.png", true, true, true},
        {"mine.png", false, false, true},
        {"gamedata.plist", false, false, true},
        {"big.png.partQ1w2E3", false, false, true},
        {"x.part123456", false, false, true},
    };
    platform::PlistValue list = platform::PlistValue::makeArray();
    for (const File& f : files) {
        testsupport::writeFile(playersFile(f.name), "as the earlier version wrote it");
        if (f.listed) list.push(entry(f.name));
    }
    for (const File& f : files)
        if (f.changedSince) testsupport::writeFile(playersFile(f.name), "the player's, written since");
    platform::PlistValue root = platform::PlistValue::makeDict();
    root.set("Pictures", std::move(list));
    ASSERT_TRUE(platform::writePlistFile(playersFile(Pictures::kListFileName), root, platform::PlistFormat::Xml,
                                         Pictures::kMaxListBytes));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        restart();
        for (const File& f : files)
            EXPECT_EQ(platform::fileExists(playersFile(f.name)), f.stays) << f.name;
        EXPECT_FALSE(platform::fileExists(playersFile(Pictures::kListFileName)));
    }
    EXPECT_EQ(testsupport::readFile(playersFile("rewritten.png")), "the player's, written since");

    // An earlier list that names nothing goes too, said as it goes.
    platform::PlistValue empty = platform::PlistValue::makeDict();
    empty.set("Pictures", platform::PlistValue::makeArray());
    ASSERT_TRUE(platform::writePlistFile(playersFile(Pictures::kListFileName), empty, platform::PlistFormat::Xml,
                                         Pictures::kMaxListBytes));
    {
        testsupport::LogCapture log;
        restart();
        EXPECT_FALSE(platform::fileExists(playersFile(Pictures::kListFileName)));
        EXPECT_EQ(log.count("GameEngineDownloadedPictures: removed 0 pictures an earlier version kept in " +
                            documents.path() + ", and its list " + playersFile(Pictures::kListFileName)),
                  1);
    }

    // A damaged earlier list stays, and so does everything it may name, with a line at each start.
    testsupport::writeFile(playersFile("mine.png"), "the player's");
    testsupport::writeFile(playersFile(Pictures::kListFileName), "<plist><dict><key>Pictures</key>");
    for (int start = 0; start < 2; ++start) {
        testsupport::LogCapture log;
        restart();
        EXPECT_EQ(log.count("GameEngineDownloadedPictures: the earlier list of downloaded pictures " +
                            playersFile(Pictures::kListFileName) + " is damaged; it stays, and so does what it names"),
                  1);
        EXPECT_EQ(testsupport::readFile(playersFile(Pictures::kListFileName)), "<plist><dict><key>Pictures</key>");
        EXPECT_EQ(testsupport::readFile(playersFile("mine.png")), "the player's");
    }
}

// Names the store cannot keep a picture under are refused before any request, with one line: a path,
// the store's own files, and a name whose transfer's temporary ("<name>.partXXXXXX") is past the file
// system's limit.
TEST_F(DownloadedPicturesTest, NamesTheStoreCannotKeepAreRefusedBeforeAnyRequest) {
    fetchAll({"a.png"});
    for (const std::string& name : {std::string("../a.png"), std::string(Pictures::kListFileName),
                                    std::string(Pictures::kMarkFileName), std::string(246, 'n') + ".png",
                                    std::string(241, 'n') + ".png"}) {
        SCOPED_TRACE(name.size());
        testsupport::LogCapture log;
        auto heard = Ref<Heard>::adopt(new Heard());
        Pictures::shared().download(server.url("/a.png"), name, heard.get());
        settle();
        EXPECT_EQ(heard->calls, 1);
        EXPECT_FALSE(heard->finished);
        EXPECT_EQ(log.count("not downloaded: not a name the store can keep"), 1);
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(Pictures::isKeptName(std::string(245, 'n')));
    EXPECT_TRUE(Pictures::isKeptName(std::string(244, 'n')));
}

}  // namespace
