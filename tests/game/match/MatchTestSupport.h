#pragma once
// Match tests: the option globals and the match's random source, services and store are the
// test's own for its duration and put back afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/services/GameEngineStorage.h"
#include "game/match/CGGame.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"
#include "platform/foundation/Random.h"

namespace matchtest {

// Every outside call of the match, in order: "sound File.wav", "achievement id", "score n board",
// "interstitial Tag", "record start", "record stop".
class RecordingServices : public CGMatchServices {
public:
    void playEffect(const std::string& file, float pitch, float pan, float gain, bool loop) override {
        (void)pan, (void)loop;
        sounds.push_back({file, pitch, gain});
        events.push_back("sound " + file);
    }
    void unlockAchievement(const std::string& identifier) override { events.push_back("achievement " + identifier); }
    void submitScore(int64_t score, const std::string& leaderboard) override {
        events.push_back("score " + std::to_string(score) + " " + leaderboard);
    }
    void showInterstitial(NSObject* layer, const std::string& tag, int z) override {
        (void)layer;
        EXPECT_EQ(z, 100);
        events.push_back("interstitial " + tag);
    }
    void startRecording() override { events.push_back("record start"); }
    void stopRecording() override { events.push_back("record stop"); }

    int count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : events) n += e == event;
        return n;
    }
    int countPrefix(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }

    struct Sound {
        std::string file;
        float pitch, gain;
    };
    std::vector<Sound> sounds;
    std::vector<std::string> events;
};

// The option globals of a season match with sound on, put back afterwards.
struct OptionScope {
    int saved[12];
    static int* const* globals() {
        static int* const g[12] = {&team1, &team2, &soundOn, &quickMode, &demoMode, &trainingMode,
                                   &streetMode, &matchDifficulty, &autoRun, &gameLength, &team1Away, &team2Away};
        return g;
    }
    OptionScope() {
        for (int i = 0; i < 12; ++i) saved[i] = *globals()[i];
        team1 = 10;
        team2 = 2;
        soundOn = 1;
        quickMode = demoMode = trainingMode = streetMode = 0;
        matchDifficulty = autoRun = gameLength = 0;
        team1Away = team2Away = 0;
    }
    ~OptionScope() {
        for (int i = 0; i < 12; ++i) *globals()[i] = saved[i];
    }
};

// The match draws from a generator of the test's own (seeded), or from a fixed value.
class RandomScope {
public:
    explicit RandomScope(unsigned seed) {
        generator().seed(seed);
        setCGRandomSource([] { return fixedValue() >= 0 ? fixedValue() : generator().next(); });
    }
    ~RandomScope() {
        fixedValue() = -1;
        setCGRandomSource(nullptr);
    }
    // Every draw answers this value from now on (negative: the seeded generator again).
    void fix(long value) { fixedValue() = value; }

private:
    static platform::AdditiveRandom& generator() {
        static platform::AdditiveRandom g;
        return g;
    }
    static long& fixedValue() {
        static long v = -1;
        return v;
    }
};

// A memory-only main store in place of gameEngineStorage.
class StoreScope {
public:
    StoreScope() : _saved(gameEngineStorage) {
        _store = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
        _store->initWithDictionary(platform::PlistValue::makeDict());
        gameEngineStorage = _store.get();
    }
    ~StoreScope() { gameEngineStorage = _saved; }
    GameEngineStorage* store() const { return _store.get(); }

private:
    GameEngineStorage* _saved;
    Ref<GameEngineStorage> _store;
};

class MatchTest : public ::testing::Test {
protected:
    void SetUp() override { setMatchServices(&services); }
    void TearDown() override {
        game.reset();
        setMatchServices(nullptr);
    }
    // A reset, headless match of the current options.
    CGGame* newMatch() {
        game = std::make_unique<CGGame>();
        game->reset();
        game->setupMatch(nullptr);
        return game.get();
    }
    // Open play in the given half (team 1 attacks +x in the first), the clock running, nobody on,
    // after or sent for the ball.
    CGGame* openPlayMatch(int period) {
        CGGame* g = newMatch();
        g->step();
        g->intro = 999;
        g->kickoff = 0;
        g->waitButton = 0;
        g->start = 1;
        g->period = period;
        g->side = period == 1 ? -1.0f : 1.0f;
        g->hasBall = g->hadBall = g->getBall = -1;
        return g;
    }

    OptionScope options;
    RandomScope random{12345};
    StoreScope store;
    RecordingServices services;
    std::unique_ptr<CGGame> game;
};

}  // namespace matchtest
