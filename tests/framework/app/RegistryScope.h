#pragma once
// For tests that make the registry or its services: the service globals are put aside for the scope
// (so Instance() makes fresh ones) and put back afterwards; the services made meanwhile are
// released, and a sound stack that was made meanwhile is ended, closing its device. The services
// keep their files (main store, Game Center stores, crash marker) in a fresh documents folder,
// unless the test brings its own. The local game network is emptied before and after.
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "engine/base/QNDirector.h"
#include "framework/app/GameEngineBase.h"
#include "framework/app/GameEngineController.h"
#include "framework/app/GameEnginePlatform.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/audio/SimpleAudioEngine.h"
#include "framework/audio/WBAudioManager.h"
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
#include "framework/input/GameEngineGameController.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/particles/GameEngineParticleManager.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineAnimationProvider.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineGL.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/shop/GameEngineCoinShop.h"
#include "framework/shop/GameEngineMissionManager.h"
#include "framework/services/GameEngineCrashHandler.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/GameEngineMisc.h"
#include "framework/services/GameEngineRandom.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/gamenet/GameNetwork.h"
#include "platform/net/IOPump.h"
#include "support/TestSupport.h"

namespace testsupport {

class RegistryScope {
public:
    enum Documents { FreshDocuments, TheTestsDocuments };
    explicit RegistryScope(Documents documents = FreshDocuments) : _saved(globals()), _frameHook(gameEngineFrameHook) {
        _hadSound = WBAudioManager::sharedManagerState() != kAMStateUninitialised;
        globals() = Values{};
        // The game network starts empty (nobody signed in) and is left so.
        platform::GameNetwork::shared().reset();
        if (documents == FreshDocuments) {
            if (const char* old = std::getenv("BRONDIX_DOCUMENTS")) _documents = old;
            _freshDocuments.emplace();
            setenv("BRONDIX_DOCUMENTS", _freshDocuments->path().c_str(), 1);
        }
    }
    ~RegistryScope() {
        // The downloaded pictures' disk work in this scope's documents folder ends before the folder
        // goes, and its answers with the services below.
        GameEngineDownloadedPictures::shared().waitUntilIdle();
        // Transfers and completions still queued hold their services; they end before those go.
        platform::IOPump::shared().pump();
        platform::MainThreadQueue::shared().runPending();
        // In the reverse of the order the registry makes them in, each global still set while the
        // services after it go.
        if (gameEngineInterstitialNewsfeed) gameEngineInterstitialNewsfeed->stopTimers();
        std::apply([](auto&... service) { (releaseLast(service), ...); }, globals());
        // What the services saved as they went is written while their folder is still there.
        GameEngineStorage::finishWrites();
        platform::GameNetwork::shared().reset();
        globals() = _saved;
        gameEngineFrameHook = _frameHook;
        if (!_hadSound) SimpleAudioEngine::end();
        if (_freshDocuments) {
            if (_documents)
                setenv("BRONDIX_DOCUMENTS", _documents->c_str(), 1);
            else
                unsetenv("BRONDIX_DOCUMENTS");
        }
    }
    RegistryScope(const RegistryScope&) = delete;
    RegistryScope& operator=(const RegistryScope&) = delete;

private:
    // In the reverse of the order the registry makes them in.
#define BRONDIX_REGISTRY_GLOBALS \
    gameEngineMultiplayer, gameEngineGameController, gameEngineKiip, gameEngineInterstitial, gameEngineInterstitialNewsfeed, gameEngineInterstitialHeyzap, \
    gameEngineInterstitialChartboost, gameEngineInterstitialGoogleAdmob, gameEngineInterstitialVungle, \
    gameEngineInterstitialAdcolony, gameEngineInterstitialEveryplay, gameEngineParticleManager, \
    gameEngineAnimationProvider, gameEngineDefaultPhysicWorld, gameEngineDefaultSpriteSheet, \
    gameEngineController, gameEngineMenuLayer, gameEngineAds, gameEngineAdsMopub, gameEngineAdsAdmob, \
    gameEngineMissionManager, \
    gameEngineGameCenter, gameEngineAudio, gameEnginePhysic, gameEngineGL, gameEngineMisc, \
    gameEngineMath, gameEngineDevice, gameEngineStatistics, gameEngineCoinShop, gameEnginePlatform, \
    gameEngineStorage, gameEngineRandom, gameEngineCamera, gameEngineAppConfig, gameEngineAnalytics, \
    gameEngine, gameEngineCrashHandler
    using Globals = decltype(std::tie(BRONDIX_REGISTRY_GLOBALS));
    using Values = decltype(std::make_tuple(BRONDIX_REGISTRY_GLOBALS));
    static Globals globals() { return std::tie(BRONDIX_REGISTRY_GLOBALS); }
#undef BRONDIX_REGISTRY_GLOBALS
    template <class T>
    static void releaseLast(T*& service) {
        if (service) service->release();
        service = nullptr;
    }

    Values _saved;
    void (*_frameHook)(float);
    bool _hadSound = false;
    std::optional<TempDir> _freshDocuments;
    std::optional<std::string> _documents;
};

}  // namespace testsupport
