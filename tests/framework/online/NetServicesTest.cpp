// Downloads, the remote configuration over real HTTP, reachability and analytics events.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>

#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineDownload.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineReachability.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"
#include "platform/net/Reachability.h"
#include "support/AllocationProbe.h"
#include "support/HttpTestServer.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

using platform::PlistValue;
using testsupport::HttpTestServer;

namespace {

// Every wait in this file passes this as its time limit, so a false result from pumpUntil means
// the limit ran out rather than that the condition failed.
constexpr double kPatience = 20;  // seconds of real time before a transfer counts as hung

// Turns of the pump and of the main thread's tasks (where a configuration read on the service's
// thread is taken) until `done`, or kPatience of real time.
bool pumpTasksUntil(const std::function<bool()>& done) {
    // The main queue is drained inside the predicate, before `done` is checked, so a reading that
    // was just handed over is seen on the same turn. The result is pumpUntil's own: false when
    // kPatience runs out.
    return platform::IOPump::shared().pumpUntil(
        [&] {
            platform::MainThreadQueue::shared().runPending();
            return done();
        },
        kPatience);
}

// Copies what the download reports at the moment of the callback. In the first test the download
// pointer goes out of scope right after start(), so these fields are the only record of the
// outcome; `calls` lets a test check that exactly one callback came.
struct Finished : NSObject, GameEngineDownloadDelegate {
    void downloadFinished(GameEngineDownload* download) override {
        ++calls;
        finished = download->isFinished();
        failed = download->hasFailed();
        data = download->responseData();
    }
    int calls = 0;
    bool finished = false, failed = false;
    std::optional<std::string> data;
};

// Sets the caller's flag from its destructor, so a test can see when the last reference to the
// download goes away.
struct TrackedDownload : GameEngineDownload {
    explicit TrackedDownload(bool* destroyed) : _destroyed(destroyed) {}
    ~TrackedDownload() override { *_destroyed = true; }
    bool* _destroyed;
};

// Counts lines, not occurrences: the bool adds 0 or 1 per line. For example, lines {"x x", "a x",
// "b"} with needle "x" give 2.
size_t countContaining(const testsupport::LogCapture& log, const std::string& needle) {
    size_t n = 0;
    for (const std::string& line : log.lines()) n += line.find(needle) != std::string::npos;
    return n;
}

// A redirect that ends at 200 counts as success. A 304 counts as failure like a 404. A redirect to
// a non-http scheme fails the same way a refused connection does.
TEST(GameEngineDownload, OutcomesAndTheirLogLines) {
    HttpTestServer server;
    server.set("/ok", {200, "body", {}, false});
    server.set("/unchanged", {304, "", {}, false});
    server.set("/redirect", {302, "", {{"Location", "/ok"}}, false});
    server.set("/to-ftp", {302, "", {{"Location", "ftp://127.0.0.1/x"}}, false});
    // A port from closedPort() gives a connection error instead of an HTTP status.
    const std::string closed = "http://127.0.0.1:" + std::to_string(HttpTestServer::closedPort()) + "/x";
    struct Case {
        const char* name;
        std::string url;
        bool failed;
        const char* logLine;  // the one line expected, or nullptr
    };
    const Case cases[] = {
        {"200", server.url("/ok"), false, nullptr},
        {"redirect to 200", server.url("/redirect"), false, nullptr},
        {"304", server.url("/unchanged"), true, "respone code: 304"},
        {"404", server.url("/missing"), true, "respone code: 404"},
        {"closed port", closed, true, "error:"},
        {"redirect to ftp", server.url("/to-ftp"), true, "error:"},
        {"file address", "file:///etc/passwd", true, "error:"},
    };
    // A fresh delegate and a fresh LogCapture for each case keep the line counts per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* delegate = new Finished();
        testsupport::LogCapture log;
        {
            // An empty second argument keeps the body in memory; the file test passes a path
            // instead and expects no data.
            GameEngineDownload* d = GameEngineDownload::downloadFrom(c.url, "");
            d->setDelegate(delegate);
            d->start();
        }
        // ASSERT leaves the whole test if a transfer hangs, instead of checking a delegate that
        // was never called.
        ASSERT_TRUE(platform::IOPump::shared().pumpUntil([&] { return delegate->calls > 0; }, kPatience));
        EXPECT_EQ(delegate->calls, 1);
        EXPECT_TRUE(delegate->finished);
        EXPECT_EQ(delegate->failed, c.failed);
        // A failure logs exactly one line, and that line holds both the common prefix and the part
        // that is specific to the case.
        if (c.failed) {
            EXPECT_FALSE(delegate->data);
            EXPECT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(countContaining(log, "GameEngineDownloader: Failed to download file"), 1u);
            EXPECT_EQ(countContaining(log, c.logLine), 1u);
        } else {
            EXPECT_EQ(delegate->data, "body");
            // Success logs nothing at all.
            EXPECT_TRUE(log.lines().empty());
        }
        // Balances the `new` above; the delegate is never touched again after this.
        delegate->release();
    }
}

