// Real transfers against the loopback server.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/image/PictureEnd.h"
#include "platform/net/IOPump.h"
#include "platform/net/Reachability.h"
#include "support/HttpTestServer.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

using platform::HttpRequest;
using platform::HttpResponse;
using platform::IOPump;
using testsupport::HttpTestServer;

namespace {

constexpr double kPatience = 20;  // seconds of real time before a transfer counts as hung

std::optional<HttpResponse> fetch(const HttpRequest& request) {
    std::optional<HttpResponse> result;
    int calls = 0;
    IOPump::shared().get(request, [&](const HttpResponse& r) {
        ++calls;
        result = r;
    });
    EXPECT_FALSE(result) << "answered before a pump turn";
    EXPECT_TRUE(IOPump::shared().pumpUntil([&] { return calls > 0; }, kPatience));
    IOPump::shared().pump();
    EXPECT_EQ(calls, 1);
    return result;
}

TEST(IOPump, GetTable) {
    HttpTestServer server;
    server.set("/ok", {200, "hello", {}, false});
    server.set("/unchanged", {304, "", {}, false});
    server.set("/redirect", {302, "", {{"Location", "/ok"}}, false});
    server.set("/to-ftp", {302, "", {{"Location", "ftp://127.0.0.1/x"}}, false});
    server.set("/big", {200, std::string(2000, 'x'), {}, false});
    server.set("/big-unannounced", {200, std::string(2000, 'x'), {}, true});
    const std::string closed = "http://127.0.0.1:" + std::to_string(HttpTestServer::closedPort()) + "/x";

    struct Case {
        const char* name;
        std::string url;
        size_t cap;
        bool transportFailed;
        long status;
        const char* body;
    };
    const Case cases[] = {
        {"200", server.url("/ok"), 1024, false, 200, "hello"},
        {"304", server.url("/unchanged"), 1024, false, 304, ""},
        {"404", server.url("/missing"), 1024, false, 404, ""},
        {"redirect to 200", server.url("/redirect"), 1024, false, 200, "hello"},
        {"redirect to ftp", server.url("/to-ftp"), 1024, true, 0, ""},
        {"file address", "file:///etc/passwd", 1024, true, 0, ""},
        {"empty address", "", 1024, true, 0, ""},
        {"closed port", closed, 1024, true, 0, ""},
        {"over the cap", server.url("/big"), 1000, true, 0, ""},
        {"over the cap, length not announced", server.url("/big-unannounced"), 1000, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.url;
        request.maxBytes = c.cap;
        auto r = fetch(request);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->transportFailed, c.transportFailed) << r->error;
        if (c.transportFailed) {
            EXPECT_FALSE(r->error.empty());
        }
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
}

TEST(IOPump, FileDestinationIsReplacedOnlyOn200) {
    HttpTestServer server;
    server.set("/ok", {200, "new", {}, false});
    server.set("/big", {200, std::string(100, 'x'), {}, false});
    testsupport::TempDir dir;
    const std::string target = dir.file("image.png");
    auto into = [&](const std::string& path, size_t cap) {
        HttpRequest request;
        request.url = server.url(path);
        request.destination = target;
        request.maxBytes = cap;
        return fetch(request);
    };
    const std::pair<const char*, size_t> failing[] = {{"/missing", 1000}, {"/big", 10}};
    for (auto [path, cap] : failing) {
        SCOPED_TRACE(path);
        testsupport::writeFile(target, "old");
        auto r = into(path, cap);
        ASSERT_TRUE(r);
        EXPECT_EQ(testsupport::readFile(target), "old");
    }
    auto r = into("/ok", 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(testsupport::readFile(target), "new");
    // No temporaries are left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// A disk that refuses a step of the temporary's writing (a full disk: a write, the flush to the disk,
// the close) fails the transfer with the system's reason: nothing is renamed into place, and the
// temporary goes.
TEST(IOPump, ADownloadTheDiskDidNotTakeWholeFailsWithTheSystemsReason) {
    HttpTestServer server;
    server.set("/picture.png", {200, std::string(18133, 'p'), {}, false});
    testsupport::TempDir dir;
    const std::string target = dir.file("picture.png");
    static std::string failing;  // the step that answers "no space left"
    struct FullDisk {
        explicit FullDisk(const std::string& step) {
            failing = step;
            platform::setFileStepHook(hook);
        }
        ~FullDisk() { platform::setFileStepHook(nullptr); }
        static bool hook(const char* step, const std::string& path) {
            if (failing != step || path.find(".part") == std::string::npos) return true;
            errno = ENOSPC;
            return false;
        }
    };
    for (const char* step : {"write", "sync", "close"}) {
        SCOPED_TRACE(step);
        testsupport::writeFile(target, "old");
        std::optional<HttpResponse> r;
        {
            FullDisk full(step);
            HttpRequest request;
            request.url = server.url("/picture.png");
            request.destination = target;
            r = fetch(request);
        }
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->transportFailed);
        EXPECT_EQ(r->error, "could not write " + target + ": No space left on device");
        EXPECT_TRUE(testsupport::readFile(target) == "old") << "the destination was replaced";
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << "a temporary was left";
    }
}

// A body whose length is not announced ends where the connection closed, as a transfer cut short
// does: a picture is whole only with its own end (PNG's IEND, JPEG's EOI); an announced length is
// held to whatever the body is. Either way a body cut short, or past the cap, replaces nothing.
TEST(IOPump, BodiesCutShortOrPastTheCapAreToldApartAndReplaceNothing) {
    testsupport::PngFixture fixture;
    fixture.width = 64;
    fixture.height = 48;
    for (int i = 0; i < 64 * 48 * 4; ++i) fixture.samples.push_back(uint8_t(i * 7));
    const std::string png = testsupport::pngBytes(fixture);
    const std::string jpeg = testsupport::jpegBytes(64, 48, std::vector<uint8_t>(64 * 48 * 3, 120));
    HttpTestServer server;
    auto serve = [&](const char* path, std::string body, bool announced, std::string claimed = "") {
        HttpTestServer::Reply reply;
        reply.body = std::move(body);
        reply.unannouncedLength = !announced || !claimed.empty();
        if (!claimed.empty()) reply.headers.push_back({"Content-Length", claimed});
        server.set(path, reply);
    };
    serve("/png", png, false);
    serve("/png-cut", png.substr(0, png.size() / 2), false);
    serve("/png-cut-by-its-end", png.substr(0, png.size() - 1), false);
    serve("/jpeg", jpeg, false);
    serve("/jpeg-cut", jpeg.substr(0, jpeg.size() - 2), false);
    serve("/text", "not a picture", false);
    serve("/png-announced-cut", png.substr(0, png.size() / 2), true, std::to_string(png.size()));
    serve("/big", std::string(5000, 'x'), true);
    serve("/big-unannounced", std::string(5000, 'x'), false);
    serve("/claims-big", "x", true, "5000");

    struct Case {
        const char* path;
        bool picture;  // the body is held to a picture's end
        bool whole, cutShort, overCap;
    };
    const Case cases[] = {
        {"/png", true, true, false, false},
        {"/png-cut", true, false, true, false},
        {"/png-cut-by-its-end", true, false, true, false},
        {"/jpeg", true, true, false, false},
        {"/jpeg-cut", true, false, true, false},
        {"/text", true, false, true, false},
        {"/text", false, true, false, false},
        {"/png-announced-cut", true, false, true, false},
        {"/png-announced-cut", false, false, true, false},
        {"/big", true, false, false, true},
        {"/big-unannounced", false, false, false, true},
        {"/claims-big", false, false, false, true},
    };
    testsupport::TempDir dir;
    const std::string target = dir.file("picture");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.picture ? " as a picture" : ""));
        testsupport::writeFile(target, "old");
        HttpRequest request;
        request.url = server.url(c.path);
        request.destination = target;
        request.maxBytes = 4096;
        if (c.picture) request.isWholeBody = platform::endsAsWholePicture;
        auto r = fetch(request);
        ASSERT_TRUE(r);
        EXPECT_EQ(!r->transportFailed && r->status == 200, c.whole) << r->error;
        EXPECT_EQ(r->cutShort, c.cutShort) << r->error;
        EXPECT_EQ(r->overCap, c.overCap) << r->error;
        if (c.whole) {
            EXPECT_NE(testsupport::readFile(target), "old");
        } else {
            EXPECT_EQ(testsupport::readFile(target), "old");
            EXPECT_FALSE(r->error.empty());
        }
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << "a temporary was left";
    }
}

