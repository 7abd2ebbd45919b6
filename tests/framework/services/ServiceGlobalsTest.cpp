// A service that publishes itself in a global clears that global when it goes, so nothing that reads
// the global later (a timer of another service, the next test) reaches freed memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/QNDirector.h"
#include "engine/layers/QNLayer.h"
#include "framework/app/RegistryScope.h"

namespace {

// name labels the trace, make creates the service through Instance, and global reads the pointer
// the service publishes.
struct ServiceGlobal {
    const char* name;
    std::function<NSObject*()> make;
    std::function<void*()> global;
};

// Stringizes the class name and wraps Instance and the global in lambdas, so one table row covers
// each service.
#define BRONDIX_SERVICE(Class, global) \
    ServiceGlobal { #Class, [] { return static_cast<NSObject*>(Class::Instance()); }, [] { return (void*)global; } }

TEST(ServiceGlobals, ReleasingTheServiceClearsItsGlobal) {
    const ServiceGlobal services[] = {
        BRONDIX_SERVICE(GameEngineAnalytics, gameEngineAnalytics),
        BRONDIX_SERVICE(GameEngineAudio, gameEngineAudio),
        BRONDIX_SERVICE(GameEngineCrashHandler, gameEngineCrashHandler),
        BRONDIX_SERVICE(GameEngineDevice, gameEngineDevice),
        BRONDIX_SERVICE(GameEngineGameCenter, gameEngineGameCenter),
        BRONDIX_SERVICE(GameEngineInterstitial, gameEngineInterstitial),
        BRONDIX_SERVICE(GameEngineInterstitialAdcolony, gameEngineInterstitialAdcolony),
        BRONDIX_SERVICE(GameEngineInterstitialChartboost, gameEngineInterstitialChartboost),
        BRONDIX_SERVICE(GameEngineInterstitialEveryplay, gameEngineInterstitialEveryplay),
        BRONDIX_SERVICE(GameEngineInterstitialGoogleAdmob, gameEngineInterstitialGoogleAdmob),
        BRONDIX_SERVICE(GameEngineInterstitialHeyzap, gameEngineInterstitialHeyzap),
        BRONDIX_SERVICE(GameEngineInterstitialVungle, gameEngineInterstitialVungle),
        BRONDIX_SERVICE(GameEngineKiip, gameEngineKiip),
        BRONDIX_SERVICE(GameEngineMath, gameEngineMath),
        BRONDIX_SERVICE(GameEngineMisc, gameEngineMisc),
        BRONDIX_SERVICE(GameEnginePhysic, gameEnginePhysic),
        BRONDIX_SERVICE(GameEngineRandom, gameEngineRandom),
        BRONDIX_SERVICE(GameEngineStatistics, gameEngineStatistics),
        BRONDIX_SERVICE(GameEngineStorage, gameEngineStorage),
    };
    for (const ServiceGlobal& service : services) {
        SCOPED_TRACE(service.name);
        // A fresh scope per service keeps services made on the way from leaking into the next row.
        testsupport::RegistryScope registry;
        NSObject* made = service.make();
        // Instance must have published the new object in its global before release is checked.
        ASSERT_EQ(service.global(), static_cast<void*>(made));
        // The services it made on the way hold no reference to it.
        made->release();
        // Releasing the only reference must clear the global.
        EXPECT_EQ(service.global(), nullptr);
    }
    {
        testsupport::RegistryScope registry;
        // Built directly rather than through Instance, so the test sets the global itself before
        // releasing.
        auto* multiplayer = new GameEngineMultiplayer();
        multiplayer->init();
        gameEngineMultiplayer = multiplayer;
        multiplayer->release();
        EXPECT_EQ(gameEngineMultiplayer, nullptr);
    }
}

#undef BRONDIX_SERVICE

// The news feed's timer reads the full-screen ad service's global on every tick.
TEST(ServiceGlobals, TheNewsFeedOutlivesTheAdService) {
    testsupport::RegistryScope registry;
    GameEngineInterstitial* ads = GameEngineInterstitial::Instance();
    // Making the ad service also makes the news feed service and sets its global.
    ASSERT_NE(gameEngineInterstitialNewsfeed, nullptr);
    // Shows on a fresh layer so the news feed's timer is scheduled before the ad service goes.
    ads->show(QNLayer::node(), "Menu", 0);
    ads->release();
    QNScheduler* scheduler = QNDirector::sharedDirector()->scheduler();
    // Three ticks of 0.2 s run the timer after the ad service is freed; they must read a null
    // global, not freed memory.
    for (int i = 0; i < 3; ++i) scheduler->update(0.2f);
    EXPECT_EQ(gameEngineInterstitial, nullptr);
}

}  // namespace
