/*
 * Builds the service registry and every framework service on first demand, reports each launch
 * step to an optional trace hook, and keeps two observer lists under one recursive lock.
 * Instance() runs createServices once. That makes the crash handler first, then the registry from
 * the installed factory or as a plain GameEngineBase, publishes it into the global, and then makes
 * the remaining services, the default sprite sheet and the physics world in a fixed sequence.
 * Observers are notified from a copy of their list, and each one gets a callback only if it
 * implements that interface.
 */
#include "framework/app/GameEngineBase.h"

#include <algorithm>
#include <cstdlib>

#include "framework/app/GameEngineController.h"
#include "framework/app/GameEnginePlatform.h"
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

// Set by createServices only after init has run; cleared by the destructor only when it points at
// the object being destroyed.
GameEngineBase* gameEngine = nullptr;
std::function<void(const std::string&)> gameEngineLaunchTrace;

// With no hook installed, launching records nothing.
void gameEngineTraceLaunch(const std::string& step) {
    if (gameEngineLaunchTrace) gameEngineLaunchTrace(step);
}

namespace {
// Stays null unless the game installs a factory; null makes createServices build a plain
// GameEngineBase.
GameEngineBase::Factory gRegistryFactory = nullptr;

// Calls the service's Instance() and discards the pointer, then reports the name, so a recorded
// name means that Instance() has returned.
template <class Service>
void make(const char* name) {
    Service::Instance();
    gameEngineTraceLaunch(name);
}
}  // namespace

void GameEngineBase::setRegistryClass(Factory factory) { gRegistryFactory = factory; }

void GameEngineBase::sanityCheck() {
    // atoi gives 0 for a setting with no leading digits, so a missing or malformed id logs as 0.
    const int appId = std::atoi(gameEngineOnlineSetting("APP_ID").c_str());
    QNLog("GameEngineBase: Using GameEngine version '%s', appname '%s', appId %d", kGameEngineVersion, kGameName,
          appId);
    if (std::string(kGameName).empty()) QNLog("GameEngineBase: Warning! kGameName not set in GameEngineSettings");
    // Once, saying which file and why: the same line over and over hides the reason.
    const std::string path = platform::resourcePath("Info.plist");
    std::string error;
    // Two failures reach the one log line: an unreadable file (info empty, error filled in) and a
    // readable file without the key, for which a reason is written here.
    const auto info = platform::readPlistDictFile(path, &error);
    if (info && !info->contains("CFBundleURLTypes")) error = "no \"CFBundleURLTypes\" entry";
    if (!info || !error.empty())
        QNLog("GameEngineBase: ********* NO URL SCHEME CONFIGURED (%s: %s)", path.c_str(), error.c_str());
}

GameEngineBase* GameEngineBase::Instance() {
    // The global stays null until createServices publishes the registry, so every later call
    // returns that same object.
    if (!gameEngine) createServices();
    return gameEngine;
}

GameEngineBase::~GameEngineBase() {
    // Destroying any other GameEngineBase leaves the published registry untouched.
    if (gameEngine == this) gameEngine = nullptr;
}