// Whatever a server sends is read within the transfer's wire cap: headers, chunk framing and
// extensions and trailers count as its body does. Each answer here brings a few body bytes, or none,
// for ever (or for 12 MB), and ends over the cap, to memory or to a file, having read at most one
// read past what the cap allows.
TEST(IOPump, EverythingReadCountsAgainstTheCap) {
    using Shape = HttpTestServer::Shape;
    HttpTestServer server;
    HttpTestServer::Reply extensions;
    extensions.shape = Shape::ChunkExtensions;
    HttpTestServer::Reply someExtensions = extensions;
    someExtensions.chunks = 200;  // a whole body of 200 bytes in 12 MB
    HttpTestServer::Reply longExtension = extensions;
    longExtension.extensionBytes = 4 << 20;  // framing alone, far past the cap
    HttpTestServer::Reply headers;
    headers.shape = Shape::EndlessHeaders;
    HttpTestServer::Reply trailers;
    trailers.shape = Shape::TrailerFlood;
    server.set("/extensions", extensions);
    server.set("/some-extensions", someExtensions);
    server.set("/long-extension", longExtension);
    server.set("/headers", headers);
    server.set("/trailers", trailers);
    // The client reads at most this much at once.
    constexpr size_t kOneRead = 16 << 10;
    testsupport::TempDir dir;
    const std::string target = dir.file("picture");
    for (const char* path : {"/extensions", "/some-extensions", "/long-extension", "/headers", "/trailers"}) {
        for (bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(path) + (toFile ? " to a file" : ""));
            HttpRequest request;
            request.url = server.url(path);
            request.maxBytes = 64 << 10;
            request.timeoutSeconds = 10;
            if (toFile) request.destination = target;
            auto r = fetch(request);
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->transportFailed);
            EXPECT_TRUE(r->overCap) << r->error;
            EXPECT_FALSE(r->cutShort);
            EXPECT_GT(r->wireBytes, request.maxBytes);
            EXPECT_LE(r->wireBytes, request.wireCapBytes() + kOneRead);
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

// A transfer that brings its body slower than its floor ends as too slow, whether the headers came
// at once or crawl too; neither counts as past the cap or cut short.
TEST(IOPump, ATransferSlowerThanItsFloorEnds) {
    using Shape = HttpTestServer::Shape;
    HttpTestServer server;
    HttpTestServer::Reply body;
    body.shape = Shape::Trickle;
    body.body = std::string(100, 'x');
    body.trickleSeconds = 3;
    HttpTestServer::Reply all = body;
    all.trickleHeaders = true;
    all.trickleSeconds = 0.1;
    server.set("/body", body);
    server.set("/all", all);
    for (const char* path : {"/body", "/all"}) {
        SCOPED_TRACE(path);
        HttpRequest request;
        request.url = server.url(path);
        request.timeoutSeconds = 15;
        request.floorSeconds = 0.5;
        request.floorBytesPerSecond = 100;
        auto r = fetch(request);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->transportFailed);
        EXPECT_NE(r->error.find("too slow"), std::string::npos) << r->error;
        EXPECT_FALSE(r->overCap);
        EXPECT_FALSE(r->cutShort);
    }
}