TEST(GameEngineDownload, IntoAFile) {
    HttpTestServer server;
    server.set("/new", {200, "new", {}, false});
    testsupport::TempDir dir;
    const std::string target = dir.file("feed.png");
    // The "old" content lets the test show that a failed download leaves the target alone and a
    // successful one replaces it.
    testsupport::writeFile(target, "old");

    // The file is complete when the delegate hears of it.
    struct ReadsTheFile : Finished {
        // The file is read inside the callback, so the check proves the file was written before
        // the delegate heard.
        void downloadFinished(GameEngineDownload* download) override {
            Finished::downloadFinished(download);
            contents = testsupport::readFile(download->path());
        }
        std::string contents;
    };
    // Order matters here: the failing path runs first while "old" is still in the file. If "/new"
    // ran first, "/missing" would find "new".
    for (auto [path, failed, contents] : {std::tuple{"/missing", true, "old"}, std::tuple{"/new", false, "new"}}) {
        SCOPED_TRACE(path);
        auto* delegate = new ReadsTheFile();
        GameEngineDownload* d = GameEngineDownload::downloadFrom(server.url(path), target);
        d->setDelegate(delegate);
        d->start();
        ASSERT_TRUE(platform::IOPump::shared().pumpUntil([&] { return delegate->calls > 0; }, kPatience));
        EXPECT_EQ(delegate->failed, failed);
        EXPECT_FALSE(delegate->data);  // the body went to the file
        EXPECT_EQ(delegate->contents, contents);
        delegate->release();
    }
}

TEST(GameEngineDownload, WithoutDelegateOrOwnerCompletesAndIsFreed) {
    HttpTestServer server;
    server.set("/ok", {200, "body", {}, false});
    bool destroyed = false;
    // The subclass is built directly and initialised with initFrom, because downloadFrom would not
    // give a TrackedDownload.
    auto* d = new TrackedDownload(&destroyed);
    d->initFrom(server.url("/ok"), "");
    d->start();
    // This drops the test's only reference while the transfer is running.
    d->release();
    // Still alive after the release, so the running transfer holds its own reference.
    EXPECT_FALSE(destroyed);
    // Freed once the transfer completes, even with no delegate to hear of it.
    EXPECT_TRUE(platform::IOPump::shared().pumpUntil([&] { return destroyed; }, kPatience));
}

// Sets "BRONDIX_APPCONFIG_URL" for the scope.
class ConfigAddress {
public:
    explicit ConfigAddress(const std::string& url) {
        // The value is copied before setenv runs, because setenv may overwrite the storage that
        // getenv's pointer refers to.
        if (const char* old = std::getenv("BRONDIX_APPCONFIG_URL")) _old = old;
        setenv("BRONDIX_APPCONFIG_URL", url.c_str(), 1);
    }
    // Restores the earlier value, or removes the variable if it was unset, so one test's address
    // never reaches the next.
    ~ConfigAddress() {
        if (_old)
            setenv("BRONDIX_APPCONFIG_URL", _old->c_str(), 1);
        else
            unsetenv("BRONDIX_APPCONFIG_URL");
    }

private:
    // Empty when the variable was unset before the scope began.
    std::optional<std::string> _old;
};

struct Counter : NSObject, GameEngineAppConfigObserver {
    // Counts notifications only; it never reads the configuration.
    void appConfigurationChanged() override { ++calls; }
    int calls = 0;
};

// Serialises the dict into the plist bytes that the test server returns as a body.
std::string configBody(PlistValue::Dict entries) { return platform::serializePlist(PlistValue(std::move(entries))); }

