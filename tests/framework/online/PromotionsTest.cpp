// Affiliate store links over real HTTP, the page-like offer and the trailer view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "framework/online/GameEngineAffiliate.h"
#include "framework/online/GameEngineFacebook.h"
#include "framework/online/GameEngineVideoViewController.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/URLOpener.h"
#include "platform/net/IOPump.h"
#include "support/HttpTestServer.h"
#include "support/OpenedURLs.h"
#include "support/TestSupport.h"

using testsupport::HttpTestServer;

namespace {

using testsupport::OpenedURLs;

// Checks how affiliate store links are built from a store host taken from the environment and a
// link parameter, how openAffiliateFor follows HTTP redirects served by a local test server, how
// the like action picks a URL, and how the video controller opens and escapes its URL. EnvScope,
// NoDevice and AffiliateParam each change one piece of global state and put it back in their
// destructors, so these tests leave environment variables, the device global and the link
// parameter as they found them. kRedirectPatience is the limit handed to each pumpUntil while a
// redirect chain resolves.
constexpr double kRedirectPatience = 20;

// Sets environment variables for the scope and puts the old values back.
class EnvScope {
public:
    // Only the first set() of a name saves the earlier value, so setting a name twice still
    // restores what it held before the scope; nullopt records that the name was unset.
    void set(const std::string& name, const std::string& value) {
        if (!_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Names that were unset before the scope are unset again rather than left as empty strings.
    ~EnvScope() {
        for (const auto& [name, value] : _saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> _saved;
};

// No device: the country code is unknown.
struct NoDevice {
    // With gameEngineDevice null, LinkForms expects every affiliate link to use the "us" store
    // country, even for a "de" input link.
    NoDevice() : saved(gameEngineDevice) { gameEngineDevice = nullptr; }
    ~NoDevice() { gameEngineDevice = saved; }
    GameEngineDevice* saved;
};

struct AffiliateParam {
    // Saves the current link parameter before replacing it, and the destructor writes it back.
    AffiliateParam(const std::string& v) : saved(GameEngineAffiliate::Instance()->linkParamPHG()) {
        GameEngineAffiliate::Instance()->setLinkParamPHG(v);
    }
    ~AffiliateParam() { GameEngineAffiliate::Instance()->setLinkParamPHG(saved); }
    std::string saved;
};

TEST(GameEngineAffiliate, LinkForms) {
    EnvScope env;
    env.set("BRONDIX_STORE_WEB_HOST", "store.example");
    NoDevice noDevice;
    AffiliateParam param("at=1a2b3c");
    struct Case {
        const char* link;
        const char* path;  // store path
        const char* affiliate;
    };
    const Case cases[] = {
        {"https://store.example/us/app/ball/id123", "app/ball/id123",
         "https://store.example/us/app/ball/id123?at=1a2b3c&ct=SIG"},
        {"http://store.example/us/APP/ball/id1", "APP/ball/id1", "https://store.example/us/APP/ball/id1?at=1a2b3c&ct=SIG"},
        {"https://store.example/de/app/x/id9?mt=8", "app/x/id9?mt=8",
         "https://store.example/us/app/x/id9?mt=8&at=1a2b3c&ct=SIG"},
        {"https://elsewhere.example/page", "", "https://elsewhere.example/page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(GameEngineAffiliate::makeAffiliateCompatibleLink(c.link), c.path);
        EXPECT_EQ(GameEngineAffiliate::getAffiliateLinkFor(c.link, "SIG"), c.affiliate);
    }
    // The country "DE" appears lowercased in the path, and with an empty third argument no ct
    // parameter is added.
    EXPECT_EQ(GameEngineAffiliate::getAffiliateLinkForPHG("app/x", "DE", ""), "https://store.example/de/app/x?at=1a2b3c");
    // A non-affiliate link keeps its own query and adds neither at nor ct.
    EXPECT_EQ(GameEngineAffiliate::getNonAffiliateLinkFor("app/x?y=1", "FR"), "https://store.example/fr/app/x?y=1");

    // An empty first argument gives "Unknown_" followed by the whole tag.
    EXPECT_EQ(GameEngineAffiliate::generateSignature("", "MOREGAMES"), "Unknown_MOREGAMES");
    // A 40-character first argument is kept whole, and only "NE" of "NEWSFEED" follows the
    // underscore: 40 + 1 + 2 = 43 characters.
    const std::string sig = GameEngineAffiliate::generateSignature(std::string(40, 'b'), "NEWSFEED");
    EXPECT_EQ(sig.size(), 43u);
    EXPECT_EQ(sig, std::string(40, 'b') + "_NE");
}

TEST(GameEngineAffiliate, NoStoreHostKeepsLinks) {
    EnvScope env;
    // With the host set but empty, no link counts as a store link, so even a store-shaped path is
    // returned unchanged.
    env.set("BRONDIX_STORE_WEB_HOST", "");
    AffiliateParam param("at=1a2b3c");
    EXPECT_EQ(GameEngineAffiliate::getAffiliateLinkFor("https://x.example/us/app/a", "S"), "https://x.example/us/app/a");
}

TEST(GameEngineAffiliate, FollowsRedirectsOverHttp) {
    HttpTestServer server;
    // /a redirects to /b and /b to /c, which answers 200, so the expected open is /b, the last
    // address that itself redirected.
    server.set("/a", {302, "", {{"Location", "/b"}}, false});
    server.set("/b", {301, "", {{"Location", "/c"}}, false});
    server.set("/c", {200, "store page", {}, false});
    server.set("/plain", {200, "page", {}, false});
    server.set("/old", {302, "", {{"Location", "/plain"}}, false});
    server.set("/scheme", {302, "", {{"Location", "itms-apps://store/app/1"}}, false});
    server.set("/loop", {302, "", {{"Location", "/loop"}}, false});
    // closedPort() gives a port with nothing listening, so the connection fails.
    const std::string closed = "http://127.0.0.1:" + std::to_string(HttpTestServer::closedPort()) + "/x";
    struct Case {
        const char* name;
        std::string link;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"two hops open the last redirecting address", server.url("/a"), {server.url("/b")}},
        {"no redirect opens the fallback", server.url("/plain"), {server.url("/plain")}},
        {"a failed connection opens nothing", closed, {}},
        {"a redirect to another scheme opens nothing", server.url("/scheme"), {}},
        {"an endless chain opens nothing", server.url("/loop"), {}},
    };
    GameEngineAffiliate* affiliate = GameEngineAffiliate::Instance();
    // An earlier link's redirect must not leak into the next one.
    {
        OpenedURLs opened;
        affiliate->openAffiliateFor(server.url("/old"), "MOREGAMES");
        // ASSERT stops the test if the redirect never ends, instead of letting the next case start
        // while this one is still busy.
        ASSERT_TRUE(platform::IOPump::shared().pumpUntil([&] { return !affiliate->redirectInProgress(); }, kRedirectPatience));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedURLs opened;
        affiliate->openAffiliateFor(c.link, "MOREGAMES");
        // The redirect is followed only while IOPump runs, so right after the call it is still in
        // progress.
        EXPECT_TRUE(affiliate->redirectInProgress());
        affiliate->openAffiliateFor(server.url("/plain"), "MOREGAMES");  // dropped while busy
        ASSERT_TRUE(platform::IOPump::shared().pumpUntil([&] { return !affiliate->redirectInProgress(); }, kRedirectPatience));
        // The cases that expect nothing show that the /plain call made while busy opened nothing
        // either.
        EXPECT_EQ(opened.urls, c.opened);
    }
}

// Counts like-change notifications so the test can tell whether it was reached.
struct LikeObserver : NSObject, GameEngineFacebookLikeObserver {
    void facebookLikeChanged() override { ++calls; }
    int calls = 0;
};

TEST(GameEngineFacebook, LikeFlagPageAndObservers) {
    // A fresh storage built from an empty dictionary makes hasLiked() start false whatever earlier
    // tests stored; it is swapped back at the end, and EXPECT rather than ASSERT keeps that
    // restore reachable.
    GameEngineStorage* savedStore = gameEngineStorage;
    Ref<GameEngineStorage> store = autoreleased(new GameEngineStorage());
    store->initWithDictionary(platform::PlistValue::makeDict());
    gameEngineStorage = store.get();
    EnvScope env;
    env.set("BRONDIX_MAKER_SOCIAL_APP", "socialapp://page/42");
    env.set("BRONDIX_MAKER_SOCIAL_PAGE", "https://social.example/maker");
    platform::setURLOpener(nullptr);

    GameEngineFacebook* fb = GameEngineFacebook::Instance();
    EXPECT_TRUE(fb->isSupported());
    EXPECT_FALSE(fb->hasLiked());
    {
        // The application's own scheme is refused before the opener, so the web page opens.
        std::vector<std::string> asked;
        // The opener records every URL it is asked to open and answers with isOpenableURL, so
        // asked shows exactly what reached it.
        platform::setURLOpener([&](const std::string& url) {
            asked.push_back(url);
            return platform::isOpenableURL(url);
        });
        EXPECT_TRUE(fb->initiateLike());
        platform::setURLOpener(nullptr);
        EXPECT_EQ(asked, (std::vector<std::string>{"https://social.example/maker"}));
    }
    // The like counts as done once the web page opened, and the stored flag now reads true.
    EXPECT_TRUE(fb->hasLiked());

    Ref<LikeObserver> a = autoreleased(new LikeObserver());
    Ref<NSObject> plain = autoreleased(new NSObject());
    fb->registerFacebookLikeChangedObserver(a.get());
    // A plain NSObject without the observer interface is registered as well; becoming active
    // notifies, and only a's count moves to 1.
    fb->registerFacebookLikeChangedObserver(plain.get());
    fb->applicationDidBecomeActive();
    EXPECT_EQ(a->calls, 1);
    fb->unRegisterFacebookLikeChangedObserver(a.get());
    fb->unRegisterFacebookLikeChangedObserver(plain.get());
    // After both are unregistered, a notification reaches no one and a's count stays 1.
    fb->notifyFacebookLikeChangedObservers();
    EXPECT_EQ(a->calls, 1);
    gameEngineStorage = savedStore;
}

// Counts finish callbacks so the test can see the controller closed itself.
struct VideoDone : NSObject, GameEngineVideoViewControllerDelegate {
    void videoViewControllerDidFinish() override { ++calls; }
    int calls = 0;
};

TEST(GameEngineVideoViewController, OpensTheVideoAndCloses) {
    OpenedURLs opened;
    Ref<UIViewController> root = autoreleased(new UIViewController());
    Ref<VideoDone> done = autoreleased(new VideoDone());
    Ref<GameEngineVideoViewController> video = autoreleased(new GameEngineVideoViewController());
    // The URL contains a double quote, so the HTML check below can see how it is escaped.
    video->setVideoURL("https://video.example/embed/a\"b");
    video->setDelegate(done.get());
    // Presenting opens the URL through the opener, calls the delegate once and leaves no modal
    // controller on root, all before the call returns.
    video->presentFrom(root.get());
    EXPECT_EQ(opened.urls, (std::vector<std::string>{"https://video.example/embed/a\"b"}));
    EXPECT_EQ(done->calls, 1);
    EXPECT_EQ(root->modalViewController(), nullptr);
    // In the HTML the quote appears as &quot;, and ?autoplay=1 is appended to the source.
    EXPECT_NE(video->videoHTML().find("src=\"https://video.example/embed/a&quot;b?autoplay=1\""), std::string::npos);
    EXPECT_EQ(video->videoHTML().find("a\"b"), std::string::npos);
}

}  // namespace