// A header line past the client's limit is refused as what it is: nothing ran out.
TEST(IOPump, AnOverLongHeaderLineIsRefusedAsSuch) {
    HttpTestServer server;
    server.set("/long", {200, "x", {{"X-Long", std::string(300000, 'h')}}, false});
    HttpRequest request;
    request.url = server.url("/long");
    auto r = fetch(request);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->transportFailed);
    EXPECT_EQ(r->error, "a header line longer than 102400 bytes");
}

// A transfer still under way a while after it was asked for is said to last, once, from the pump and
// by the process's clock; one that ends first never is. Its completion runs as ever.
TEST(IOPump, ATransferUnderWayIsSaidToLastOnce) {
    platform::ManualClock clock(50);
    platform::ScopedClock scoped(clock);
    HttpTestServer server;
    HttpTestServer::Reply trickle;
    trickle.shape = HttpTestServer::Shape::Trickle;
    trickle.body = "ab";
    trickle.trickleSeconds = 0.2;
    server.set("/slow", trickle);
    server.set("/ok", {200, "hello", {}, false});
    HttpRequest slow, quick;
    slow.url = server.url("/slow");
    quick.url = server.url("/ok");
    int lasted = 0, quickLasted = 0, ended = 0;
    IOPump::shared().get(slow, [&](const HttpResponse&) { ++ended; }, 10, [&] { ++lasted; });
    IOPump::shared().get(quick, [&](const HttpResponse&) { ++ended; }, 10, [&] { ++quickLasted; });
    EXPECT_TRUE(IOPump::shared().pumpUntil([&] { return ended == 1; }, kPatience));
    clock.advance(9.9);
    IOPump::shared().pump();
    EXPECT_EQ(lasted, 0);
    clock.advance(0.2);
    IOPump::shared().pump();
    IOPump::shared().pump();
    EXPECT_EQ(lasted, 1);
    EXPECT_EQ(quickLasted, 0);
    EXPECT_TRUE(IOPump::shared().pumpUntil([&] { return ended == 2; }, kPatience));
    clock.advance(100);
    IOPump::shared().pump();
    EXPECT_EQ(lasted, 1);
}