TEST(GameEngineAppConfig, FetchedOverHttpAndHandedToObservers) {
    HttpTestServer server;
    server.set("/cfg/appconfig_v1.0.plist", {200, configBody({{"Ads", PlistValue::makeDict()}}), {}, false});
    // The address ends in "/" and the service appends the file name, as the request path checked
    // below shows.
    ConfigAddress address(server.url("/cfg/"));
    testsupport::RegistryScope registry;
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();  // starts the first download
    // The parsed configuration arrives through a main-queue task, so the wait has to drain that
    // queue.
    ASSERT_TRUE(pumpTasksUntil([&] { return config->appConfig() != nullptr; }));
    EXPECT_TRUE((*config->appConfig())["Ads"].isDict());
    // Exactly one request, to the versioned file name.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/cfg/appconfig_v1.0.plist"});
    ASSERT_TRUE(config->lastDownloadDate());

    auto* once = new Counter();
    auto* twice = new Counter();
    auto* deaf = new NSObject();
    // Observers registered elsewhere are counted first, so the final count is checked relative to
    // them.
    const size_t others = config->observerCount();
    config->registerObserver(once);
    // Registering while a configuration is present notifies the new observer at once.
    EXPECT_EQ(once->calls, 1);  // at once, a configuration being present
    config->registerObserver(twice);
    config->registerObserver(twice);
    config->registerObserver(deaf);
    // Each registration notifies at once, so the two registrations of `twice` give 2 calls, and
    // `deaf` is accepted without being called.
    EXPECT_EQ(twice->calls, 2);
    config->notifyObservers();
    EXPECT_EQ(once->calls, 2);
    // Duplicate registrations stay as separate entries: one notify calls `twice` two more times,
    // from 2 to 4.
    EXPECT_EQ(twice->calls, 4);
    config->unRegisterObserver(twice);
    config->notifyObservers();
    // One unRegisterObserver removed both of the entries for `twice`, so it stays at 4.
    EXPECT_EQ(twice->calls, 4);
    // Plus 2 for `once` and `deaf`; neither entry of `twice` is left.
    EXPECT_EQ(config->observerCount(), others + 2);  // the one that does not answer stays

    // A captive portal's page keeps the configuration, tells nobody and leaves the next call free.
    server.set("/cfg/appconfig_v1.0.plist", {200, "<html><body>Sign in</body></html>", {}, false});
    // The manual clock starts far from zero, and from here on the throttle reads the time from it.
    platform::ManualClock clock(1e7);
    platform::ScopedClock useClock(clock);
    // Baselines, so the requests and calls below are counted from this point.
    const size_t requests = server.requests().size();
    const int heard = once->calls;
    testsupport::LogCapture log;
    config->downloadConfiguration();  // the first one ran on another clock: not throttled here
    const char* notADict = "GameEngineAppConfig: downloaded configuration is not a property-list dictionary";
    // The refusal line is the sign that the body was read; the reading lands through the main
    // queue.
    ASSERT_TRUE(pumpTasksUntil([&] { return log.contains(notADict); }));
    EXPECT_EQ(server.requests().size(), requests + 1);
    // The earlier configuration is kept and no observer is told of the refused body.
    EXPECT_TRUE((*config->appConfig())["Ads"].isDict());
    EXPECT_EQ(once->calls, heard);
    config->downloadConfiguration();
    EXPECT_FALSE(log.contains("too early"));
    // The same page again: asked for, and said once a configuration.
    EXPECT_TRUE(platform::IOPump::shared().pumpUntil(
        [&] { return server.requests().size() == requests + 2 && platform::IOPump::shared().activeTransfers() == 0; },
        kPatience));
    // Its reading, handed to the main queue by the service's thread.
    EXPECT_TRUE(platform::IOPump::shared().pumpUntil(
        [] { return platform::MainThreadQueue::shared().runPending() > 0; }, kPatience));
    // The same refused page, fetched twice, is reported once.
    EXPECT_EQ(log.count(notADict), 1);

    // Removes the test's remaining registrations before releasing, so the observer list no longer
    // names released objects.
    for (NSObject* o : {static_cast<NSObject*>(once), static_cast<NSObject*>(deaf)}) config->unRegisterObserver(o);
    once->release();
    twice->release();
    deaf->release();
}

