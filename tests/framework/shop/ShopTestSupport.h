#pragma once
// Coin bank and mission tests: a fresh documents folder and service globals (RegistryScope), the
// generator seeded for the scope, and a registry whose initMissions hook adds the test's missions.
#include <functional>
#include <string>
#include <vector>

#include "framework/app/RegistryScope.h"
#include "framework/shop/GameEngineCoinShop.h"
#include "framework/shop/GameEngineMissionManager.h"
#include "platform/foundation/Random.h"

namespace shoptest {

// A mission whose activation rule and goal the test sets; activations go to `log` as "id reason".
class ScriptedMission : public GameEngineMission {
public:
    static ScriptedMission* make(const std::string& id, int difficulty, bool activatable, std::vector<std::string>* log) {
        auto* m = new ScriptedMission();
        m->initWithId(id, "do " + id, difficulty);
        m->activatable = activatable;
        m->log = log;
        return static_cast<ScriptedMission*>(m->autorelease());
    }
    void activate(int reason) override {
        if (log) log->push_back(missionID() + " " + std::to_string(reason));
    }
    bool canActivate() override { return activatable; }
    void condition() override {
        if (goalReached) setCompleted(true);
    }
    std::string getDescription() const override { return "Text " + missionID(); }

    bool activatable = true;
    bool goalReached = false;
    std::vector<std::string>* log = nullptr;
};

class HookRegistry : public GameEngineBase {
public:
    std::function<void()> hook;
    void initMissions() override {
        if (hook) hook();
    }
};

// Service globals and documents of the test's own; seeds the generator and puts a registry with a
// mission hook in place.
class ShopScope {
public:
    ShopScope() {
        platform::qnSrandom(20261213);
        registry = new HookRegistry();
        gameEngine = registry;  // RegistryScope releases it
    }
    ~ShopScope() { platform::qnSrandom(1); }

    // A manager made afresh (the previous one is released): the hook adds what `missions` makes.
    GameEngineMissionManager* restartMissions(std::function<void()> addMissions) {
        if (gameEngineMissionManager) gameEngineMissionManager->release();
        registry->hook = std::move(addMissions);
        return GameEngineMissionManager::Instance();
    }
    GameEngineCoinShop* restartBank() {
        if (gameEngineCoinShop) gameEngineCoinShop->release();
        return GameEngineCoinShop::Instance();
    }

    testsupport::RegistryScope scope;
    HookRegistry* registry = nullptr;
};

}  // namespace shoptest