// The transfer runs while the main thread does not pump; its completion waits for the next pump.
TEST(IOPump, TransfersRunWithoutThePump) {
    HttpTestServer server;
    server.set("/ok", {200, "hello", {}, false});
    HttpRequest request;
    request.url = server.url("/ok");
    int calls = 0;
    IOPump::shared().get(request, [&](const HttpResponse& r) {
        ++calls;
        EXPECT_EQ(r.body, "hello");
    });
    EXPECT_TRUE(server.awaitClosedByClient(1, kPatience)) << "the transfer did not run without the pump";
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(IOPump::shared().activeTransfers(), 1u);
    EXPECT_TRUE(IOPump::shared().pumpUntil([&] { return calls > 0; }, kPatience));
    IOPump::shared().pump();
    EXPECT_EQ(calls, 1);
}

// A pump's shutdown ends its transfers at once, mid-body, and runs none of their completions, then
// or later. Shutting down again changes nothing; a GET asked for afterwards runs as ever.
TEST(IOPump, ShutdownEndsTransfersAndRunsNoCompletion) {
    using Shape = HttpTestServer::Shape;
    HttpTestServer server;
    HttpTestServer::Reply endless;
    endless.shape = Shape::ChunkExtensions;
    HttpTestServer::Reply slow;
    slow.shape = Shape::Trickle;
    slow.body = "slow";
    slow.trickleSeconds = 30;
    server.set("/endless", endless);
    server.set("/slow", slow);
    server.set("/ok", {200, "hello", {}, false});
    testsupport::TempDir dir;
    int calls = 0;
    {
        IOPump pump;
        for (const char* path : {"/endless", "/slow"}) {
            HttpRequest request;
            request.url = server.url(path);
            request.maxBytes = size_t(1) << 40;
            request.destination = dir.file(path + 1);
            pump.get(request, [&](const HttpResponse&) { ++calls; });
        }
        ASSERT_TRUE(server.awaitRequests(2, kPatience)) << "the transfers did not start without the pump";
        pump.shutdown();
        EXPECT_EQ(pump.activeTransfers(), 0u);
        EXPECT_TRUE(server.awaitClosedByClient(2, kPatience)) << "the connections were left open";
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a temporary was left";
        pump.shutdown();
        pump.pump();
        EXPECT_EQ(calls, 0);

        HttpRequest later;
        later.url = server.url("/ok");
        std::optional<HttpResponse> r;
        pump.get(later, [&](const HttpResponse& response) { r = response; });
        EXPECT_TRUE(pump.pumpUntil([&] { return bool(r); }, kPatience));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "hello");
        pump.get(later, [&](const HttpResponse&) { ++calls; });
    }
    // Its destruction is a shutdown too.
    EXPECT_EQ(calls, 0);
}

// A name lookup that never answers, as from a name server that is gone: this binary's getaddrinfo
// comes before the C library's for every caller in the process (the HTTP client's lookup thread
// too). The host below waits until released; any other name is looked up as ever.
constexpr const char* kSilentHost = "silent-name-server.test";