// A downloaded configuration costs the main thread no parse: the transfer's end hands the body on,
// and a later turn of the main queue takes the finished configuration in one step. The one it
// replaces is let go off the main thread too (a large one builds to many times its download).
TEST(GameEngineAppConfig, ADownloadedConfigurationIsReadOffTheMainThread) {
    HttpTestServer server;
    server.set("/cfg/appconfig_v1.0.plist", {200, configBody({{"Ads", PlistValue::makeDict()}}), {}, false});
    ConfigAddress address(server.url("/cfg/"));
    testsupport::RegistryScope registry;
    auto* heard = new Counter();
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();  // starts the first download
    config->registerObserver(heard);
    // Waits only until the transfer has ended, without running main-queue tasks, to catch the
    // state in between.
    ASSERT_TRUE(platform::IOPump::shared().pumpUntil(
        [&] { return !server.requests().empty() && platform::IOPump::shared().activeTransfers() == 0; }, kPatience));
    // Nothing is installed yet: the body still waits for the main queue.
    EXPECT_EQ(config->appConfig(), nullptr) << "parsed on the main thread, as the transfer ended";
    EXPECT_EQ(heard->calls, 0);
    ASSERT_TRUE(pumpTasksUntil([&] { return config->appConfig() != nullptr; }));
    EXPECT_TRUE((*config->appConfig())["Ads"].isDict());
    // One notification, for the first configuration.
    EXPECT_EQ(heard->calls, 1);

    // The counters are atomic because the deleter may run on a thread other than the test's.
    std::atomic<int> freed{0}, freedOnMain{0};
    // The text's deleter records whether it runs on the main thread, which shows where the
    // replaced configuration is let go.
    PlistValue::SharedString text(new std::string(100, 'x'), [&](const std::string* s) {
        freedOnMain += platform::MainThreadQueue::isMainThread();
        ++freed;
        delete s;
    });
    // Installs a configuration that is the only holder of the tracked text.
    config->configurationDownloaded(testsupport::dict({{"Pad", PlistValue(std::move(text))}}));
    // Replacing it drops the last reference to the text, so the deleter should run once.
    config->configurationDownloaded(testsupport::dict({{"Ads", PlistValue::makeDict()}}));
    ASSERT_TRUE(platform::IOPump::shared().pumpUntil([&] { return freed == 1; }, kPatience));
    // The release happened away from the main thread.
    EXPECT_EQ(freedOnMain, 0);
    // 1 from the first download plus 1 for each of the two configurationDownloaded calls gives 3.
    EXPECT_EQ(heard->calls, 3);
    config->unRegisterObserver(heard);
    heard->release();
}

// A window restored every half minute fetches the configuration again: the same bytes are the
// configuration already taken, which is not taken again and says nothing (its observers would say
// all their lines again); a changed one is taken, and says its own lines afresh.
TEST(GameEngineAppConfig, TheSameConfigurationFetchedAgainIsNotTakenAgainAndSaysNothing) {
    // A value of 0 turns the throttle off (see the throttle test), so each fetch below goes out.
    // The changed body differs only by dropping "Ads".
    const std::string first = configBody({{"MinimumSecondsBetweenDownloads", PlistValue(0)}, {"Ads", PlistValue::makeDict()}});
    const std::string changed = configBody({{"MinimumSecondsBetweenDownloads", PlistValue(0)}});
    HttpTestServer server;
    server.set("/cfg/appconfig_v1.0.plist", {200, first, {}, false});
    ConfigAddress address(server.url("/cfg/"));
    testsupport::RegistryScope registry;
    auto* heard = new Counter();
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    config->registerObserver(heard);
    ASSERT_TRUE(pumpTasksUntil([&] { return config->appConfig() != nullptr; }));
    // The generation goes up by one for each configuration that is taken, so an unchanged
    // generation means the bytes were not taken again.
    const uint64_t generation = config->generation();
    // Fetched and read to its end: the reading is on the main queue when the service's thread is idle.
    auto fetch = [&] {
        // Counts from the current total, so each fetch waits for exactly one new request.
        const size_t before = server.requests().size();
        config->downloadConfiguration();
        return platform::IOPump::shared().pumpUntil(
            [&] { return server.requests().size() == before + 1 && platform::IOPump::shared().activeTransfers() == 0; },
            kPatience);
    };
    // The body's reading, which the service's thread hands to the main queue.
    auto read = [&] {
        return platform::IOPump::shared().pumpUntil([] { return platform::MainThreadQueue::shared().runPending() > 0; },
                                                    kPatience);
    };
    testsupport::LogCapture log;
    // Three refetches of identical bytes: no new generation, no notification and no "Downloaded"
    // line.
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE(again);
        ASSERT_TRUE(fetch());
        ASSERT_TRUE(read());
        EXPECT_EQ(config->generation(), generation);
        EXPECT_EQ(heard->calls, 1);
        EXPECT_FALSE(log.contains("Downloaded app configuration"));
    }
    // What a fetch says is said once a configuration, and what the taking says not at all.
    const std::vector<std::string> said = log.lines();
    // A set the same size as the list means no line was repeated across the refetches.
    EXPECT_EQ(std::set<std::string>(said.begin(), said.end()).size(), said.size());
    log.clear();
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(read());
    // A fourth identical fetch, counted from a clean log, logs nothing at all.
    EXPECT_EQ(log.lines(), std::vector<std::string>{});

    server.set("/cfg/appconfig_v1.0.plist", {200, changed, {}, false});
    ASSERT_TRUE(fetch());
    // Changed bytes raise the generation by exactly one, and with it come one notification and one
    // "Downloaded" line.
    ASSERT_TRUE(pumpTasksUntil([&] { return config->generation() == generation + 1; }));
    EXPECT_EQ(heard->calls, 2);
    EXPECT_EQ(log.count("GameEngineAppConfig: Downloaded app configuration"), 1);
    config->unRegisterObserver(heard);
    heard->release();
}

