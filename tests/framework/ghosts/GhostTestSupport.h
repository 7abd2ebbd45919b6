/*
 * Gives ghost tests a TestGhost whose playback hooks append to public vectors and counters, plus a
 * FakeMultiplayer that keeps each sent packet as bytes instead of sending it. A test builds
 * records with addUpdate, then drives the ghost with advanceTo, which steps one newTick at a time.
 * Hooks called during those ticks are logged with the tick they ran on, so a test can check what
 * was played and when.
 */
#pragma once
// A ghost that records what its hooks are told, and a two-player service that keeps what it sends.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ghosts/GameEngineGhost.h"
#include "framework/online/GameEngineMultiplayer.h"

namespace ghosttest {

struct Played {
    std::int32_t type;
    std::uint32_t identifier;
    // tick is the tick stored in the record, while ownTick is the ghost's tick() when the hook
    // ran, so a test can compare when a record was due with when it was played.
    std::int32_t tick;  // the record's
    std::int32_t ownTick;
};

struct InterpolationCall {
    std::int32_t ownTick;
    std::int32_t interpolationCount;
    // Taken from the animation update's position for animation calls and from the first sprite
    // only for sprite calls.
    float xIncrement;
};

class TestGhost : public GameEngineGhost {
public:
    // Runs init before returning, so the ghost can take records at once.
    static TestGhost* make() {
        auto* ghost = new TestGhost();
        ghost->init();
        return ghost;
    }
    void recordUpdate() override { ++updates; }
    void playbackAnimationUpdate(GameEngineGhostRecordAnimationUpdate* r) override { note(&r->head); }
    void playbackAnimationChange(GameEngineGhostRecordAnimationChange* r) override { note(&r->head); }
    void playbackSpriteUpdate(GameEngineGhostRecordSpriteUpdate* r) override { note(&r->head); }
    void playbackAnimationInterpolationUpdate(GameEngineGhostInterpolation* i) override {
        calls.push_back({tick(), i->interpolationCount(), i->interpolationDataAnimationUpdate()->position.x});
    }
    void playbackSpriteInterpolationUpdate(GameEngineGhostInterpolation* i) override {
        calls.push_back({tick(), i->interpolationCount(), i->interpolationDataSpriteUpdate()->sprites()[0].position.x});
    }
    void playbackConfigurationChange(const platform::PlistValue& c) override {
        ++configurationChanges;
        lastConfiguration = c;
    }
    void saveGhostConfiguration(platform::PlistValue& c) override {
        // Only a dictionary is copied, entry by entry with set into c; any other
        // configurationToSave leaves c as it was.
        if (const auto* entries = configurationToSave.dict())
            for (const auto& [key, value] : *entries) c.set(key, value);
    }
    // Calls newTick until tick() reaches t; a t at or below the current tick does nothing.
    void advanceTo(std::int32_t t) {
        while (tick() < t) newTick();
    }

    int updates = 0;
    int configurationChanges = 0;
    std::vector<Played> played;
    std::vector<InterpolationCall> calls;
    platform::PlistValue lastConfiguration;
    platform::PlistValue configurationToSave;

private:
    void note(const GameEngineGhostRecordBase* r) { played.push_back({r->type, r->identifier, r->tick, tick()}); }
};

struct SentPacket {
    std::int32_t type;
    std::vector<std::uint8_t> bytes;
    bool reliable;
};

class FakeMultiplayer : public GameEngineMultiplayer {
public:
    void setConnected(bool connected) { _isConnected = connected; }
    void setGameId(std::int32_t gameId) { _gameId = gameId; }
    std::vector<SentPacket> sent;

protected:
    void sendPacket(std::int32_t type, const void* data, std::int32_t length, bool reliable) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Copies length bytes from data, so tests can read them after the caller's buffer is gone.
        sent.push_back({type, std::vector<std::uint8_t>(bytes, bytes + length), reliable});
    }
};

// Appends an animation update with identifier, tick and x.
inline GameEngineGhostRecordAnimationUpdate* addUpdate(GameEngineGhost* ghost, std::uint32_t id, std::int32_t tick, float x) {
    // The y of position is always 0; other fields keep what newAnimationUpdate gave them.
    auto* r = ghost->newAnimationUpdate();
    r->head.identifier = id;
    r->head.tick = tick;
    r->position = {x, 0};
    return r;
}

}  // namespace ghosttest
