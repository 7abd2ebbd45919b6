#pragma once
// The service registry: Instance() creates the registry object and every framework service once,
// in a fixed order (each service may read the globals of those made before it), and keeps two
// application-wide observer lists. The game's subclass supplies runGame.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

// Optional callbacks of the registry's observers.
class GameEngineApplicationDidBecomeActiveObserver {
public:
    virtual ~GameEngineApplicationDidBecomeActiveObserver() = default;
    virtual void applicationDidBecomeActive() = 0;
};
class GameEngineReloadOpenGLContextObserver {
public:
    virtual ~GameEngineReloadOpenGLContextObserver() = default;
    virtual void reloadOpenGLContext() = 0;
};

// A screen's layer that answers the platform's back key.
class GameEngineBackKeyDelegate {
public:
    virtual ~GameEngineBackKeyDelegate() = default;
    // YES when the key was taken.
    virtual bool onBackKey() = 0;
};

class GameEngineBase : public NSObject {
public:
    static constexpr const char* kGameEngineVersion = "1.2";
    static constexpr const char* kGameName = "Brondix";

    // Start-up checks; logs only.
    static void sanityCheck();
    // The registry, made with every service on the first call.
    static GameEngineBase* Instance();
    // What Instance() makes as the registry (the game installs its subclass); nullptr makes a
    // GameEngineBase.
    using Factory = GameEngineBase* (*)();
    static void setRegistryClass(Factory factory);

    virtual bool init();

    void registerApplicationDidBecomeActiveObserver(NSObject* observer);
    // Removes every entry of the object.
    void unRegisterApplicationDidBecomeActiveObserver(NSObject* observer);
    void notifyApplicationDidBecomeActiveObservers();
    void registerReloadOpenGLContextObserver(NSObject* observer);
    void unRegisterReloadOpenGLContextObserver(NSObject* observer);
    void notifyReloadOpenGLContextObservers();

    virtual void runGame() {}
    virtual void initMissions() {}
    virtual void applicationDidBecomeActive() { notifyApplicationDidBecomeActiveObservers(); }
    virtual bool onBackKey() { return true; }

protected:
    ~GameEngineBase() override;

private:
    static void createServices();

    std::recursive_mutex _listsLock;
    std::vector<Ref<NSObject>> _targetsApplicationDidBecomeActive;
    std::vector<Ref<NSObject>> _targetsReloadOpenGLContext;
};

extern GameEngineBase* gameEngine;

// When set, hears the name of every launch step and service as it is made (tests record the order).
extern std::function<void(const std::string&)> gameEngineLaunchTrace;
void gameEngineTraceLaunch(const std::string& step);