// Everything a configuration causes the log to say is held to one total, whatever its consumers'
// shares add up to; the same configuration taken again leaves it spent, a changed one renews it.
TEST(GameEngineAppConfig, AConfigurationsLinesAreHeldToOneTotal) {
    testsupport::RegistryScope registry;
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    const std::string first = configBody({{"Ads", PlistValue::makeDict()}});
    const std::string changed = configBody({{"Ads", PlistValue::makeDict()}, {"Pad", PlistValue(1)}});
    // 1000 lines for each of five shares is 5000 lines, far past any total, so the cap decides how
    // much is written.
    auto sayEverything = [&] {
        const GameEngineConfigLines& lines = config->lines();
        for (int i = 0; i < 1000; ++i)
            for (const auto& share : {lines.whole, lines.checks, lines.feeds, lines.list, lines.pictures})
                share->log("line %04d of a configuration, as long as a line about a campaign or a feed is", i);
    };
    auto bytes = [](const testsupport::LogCapture& log) {
        size_t n = 0;
        for (const std::string& line : log.lines()) n += line.size();
        return n;
    };
    testsupport::LogCapture log;
    // The log is cleared after parsing, so only the lines written through the shares are counted.
    config->parseConfiguration(first);
    log.clear();
    sayEverything();
    // The cap may be passed by up to 100 bytes for each share's notice that it has run out.
    EXPECT_LE(bytes(log), GameEngineConfigLines::kBytes + 5 * 100) << "one line saying so for each share";
    // Close to the total: the shares together used up almost all of it before being cut off.
    EXPECT_GT(bytes(log), GameEngineConfigLines::kBytes - 200);
    log.clear();
    config->parseConfiguration(first);
    sayEverything();
    // Taking the same configuration again does not renew the spent total.
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    config->parseConfiguration(changed);
    EXPECT_TRUE(log.contains("GameEngineAppConfig: Downloaded app configuration"));
    log.clear();
    sayEverything();
    // A changed configuration renews the whole total.
    EXPECT_GT(bytes(log), GameEngineConfigLines::kBytes - 200);
    // Waits for the pictures service to finish its work before the scope ends.
    GameEngineDownloadedPictures::shared().waitUntilIdle();
}

TEST(GameEngineAppConfig, UrlWithAndWithoutPlatformKey) {
    testsupport::RegistryScope registry;
    // Made with no address, its own download is refused at once: nothing goes out to the network
    // or is still running when the test ends.
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    ConfigAddress address("https://config.example/base/");
    testsupport::LogCapture log;
    // The address's base plus the template's file name.
    EXPECT_EQ(config->makeURLForFile(GameEngineAppConfig::kFileTemplate), "https://config.example/base/appconfig_v1.0.plist");
    EXPECT_TRUE(log.contains("URL is 'https://config.example/base/appconfig_v1.0.plist'"));
    gameEngineDevice->setAppConfigPlatformKey("tv");
    // With a platform key set, the key goes in just before ".plist".
    EXPECT_EQ(config->makeURLForFile(GameEngineAppConfig::kFileTemplate), "https://config.example/base/appconfig_v1.0.tv.plist");
}