// The menu layer, coin shop and missions are stand-ins until the menu framework exists; the
// online services are local stand-ins.
void GameEngineBase::createServices() {
    make<GameEngineCrashHandler>("GameEngineCrashHandler");

    // init runs before the registry is published, so gameEngine never points at an object that has
    // not been initialised; init's result is not checked.
    GameEngineBase* registry = gRegistryFactory ? gRegistryFactory() : new GameEngineBase();
    registry->init();
    gameEngine = registry;
    gameEngineTraceLaunch("GameEngine");

    // Services from here on are made after gameEngine is set, so any of them can reach the
    // registry through Instance() without starting a second build.
    make<GameEngineAnalytics>("GameEngineAnalytics");
    make<GameEngineAppConfig>("GameEngineAppConfig");
    make<GameEngineCamera>("GameEngineCamera");
    make<GameEngineRandom>("GameEngineRandom");
    make<GameEngineStorage>("GameEngineStorage");
    make<GameEnginePlatform>("GameEnginePlatform");
    make<GameEngineCoinShop>("GameEngineCoinShop");
    make<GameEngineStatistics>("GameEngineStatistics");
    make<GameEngineDevice>("GameEngineDevice");
    make<GameEngineMath>("GameEngineMath");
    make<GameEngineMisc>("GameEngineMisc");
    make<GameEngineGL>("GameEngineGL");
    make<GameEnginePhysic>("GameEnginePhysic");
    make<GameEngineAudio>("GameEngineAudio");
    make<GameEngineMoreGamesManager>("GameEngineMoreGamesManager");
    make<GameEngineGameCenter>("GameEngineGameCenter");
    make<GameEngineMissionManager>("GameEngineMissionManager");
    make<GameEngineAds>("GameEngineAds");
    make<GameEngineMenuLayer>("GameEngineMenuLayer");
    make<GameEngineController>("GameEngineController");

    // If the sheet does not load, the global is not assigned, but the trace step below is still
    // reported.
    if (GameEngineSpriteSheet* sheet = GameEngineSpriteSheet::spriteSheetWithFile("gameEngineSpriteSheetDefault")) {
        sheet->retain();
        gameEngineDefaultSpriteSheet = sheet;
    }
    gameEngineTraceLaunch("gameEngineDefaultSpriteSheet");
    // Gravity of -50 along y only; retained and handled like the sheet above.
    if (GameEnginePhysicWorld* world = GameEnginePhysicWorld::worldWithGravity(CGPointMake(0, -50))) {
        world->retain();
        gameEngineDefaultPhysicWorld = world;
    }
    gameEngineTraceLaunch("gameEngineDefaultPhysicWorld");

    make<GameEngineAnimationProvider>("GameEngineAnimationProvider");
    make<GameEngineParticleManager>("GameEngineParticleManager");
    make<GameEngineInterstitial>("GameEngineInterstitial");
    make<GameEngineWatch>("GameEngineWatch");
    make<GameEngineKiip>("GameEngineKiip");
    make<GameEngineGameController>("GameEngineGameController");
}

bool GameEngineBase::init() {
    // Calling init again on a live registry drops every observer already registered.
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    _targetsApplicationDidBecomeActive.clear();
    _targetsReloadOpenGLContext.clear();
    return true;
}

void GameEngineBase::registerApplicationDidBecomeActiveObserver(NSObject* observer) {
    // A null observer is ignored, but duplicates are not checked: an object registered twice is
    // called twice per notify.
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    _targetsApplicationDidBecomeActive.emplace_back(observer);
}

void GameEngineBase::unRegisterApplicationDidBecomeActiveObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    // Matches by pointer identity and removes all entries of the object; an object that is not in
    // the list changes nothing.
    std::erase_if(_targetsApplicationDidBecomeActive, [observer](const Ref<NSObject>& o) { return o.get() == observer; });
}

void GameEngineBase::notifyApplicationDidBecomeActiveObservers() {
    // The lock is recursive, so an observer that registers or unregisters from inside its callback
    // re-takes it on the same thread without blocking.
    std::lock_guard<std::recursive_mutex> lock(_listsLock);
    // A snapshot: an observer that changes the list from its callback cannot upset the walk.
    const std::vector<Ref<NSObject>> snapshot = _targetsApplicationDidBecomeActive;
    for (const Ref<NSObject>& o : snapshot) {
        // Entries that do not implement the callback interface are skipped without notice.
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
    // Copied before the walk for the same reason as the other list.
    const std::vector<Ref<NSObject>> snapshot = _targetsReloadOpenGLContext;
    for (const Ref<NSObject>& o : snapshot) {
        if (auto* observer = dynamic_cast<GameEngineReloadOpenGLContextObserver*>(o.get()))
            observer->reloadOpenGLContext();
    }
}
