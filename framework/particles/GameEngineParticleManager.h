#pragma once
// The running particle effects: nodes that say whether they are still active. A tick drops the
// finished ones from the list and from their parents.
#include <vector>

#include "platform/foundation/NSObject.h"

class QNNode;

// What the manager asks of an effect other than the engine's particle systems, which it asks itself.
class GameEngineParticleEffect {
public:
    virtual ~GameEngineParticleEffect() = default;
    virtual bool active() const = 0;
};

class GameEngineParticleManager : public NSObject {
public:
    // First call: creates it, with no effects, into gameEngineParticleManager.
    static GameEngineParticleManager* Instance();

    bool init() { return true; }
    void addParticleEffect(QNNode* effect);
    // Removes (with cleanup) every effect that is no longer active; dt is not used.
    void tick(float dt);
    void removeAll();

    const std::vector<Ref<QNNode>>& particleEffects() const { return _particleEffects; }
    void setParticleEffects(const std::vector<Ref<QNNode>>& effects) { _particleEffects = effects; }

protected:
    ~GameEngineParticleManager() override;

private:
    std::vector<Ref<QNNode>> _particleEffects;
};

extern GameEngineParticleManager* gameEngineParticleManager;