TEST(GameEngineAppConfig, WithoutAnAddressItSaysOnceThatItIsOff) {
    // An empty address counts as no address.
    ConfigAddress address("");
    testsupport::LogCapture log;
    testsupport::RegistryScope registry;
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    for (int i = 0; i < 3; ++i) config->downloadConfiguration();
    // Three download calls give one "off" line, and no download or URL is made.
    EXPECT_EQ(log.count("the remote configuration is off"), 1);
    EXPECT_FALSE(log.contains("Downloading"));
    EXPECT_FALSE(log.contains("URL is"));
}

TEST(GameEngineAppConfig, HostileDownloadsAreRefusedWithALine) {
    testsupport::RegistryScope registry;
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    // Any later download goes to this fetcher, which answers with nothing at once, so no network
    // is used.
    config->setFetcher([](auto done) { done(std::nullopt); });
    // A valid configuration is installed first, so each refusal can be shown to keep it.
    config->parseConfiguration(configBody({{"Ads", PlistValue::makeDict()}}));
    std::string nul = configBody({{"Ads", "abcdef"}});
    // Puts three NUL bytes into an XML string value.
    nul.replace(nul.find("bcd"), 3, std::string(3, '\0'));
    const std::pair<std::string, const char*> cases[] = {
        {testsupport::nestedBinaryList(100000), "nested too deeply"},
        {testsupport::nestedXmlList(100000), "nested too deeply"},
        {nul, "a character XML does not allow"},
        {testsupport::sharedTextDict("Ads"), "too much shared text or data"},
    };
    // Each refusal said once a configuration: the same junk again says nothing more.
    testsupport::LogCapture log;
    for (const auto& [bytes, why] : cases) {
        SCOPED_TRACE(why);
        config->parseConfiguration(bytes);
        // Each refusal is logged with a shared prefix followed by the reason for that case.
        EXPECT_TRUE(log.contains(std::string("GameEngineAppConfig: downloaded configuration refused: ") + why));
        // A refused body leaves the earlier configuration in place.
        EXPECT_TRUE((*config->appConfig())["Ads"].isDict());
    }
    // Removes the scripted fetcher so later downloads go back to the service's own path.
    config->setFetcher(nullptr);
}

// A configuration may build up to 32 times its download: every copy of it on the way in is that
// much heap again, so the service moves what was parsed or fetched into place.
TEST(GameEngineAppConfig, AConfigurationIsHeldOnce) {
    // Skipped where the build cannot count heap use.
    if (!testsupport::AllocationProbe::available()) GTEST_SKIP() << "no allocation probe in this build";
    // 1 MiB of list that builds about 29 MB, within its budget: padding, and one text shared 7000 times.
    using namespace handmade;
    const std::string body =
        binaryList({binaryDict({1, 2}, {3, 4}), binaryAscii("Pad"), binaryAscii("News"),
                    binaryData(std::string(1000000, 'd')), binaryArray(std::vector<uint32_t>(7000, 5)),
                    binaryAscii(std::string(4000, 'n'))});
    size_t held, parsing;
    std::optional<PlistValue> value;
    {
        testsupport::AllocationProbe probe;
        value = platform::parsePlist(body);
        // `parsing` is the peak heap of parsing alone, the part a downloaded body always costs.
        parsing = probe.peak();
    }
    ASSERT_TRUE(value);
    {
        testsupport::AllocationProbe probe;
        PlistValue copy = *value;
        // `held` is the peak heap of one full copy of the parsed value, the size of a copy.
        held = probe.peak();
    }
    struct Route {
        const char* name;
        size_t alone;  // what the route takes without the service
        std::function<void(GameEngineAppConfig*)> prepare, run;
    };
    // The fetcher moves this value out, so it has to outlive prepare().
    std::optional<PlistValue> answer;
    // The fetcher's route costs nothing by itself, because prepare() makes its copy before the
    // probe starts counting.
    const Route routes[] = {
        {"a downloaded body", parsing, [](GameEngineAppConfig*) {},
         [&](GameEngineAppConfig* config) { config->parseConfiguration(body); }},
        {"a fetcher's answer", 0,
         [&](GameEngineAppConfig* config) {
             answer = value;
             // Moves the parsed value into the callback, so that handing it over makes no copy.
             config->setFetcher([&](auto done) { done(std::move(answer)); });
         },
         [](GameEngineAppConfig* config) {
             config->downloadConfiguration();
             // The fetched value is installed by a main-queue task, so the queue is drained inside
             // the probe.
             platform::MainThreadQueue::shared().runPending();
         }},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        // Each route has its own scope and its own Instance(), so neither route sees the other's
        // configuration.
        testsupport::RegistryScope registry;
        GameEngineAppConfig* config = GameEngineAppConfig::Instance();
        r.prepare(config);
        size_t peak;
        {
            testsupport::AllocationProbe probe;
            r.run(config);
            peak = probe.peak();
        }
        // Cleared before the ASSERT, because an early return would otherwise leave installed a
        // fetcher that refers to locals of this test.
        config->setFetcher(nullptr);
        ASSERT_TRUE(config->appConfig());
        EXPECT_EQ((*config->appConfig())["News"].size(), 7000u);
        // A quarter of a copy is the slack allowed: for example, with `held` at 29 MB the peak
        // must stay under alone + 7.25 MB, which one extra copy would pass.
        EXPECT_LT(peak, r.alone + held / 4) << "one copy takes " << held;
    }
}

