// The framework's service globals: a test that makes a service releases it before it ends (a
// RegistryScope does), so none is left for the next test to find.
#include <tuple>

#include "framework/app/GameEngineBase.h"
#include "framework/app/GameEngineController.h"
#include "framework/app/GameEnginePlatform.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineInterstitialProviders.h"
#include "framework/online/GameEngineKiip.h"
#include "framework/online/GameEngineMultiplayer.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/particles/GameEngineParticleManager.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineAnimationProvider.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineGL.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineCrashHandler.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/GameEngineMisc.h"
#include "framework/services/GameEngineRandom.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/shop/GameEngineCoinShop.h"
#include "framework/shop/GameEngineMissionManager.h"
#include "framework/widgets/GameEngineAlertBox.h"
#include "platform/foundation/TaskQueue.h"
#include "support/Leftovers.h"

namespace {

template <class T>
void releaseLeft(const char* name, T*& service, std::string& found) {
    if (!service) return;
    found += (found.empty() ? "" : ", ") + std::string(name);
    if (auto* newsfeed = dynamic_cast<GameEngineInterstitialNewsfeed*>(service)) newsfeed->stopTimers();
    T* left = service;
    service = nullptr;
    left->release();
}

#define BRONDIX_RELEASE(global) releaseLeft(#global, global, found)

std::string serviceLeftovers() {
    std::string found;
    // In the reverse of the order the registry makes them in.
    BRONDIX_RELEASE(gameEngineMultiplayer);
    BRONDIX_RELEASE(gameEngineGameController);
    BRONDIX_RELEASE(gameEngineKiip);
    BRONDIX_RELEASE(gameEngineInterstitial);
    BRONDIX_RELEASE(gameEngineInterstitialNewsfeed);
    BRONDIX_RELEASE(gameEngineInterstitialHeyzap);
    BRONDIX_RELEASE(gameEngineInterstitialChartboost);
    BRONDIX_RELEASE(gameEngineInterstitialGoogleAdmob);
    BRONDIX_RELEASE(gameEngineInterstitialVungle);
    BRONDIX_RELEASE(gameEngineInterstitialAdcolony);
    BRONDIX_RELEASE(gameEngineInterstitialEveryplay);
    BRONDIX_RELEASE(gameEngineParticleManager);
    BRONDIX_RELEASE(gameEngineAnimationProvider);
    BRONDIX_RELEASE(gameEngineDefaultPhysicWorld);
    BRONDIX_RELEASE(gameEngineDefaultSpriteSheet);
    BRONDIX_RELEASE(gameEngineController);
    BRONDIX_RELEASE(gameEngineMenuLayer);
    BRONDIX_RELEASE(gameEngineAds);
    BRONDIX_RELEASE(gameEngineAdsMopub);
    BRONDIX_RELEASE(gameEngineAdsAdmob);
    BRONDIX_RELEASE(gameEngineMissionManager);
    BRONDIX_RELEASE(gameEngineGameCenter);
    BRONDIX_RELEASE(gameEngineAudio);
    BRONDIX_RELEASE(gameEnginePhysic);
    BRONDIX_RELEASE(gameEngineGL);
    BRONDIX_RELEASE(gameEngineMisc);
    BRONDIX_RELEASE(gameEngineMath);
    BRONDIX_RELEASE(gameEngineDevice);
    BRONDIX_RELEASE(gameEngineStatistics);
    BRONDIX_RELEASE(gameEngineCoinShop);
    BRONDIX_RELEASE(gameEnginePlatform);
    BRONDIX_RELEASE(gameEngineStorage);
    BRONDIX_RELEASE(gameEngineRandom);
    BRONDIX_RELEASE(gameEngineCamera);
    BRONDIX_RELEASE(gameEngineAppConfig);
    BRONDIX_RELEASE(gameEngineAnalytics);
    BRONDIX_RELEASE(gameEngine);
    BRONDIX_RELEASE(gameEngineCrashHandler);
    return found;
}

#undef BRONDIX_RELEASE

// The downloaded pictures' disk work a test asked for ends before the next test, whose documents
// folder it is not; answers it left for the main thread belong to the test that asked.
std::string picturesLeftovers() {
    GameEngineDownloadedPictures::shared().waitUntilIdle();
    const size_t n = platform::MainThreadQueue::shared().runPending();
    return n ? std::to_string(n) + " answer(s) of the downloaded pictures still queued" : std::string();
}

// A test that plays the quit stops the stores' workers for the rest of its run; the next test is a
// run of its own, whose saves start them again.
std::string storesStopped() {
    GameEngineStorage::startWorkers();
    return {};
}

// The alert box a launch installs goes with the delegate or the quit.
std::string alertBoxLeft() {
    if (!GameEngineAlertBox::installed()) return {};
    GameEngineAlertBox::uninstall();
    return "the alert box";
}

const bool registered = testsupport::addLeftoverCheck(&serviceLeftovers);
const bool alertBoxRegistered = testsupport::addLeftoverCheck(&alertBoxLeft);
const bool storesRestarted = testsupport::addLeftoverCheck(&storesStopped);
// A test's saves are written, and their verdicts taken, before what it left is counted.
const bool writesDrained = testsupport::addWorkDrain(&GameEngineStorage::finishWrites);
const bool picturesRegistered = testsupport::addLeftoverCheck(&picturesLeftovers);

}  // namespace
