/*
 * Keeps the global particle manager and its list of effect nodes; tick asks each node whether it
 * is still active and removes finished ones from both the list and their parent. Engine particle
 * systems answer through QNParticleSystem::active and other nodes through
 * GameEngineParticleEffect; a node that is neither is never removed by tick.
 */
#include "framework/particles/GameEngineParticleManager.h"

#include "engine/base/QNNode.h"
#include "engine/particles/QNParticleSystem.h"

GameEngineParticleManager* gameEngineParticleManager = nullptr;

// Created lazily on first use; init runs right after construction.
GameEngineParticleManager* GameEngineParticleManager::Instance() {
    if (!gameEngineParticleManager) {
        gameEngineParticleManager = new GameEngineParticleManager();
        gameEngineParticleManager->init();
    }
    return gameEngineParticleManager;
}

GameEngineParticleManager::~GameEngineParticleManager() {
    // Clears the global only when it points here, so destroying another instance leaves the
    // singleton in place.
    if (gameEngineParticleManager == this) gameEngineParticleManager = nullptr;
}

void GameEngineParticleManager::addParticleEffect(QNNode* effect) {
    // Null is ignored; duplicates are not checked, so one node can be listed twice.
    if (effect) _particleEffects.emplace_back(effect);
}

void GameEngineParticleManager::tick(float) {
    // Erasing invalidates the iterator, so each removal breaks the scan and restarts it from the
    // front, until a whole pass removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        for (auto it = _particleEffects.begin(); it != _particleEffects.end(); ++it) {
            auto* system = dynamic_cast<QNParticleSystem*>(it->get());
            auto* effect = dynamic_cast<GameEngineParticleEffect*>(it->get());
            if (system ? system->active() : (!effect || effect->active())) continue;
            // This copy keeps the node referenced after erase drops the list's reference, so
            // removeFromParentAndCleanup runs on a live object.
            const Ref<QNNode> node = *it;  // alive while it leaves its parent
            _particleEffects.erase(it);
            node->removeFromParentAndCleanup(true);
            removed = true;
            break;
        }
    }
}

void GameEngineParticleManager::removeAll() {
    while (!_particleEffects.empty()) {
        const Ref<QNNode> node = _particleEffects.front();
        node->removeFromParentAndCleanup(true);
        // The front is erased only if it is still this node, in case the removal altered the list;
        // otherwise the loop takes the new front.
        if (!_particleEffects.empty() && _particleEffects.front().get() == node.get()) _particleEffects.erase(_particleEffects.begin());
    }
}