TEST(GameEngineAppConfig, ThrottleFollowsTheConfiguration) {
    testsupport::RegistryScope registry;
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    platform::ManualClock clock(1e7);
    platform::ScopedClock useClock(clock);
    int fetches = 0;
    // The fetcher answers with nothing, so fetches never change the configuration; only
    // parseConfiguration does.
    config->setFetcher([&](auto done) {
        ++fetches;
        done(std::nullopt);
    });
    struct Case {
        const char* name;
        std::optional<PlistValue> interval;  // nullopt: no configuration at all; None: key absent
        double after;
        bool downloads;
    };
    // From these cases: the default interval is 600 s; waiting exactly the interval (30 after 30)
    // is allowed; 0 and negative values turn the throttle off; removing the key brings back 600 s.
    const Case cases[] = {
        {"no configuration: always", std::nullopt, 1, true},
        {"default, 10 s later", PlistValue(), 10, false},
        {"default, 600 s later", PlistValue(), 600, true},
        {"30, 10 s later", PlistValue(30), 10, false},
        {"30, 30 s later", PlistValue(30), 30, true},
        {"0: off", PlistValue(0), 0, true},
        {"-5: off", PlistValue(-5), 0, true},
        {"absent again: back to 600", PlistValue(), 599, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing has been parsed before the first case, which is why it has no configuration and
        // why it must come first.
        if (c.interval) {
            PlistValue::Dict root;
            // A None value leaves the key out, so the default applies.
            if (!c.interval->isNone()) root["MinimumSecondsBetweenDownloads"] = *c.interval;
            config->parseConfiguration(configBody(root));
        }
        config->downloadConfiguration();  // the start the throttle measures from
        // Runs the fetcher's handoff, so this first call is finished before time moves on.
        platform::MainThreadQueue::shared().runPending();
        const int before = fetches;
        clock.advance(c.after);
        testsupport::LogCapture log;
        // Only this call is checked: whether it fetched or was throttled.
        config->downloadConfiguration();
        platform::MainThreadQueue::shared().runPending();
        EXPECT_EQ(fetches, before + (c.downloads ? 1 : 0));
        EXPECT_EQ(log.contains("GameEngineAppConfig: don't download, too early"), !c.downloads);
        // Moves time far ahead, so the next case's first call is never throttled because of this
        // one.
        clock.advance(10000);
    }
    config->setFetcher(nullptr);
}

TEST(GameEngineReachability, StatusFromFlags) {
    using namespace platform::reachability;
    struct Case {
        uint32_t flags;
        GameEngineNetworkStatus status;
    };
    // With Reachable set, a required connection still counts as reachable when it comes up on
    // demand or on traffic, unless intervention is needed. WWAN counts only together with
    // Reachable.
    const Case cases[] = {
        {0, NotReachable},
        {kReachable, ReachableViaWiFi},
        {kReachable | kConnectionRequired | kConnectionOnDemand, ReachableViaWiFi},
        {kReachable | kConnectionRequired | kConnectionOnTraffic, ReachableViaWiFi},
        {kReachable | kConnectionRequired, NotReachable},
        {kReachable | kConnectionRequired | kConnectionOnDemand | kInterventionRequired, NotReachable},
        {kReachable | kIsWWAN | kConnectionRequired, ReachableViaWWAN},
        {kIsWWAN, NotReachable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameEngineReachability::networkStatusForFlags(c.flags), c.status) << c.flags;
    EXPECT_EQ(GameEngineReachability::localWiFiStatusForFlags(kReachable | kIsDirect), ReachableViaWiFi);
    // Local Wi-Fi also needs the direct flag; Reachable alone is not enough.
    EXPECT_EQ(GameEngineReachability::localWiFiStatusForFlags(kReachable), NotReachable);
}

// Installs a flags source for the scope.
class ScriptedFlags {
public:
    ScriptedFlags() {
        // Every query gets the current `flags`, so the test can change them between calls.
        platform::setReachabilityFlagsSource([this](const platform::ReachabilityTarget&) { return flags; });
    }
    ~ScriptedFlags() { platform::setReachabilityFlagsSource(nullptr); }
    // An empty value stands for flags that cannot be read.
    std::optional<uint32_t> flags;
};

TEST(GameEngineReachability, ManagerFollowsChanges) {
    using namespace platform::reachability;
    ScriptedFlags source;
    source.flags = kReachable | kConnectionRequired | kConnectionOnDemand;
    testsupport::LogCapture log;
    GameEngineReachabilityManager* manager = GameEngineReachabilityManager::Instance();
    // Creating the manager reads the flags once and logs them.
    EXPECT_FALSE(manager->isInternetReachable());  // reachable, but a connection must come up first
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), "InternetConnection\tReachability Flags: -R c---D--\tOnline:No");

    source.flags = kReachable | kIsDirect;
    // Makes the manager read the scripted source again.
    platform::reachabilityMayHaveChanged();
    EXPECT_TRUE(manager->isInternetReachable());
    EXPECT_EQ(log.lines().back(), "InternetConnection\tReachability Flags: -R ------d\tOnline:Yes");

    source.flags = std::nullopt;  // unreadable
    platform::reachabilityMayHaveChanged();
    // Flags that cannot be read count as offline.
    EXPECT_FALSE(manager->isInternetReachable());
    GameEngineReachability* wifi = GameEngineReachability::reachabilityForLocalWiFi();
    EXPECT_EQ(wifi->currentReachabilityStatus(), NotReachable);
    // With no flags, no connection is reported as required.
    EXPECT_FALSE(wifi->isConnectionRequired());
    // The argument is an IPv4 address in network byte order, hence the htonl.
    EXPECT_EQ(GameEngineReachability::makeAddressKey(htonl(0x0A000102)), "10.0.1.2");
    // Drops the manager, so nothing made here with the scripted source reaches another test.
    GameEngineReachabilityManager::resetInstance();
}

