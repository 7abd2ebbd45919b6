#include "framework/app/GameEngineBase.h"

#include <algorithm>
#include <cstdlib>

#include "framework/services/GameEngineCrashHandler.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/GameEngineMisc.h"
#include "framework/services/GameEngineRandom.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineKiip.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/online/GameEngineWatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

GameEngineBase* gameEngine = nullptr;
std::function<void(const std::string&)> gameEngineLaunchTrace;

void gameEngineTraceLaunch(const std::string& step) {
    if (gameEngineLaunchTrace) gameEngineLaunchTrace(step);
}

namespace {
GameEngineBase::Factory gRegistryFactory = nullptr;

template <class Service>
void make(const char* name) {
    Service::Instance();
    gameEngineTraceLaunch(name);
}
}  // namespace

void GameEngineBase::setRegistryClass(Factory factory) { gRegistryFactory = factory; }

void GameEngineBase::sanityCheck() {
    const int appId = std::atoi(gameEngineOnlineSetting("APP_ID").c_str());
    QNLog("GameEngineBase: Using GameEngine version '%s', appname '%s', appId %d", kGameEngineVersion, kGameName,
          appId);
    if (std::string(kGameName).empty()) QNLog("GameEngineBase: Warning! kGameName not set in GameEngineSettings");
    // Once, saying which file and why: the same line over and over hides the reason.
    const std::string path = platform::resourcePath("Info.plist");
    std::string error;
    const auto info = platform::readPlistDictFile(path, &error);
    if (info && !info->contains("CFBundleURLTypes")) error = "no \"CFBundleURLTypes\" entry";
    if (!info || !error.empty())
        QNLog("GameEngineBase: ********* NO URL SCHEME CONFIGURED (%s: %s)", path.c_str(), error.c_str());
}

GameEngineBase* GameEngineBase::Instance() {
    if (!gameEngine) createServices();
    return gameEngine;
}

// Services whose subsystems are not built yet are left out at their place in the order: the
// framework camera, platform service, coin shop, GL functions, physics units, missions, menu
// layer, scene cache, default sprite sheet, physics world, animation provider, particle manager
// and game controllers.
void GameEngineBase::createServices() {
    make<GameEngineCrashHandler>("GameEngineCrashHandler");

    GameEngineBase* registry = gRegistryFactory ? gRegistryFactory() : new GameEngineBase();
    registry->init();
    gameEngine = registry;
    gameEngineTraceLaunch("GameEngine");

    make<GameEngineAnalytics>("GameEngineAnalytics");
    make<GameEngineAppConfig>("GameEngineAppConfig");
    make<GameEngineRandom>("GameEngineRandom");
    make<GameEngineStorage>("GameEngineStorage");
    make<GameEngineStatistics>("GameEngineStatistics");
    make<GameEngineDevice>("GameEngineDevice");
    make<GameEngineMath>("GameEngineMath");
    make<GameEngineMisc>("GameEngineMisc");
    make<GameEngineAudio>("GameEngineAudio");
    make<GameEngineMoreGamesManager>("GameEngineMoreGamesManager");
    make<GameEngineGameCenter>("GameEngineGameCenter");
    make<GameEngineAds>("GameEngineAds");

    make<GameEngineInterstitial>("GameEngineInterstitial");
    make<GameEngineWatch>("GameEngineWatch");
    make<GameEngineKiip>("GameEngineKiip");
}

bool GameEngineBase::init() {
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    _targetsApplicationDidBecomeActive.clear();
    _targetsReloadOpenGLContext.clear();
    return true;
}

void GameEngineBase::registerApplicationDidBecomeActiveObserver(NSObject* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    _targetsApplicationDidBecomeActive.emplace_back(observer);
}

void GameEngineBase::unRegisterApplicationDidBecomeActiveObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    std::erase_if(_targetsApplicationDidBecomeActive, [observer](const Ref<NSObject>& o) { return o.get() == observer; });
}

void GameEngineBase::notifyApplicationDidBecomeActiveObservers() {
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    // A snapshot: an observer that changes the list from its callback cannot upset the walk.
    const std::vector<Ref<NSObject>> snapshot = _targetsApplicationDidBecomeActive;
    for (const Ref<NSObject>& o : snapshot) {
        if (auto* observer = dynamic_cast<GameEngineApplicationDidBecomeActiveObserver*>(o.get()))
            observer->applicationDidBecomeActive();
    }
}

void GameEngineBase::registerReloadOpenGLContextObserver(NSObject* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    _targetsReloadOpenGLContext.emplace_back(observer);
}

void GameEngineBase::unRegisterReloadOpenGLContextObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    std::erase_if(_targetsReloadOpenGLContext, [observer](const Ref<NSObject>& o) { return o.get() == observer; });
}

void GameEngineBase::notifyReloadOpenGLContextObservers() {
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    const std::vector<Ref<NSObject>> snapshot = _targetsReloadOpenGLContext;
    for (const Ref<NSObject>& o : snapshot) {
        if (auto* observer = dynamic_cast<GameEngineReloadOpenGLContextObserver*>(o.get()))
            observer->reloadOpenGLContext();
    }
}