struct SilentLookups {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;
} gSilentLookups;

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
    if (node && std::strcmp(node, kSilentHost) == 0) {
        std::unique_lock<std::mutex> lock(gSilentLookups.mutex);
        ++gSilentLookups.entered;
        gSilentLookups.changed.notify_all();
        gSilentLookups.changed.wait(lock, [] { return gSilentLookups.released; });
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace {

// A transfer whose name lookup hangs ends with the pump's shutdown at once: the lookup is left to its
// own thread, not waited for.
TEST(IOPump, ShutdownDoesNotWaitForANameLookup) {
    SilentLookups& lookups = gSilentLookups;
    {
        std::lock_guard<std::mutex> lock(lookups.mutex);
        lookups.entered = 0;
        lookups.released = false;
    }
    int calls = 0;
    IOPump pump;
    HttpRequest request;
    request.url = std::string("http://") + kSilentHost + "/config.plist";
    pump.get(request, [&](const HttpResponse&) { ++calls; });
    {
        std::unique_lock<std::mutex> lock(lookups.mutex);
        ASSERT_TRUE(lookups.changed.wait_for(lock, std::chrono::duration<double>(kPatience),
                                             [&] { return lookups.entered > 0; }))
            << "the lookup did not start";
    }
    // Answered only after a long while, so a shutdown that waits for it ends instead of hanging.
    std::thread answer([&] {
        std::unique_lock<std::mutex> lock(lookups.mutex);
        lookups.changed.wait_for(lock, std::chrono::duration<double>(kPatience), [&] { return lookups.released; });
        lookups.released = true;
        lookups.changed.notify_all();
    });
    pump.shutdown();
    bool answeredFirst = false;
    {
        std::lock_guard<std::mutex> lock(lookups.mutex);
        answeredFirst = lookups.released;
        lookups.released = true;
    }
    lookups.changed.notify_all();
    answer.join();
    EXPECT_FALSE(answeredFirst) << "the shutdown waited for the name lookup";
    EXPECT_EQ(pump.activeTransfers(), 0u);
    pump.pump();
    EXPECT_EQ(calls, 0);
}

TEST(IOPump, WatchedSocketsAreServedFromThePump) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int ready = 0;
    IOPump::shared().watchSocket(pair[0], POLLIN, [&](short) {
        char c;
        if (read(pair[0], &c, 1) == 1) ++ready;
    });
    IOPump::shared().pump();
    EXPECT_EQ(ready, 0);
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    IOPump::shared().pump();
    EXPECT_EQ(ready, 1);
    // What a callback leaves is reported again on the next turn, once a turn: a reader may stop
    // early so that the frame runs, and lose nothing.
    ASSERT_EQ(write(pair[1], "xyz", 3), 3);
    for (int turn = 1; turn <= 4; ++turn) {
        IOPump::shared().pump();
        EXPECT_EQ(ready, 1 + std::min(turn, 3)) << "turn " << turn;
    }
    IOPump::shared().unwatchSocket(pair[0]);
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    IOPump::shared().pump();
    EXPECT_EQ(ready, 4);
    close(pair[0]);
    close(pair[1]);
}

TEST(Reachability, FlagsFromTheRoutingTable) {
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    const std::string defaultRoute = "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\n";
    const std::string lan = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n";
    const std::string loopback = "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\n";
    const std::string down = "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\n";
    using platform::ReachabilityTarget;
    using namespace platform::reachability;
    struct Case {
        const char* name;
        std::string table;
        uint32_t internet, linkLocal;
    };
    const Case cases[] = {
        {"no routes", header, 0, 0},
        {"default route and LAN", header + defaultRoute + lan, kReachable, kReachable | kIsDirect},
        {"LAN only", header + lan, 0, kReachable | kIsDirect},
        {"loopback and a route that is down", header + loopback + down, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::reachabilityFlagsFromRoutes(c.table, {ReachabilityTarget::Internet, 0, ""}), c.internet);
        EXPECT_EQ(platform::reachabilityFlagsFromRoutes(c.table, {ReachabilityTarget::LinkLocal, 0, ""}), c.linkLocal);
    }
}

}  // namespace