TEST(GameEngineAnalytics, EventsAndDeprecatedVariants) {
    testsupport::RegistryScope registry;
    GameEngineAnalytics* analytics = GameEngineAnalytics::Instance();
    GameEngineAnalyticsTracker* tracker = analytics->defaultTracker();
    ASSERT_NE(tracker, nullptr);
    analytics->logEventActionLabel("Interstitial", "Available", std::nullopt);
    analytics->logEventActionLabel("Interstitial", "Show", "Newsfeed");
    analytics->logEvent("Newsfeed", "Fetched");
    analytics->logEvent("Install", "DeterminePurchase", "Free", 7);
    const auto& sent = tracker->sentEvents();
    // Each of these four calls records one event, with an empty optional where no label or value
    // was given.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent[0].label);
    EXPECT_FALSE(sent[0].value);
    EXPECT_EQ(sent[1].label, "Newsfeed");
    EXPECT_FALSE(sent[2].label);
    EXPECT_EQ(sent[3].value, 7);

    testsupport::LogCapture log;
    analytics->logEvent("Game");
    analytics->logEvent("Game", "Mode", "Season");
    analytics->logEventDict("Game", PlistValue::makeDict());
    EXPECT_EQ(tracker->sentEvents().size(), 4u);
    // Each of these deprecated calls logs the same warning and sends nothing.
    EXPECT_EQ(log.lines(), std::vector<std::string>(3, "GameEngineAnalytics: Warning! Using deprecated logEvent"));

    // A long run keeps only the latest events.
    for (int i = 0; i < 1000; ++i) analytics->logEvent("Install", "Click", "feed" + std::to_string(i), i);
    // The tracker keeps only its last kSentKept events. For example, if it kept 100, the values
    // 900 to 999 would remain.
    ASSERT_EQ(tracker->sentEvents().size(), GameEngineAnalyticsTracker::kSentKept);
    EXPECT_EQ(tracker->sentEvents().back().value, 999);
    EXPECT_EQ(tracker->sentEvents().front().value, int(1000 - GameEngineAnalyticsTracker::kSentKept));
}

}  // namespace
