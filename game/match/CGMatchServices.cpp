/*
 * Passes each match service on to the framework: effects go to the audio engine when one exists,
 * achievements and scores go to Game Center, and interstitials and replay recording go to their
 * engine singletons. matchServices hands out the object installed by setMatchServices, or else a
 * default instance built on first use.
 */
#include "game/match/CGMatchServices.h"

#include "framework/audio/GameEngineAudio.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineKamcord.h"

void CGMatchServices::playEffect(const std::string& file, float pitch, float pan, float gain, bool loop) {
    // Without an audio engine the effect is skipped.
    if (gameEngineAudio) gameEngineAudio->playEffect(file, pitch, pan, gain, loop);
}

void CGMatchServices::unlockAchievement(const std::string& identifier) {
    GameEngineGameCenter::Instance()->unlockAchievement(identifier);
}

void CGMatchServices::submitScore(int64_t score, const std::string& leaderboard) {
    GameEngineGameCenter::Instance()->submitScore(score, leaderboard);
}

void CGMatchServices::showInterstitial(NSObject* layer, const std::string& tag, int z) {
    GameEngineInterstitial::Instance()->show(layer, tag, z);
}

void CGMatchServices::startRecording() { GameEngineKamcord::Instance()->startRecording(); }

void CGMatchServices::stopRecording() { GameEngineKamcord::Instance()->stopRecording(); }

namespace {
// Stays null until setMatchServices installs a replacement.
CGMatchServices* current = nullptr;
}

CGMatchServices* matchServices() {
    static CGMatchServices framework;
    return current ? current : &framework;
}

void setMatchServices(CGMatchServices* services) { current = services; }
