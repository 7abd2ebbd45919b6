/*
 * A process-wide audio facade. Instance creates it on first use and publishes it in the global
 * gameEngineAudio before init runs. Effect calls go straight to the simple audio engine singleton.
 * Music calls also keep this object's playing flag and file name, and tell the stream manager. The
 * sound switch and the in-game-music switch are read from the store in init and written back
 * whenever they are set. tick has to be called regularly: it steps a requested volume fade and,
 * after applicationDidBecomeActive, runs a watchdog that resumes music the audio manager held
 * back.
 */
#include "framework/audio/GameEngineAudio.h"

#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/audio/GameEngineAudioStream.h"
#include "framework/audio/SimpleAudioEngine.h"
#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBSoundEngine.h"

// Set in Instance before init runs. The destructor clears it only when it still points at the
// object being destroyed.
GameEngineAudio* gameEngineAudio = nullptr;

namespace {
const char* const kSoundDisabledKey = "soundDisabled";
const char* const kInGameMusicKey = "ingameBackgroundMusicEnabled_Test";

// Volume change per tick call, not per second. A fade from 1.0 to 0.0 therefore takes 100 calls
// whatever dt is.
constexpr float kFadeStep = 0.01f;
// Counted down by the dt values passed to tick.
constexpr float kWatchdogSeconds = 5.0f;

// Uses the global store when it has been set, otherwise the store class's own singleton.
GameEngineStorage* store() { return gameEngineStorage ? gameEngineStorage : GameEngineStorage::Instance(); }
SimpleAudioEngine* simple() { return SimpleAudioEngine::sharedEngine(); }
}  // namespace

GameEngineAudio* GameEngineAudio::Instance() {
    if (!gameEngineAudio) {
        auto* audio = new GameEngineAudio();
        gameEngineAudio = audio;
        audio->init();
    }
    return gameEngineAudio;
}

GameEngineAudio::~GameEngineAudio() {
    if (gameEngineAudio == this) gameEngineAudio = nullptr;
}

bool GameEngineAudio::init() {
    isFading_ = false;
    store()->initValueForKey(kInGameMusicKey, 0);
    // Music that plays when the application resigns is played again on activation.
    WBAudioManager::sharedManager()->setResignBehavior(kAMRBStopPlay, true);
    // The preload list starts with a single file. audioEffectFiles() hands out a mutable
    // reference, so callers can extend it before preloadAllEffects runs.
    audioEffectFiles_ = {"Click.wav"};
    audioEffectPostFiles_.clear();
    backgroundMusicPlaying_ = false;
    bAudioEffectsPreloaded = bAudioEffectsPostloaded = false;
    // A negative value means the watchdog is idle, because tick counts down only while the value
    // is positive.
    timeResumeBackgroundMusic_ = -1.0f;
    resumeTries = 0;
    backgroundMusicGain = 1.0f;
    disabled_ = false;
    backgroundMusicInGameEnabled_ = false;
    // Both switches are applied through their setters. The stored value is written back unchanged,
    // and disabling also switches the simple engine off.
    if (store()->getBoolValueForKey(kSoundDisabledKey)) setDisabled(true);
    if (store()->getBoolValueForKey(kInGameMusicKey)) setBackgroundMusicInGameEnabled(true);
    return true;
}

// ---- Effects

ALuint GameEngineAudio::playEffect(const std::string& path) { return playEffect(path, 1.0f, 0.0f, 1.0f, false); }
ALuint GameEngineAudio::playEffectGain(const std::string& path, float gain) {
    return playEffect(path, 1.0f, 0.0f, gain, false);
}
ALuint GameEngineAudio::playEffectPitch(const std::string& path, float pitch) {
    return playEffect(path, pitch, 0.0f, 1.0f, false);
}
ALuint GameEngineAudio::playEffect(const std::string& path, float pitch, float gain) {
    return playEffect(path, pitch, 0.0f, gain, false);
}
// Every other playEffect overload ends here, filling pan 0, loop false, and pitch or gain 1 where
// the caller gave none.
ALuint GameEngineAudio::playEffect(const std::string& path, float pitch, float pan, float gain, bool loop) {
    return simple()->playEffect(path, pitch, pan, gain, loop);
}
ALuint GameEngineAudio::playEffect(const std::string& path, float pitch, float pan, float gain, bool loop, int) {
    return playEffect(path, pitch, pan, gain, loop);
}

void GameEngineAudio::stopEffect(ALuint soundId) { simple()->stopEffect(soundId); }

bool GameEngineAudio::isEffectFinished(ALuint soundId) {
    // The special answers never played anything.
    if (soundId == kWBSoundIdMuted || soundId == kWBSoundIdNoSource) return true;
    // AL_STOPPED is the default, so if alGetSourcei rejects the id (for example it no longer names
    // a source) the effect counts as finished. alGetError then clears the error that call left
    // behind.
    ALint state = AL_STOPPED;
    alGetSourcei(soundId, AL_SOURCE_STATE, &state);
    alGetError();
    return state != AL_PLAYING;
}

void GameEngineAudio::preloadEffect(const std::string& path) { simple()->preloadEffect(path); }

void GameEngineAudio::preloadAllEffects() {
    // Runs once. Files added to the list after the first call are never loaded by a later call.
    if (bAudioEffectsPreloaded) return;
    for (const auto& file : audioEffectFiles_) simple()->preloadEffect(file);
    bAudioEffectsPreloaded = true;
}

void GameEngineAudio::postloadEffects() {
    // The post list is empty after init. Unless a caller fills audioEffectPostFiles() first, this
    // only sets the flag, and later calls do nothing.
    if (bAudioEffectsPostloaded) return;
    for (const auto& file : audioEffectPostFiles_) simple()->preloadEffect(file);
    bAudioEffectsPostloaded = true;
}

// Ids of 500000 and above drop by 500000 (500007 gives 7). Smaller ids pass unchanged.
int GameEngineAudio::normalizeSoundId(int soundId) { return soundId >= 500000 ? soundId - 500000 : soundId; }

// ---- Music

void GameEngineAudio::playBackgroundMusic(const std::string& path, bool loop) {
    // Asking for the track already marked as playing does nothing, so a repeated request does not
    // restart it.
    if (backgroundMusicPlaying_ && path == backgroundMusicFile_) return;
    // While sound is disabled the request is dropped, and no file name is remembered for the
    // watchdog.
    if (disabled_) return;
    // The old track stops even when path is empty, so an empty path works as a plain stop.
    stopBackgroundMusic();
    if (path.empty()) return;
    // Marked on request, whether or not it plays now: music the manager holds back (another
    // application's audio, no device) is what the watchdog brings back later.
    backgroundMusicPlaying_ = true;
    backgroundMusicFile_ = path;
    GameEngineAudioStreamManager::Instance()->startedBackgroundMusicWithPath(path, loop, backgroundMusicGain);
    simple()->playBackgroundMusic(path, loop);
}

void GameEngineAudio::stopBackgroundMusic() {
    backgroundMusicPlaying_ = false;
    GameEngineAudioStreamManager::Instance()->stoppedBackgroundMusic();
    simple()->stopBackgroundMusic();
}

void GameEngineAudio::stopBackgroundMusic(bool keepInGame) {
    if (keepInGame && backgroundMusicInGameEnabled_) return;
    stopBackgroundMusic();
}

void GameEngineAudio::pauseBackgroundMusic() { simple()->pauseBackgroundMusic(); }
void GameEngineAudio::resumeBackgroundMusic() { simple()->resumeBackgroundMusic(); }

void GameEngineAudio::unloopBackgroundMusic() {
    WBAudioManager::sharedManager()->backgroundMusic()->setNumberOfLoops(0);
}

float GameEngineAudio::backgroundMusicVolume() { return simple()->backgroundMusicVolume(); }

// The remembered gain is what the next playBackgroundMusic passes to the stream manager. Fades
// done in tick do not change it.
void GameEngineAudio::setBackgroundMusicVolume(float volume) {
    backgroundMusicGain = volume;
    simple()->setBackgroundMusicVolume(volume);
    GameEngineAudioStreamManager::Instance()->changedBackgroundMusicVolumeTo(volume);
}

// Only records the target. tick does the stepping, and a fade already running is simply
// redirected.
void GameEngineAudio::fadeBackgroundTo(float volume) {
    backgroundFadeDestination = volume;
    isFading_ = true;
}

void GameEngineAudio::tick(float dt) {
    if (isFading_) {
        // The start point is read from the engine on every call, so a setBackgroundMusicVolume
        // during a fade moves the fade from the new level.
        float v = simple()->backgroundMusicVolume();
        float d = backgroundFadeDestination;
        float next;
        // Example: volume 0.955 and target 0.96 give next 0.965, which is clamped to 0.96 and ends
        // the fade. If the volume already equals the target, the else branch clamps and ends it in
        // one call.
        if (v < d) {
            next = v + kFadeStep;
            if (next >= d) {
                next = d;
                isFading_ = false;
            }
        } else {
            next = v - kFadeStep;
            if (next <= d) {
                next = d;
                isFading_ = false;
            }
        }
        simple()->setBackgroundMusicVolume(next);
    }
    if (timeResumeBackgroundMusic_ > 0) {
        timeResumeBackgroundMusic_ -= dt;
        // Checks happen only on every tenth call. At 60 calls a second that is about every 0.17 s
        // while the 5 seconds last.
        ++resumeTries;
        if (resumeTries % 10 == 0) {
            // With no device object, multitasking counts as false and nothing is resumed.
            bool multitasking = gameEngineDevice && gameEngineDevice->hasDeviceMultitasking();
            if (backgroundMusicPlaying_ && !simple()->isBackgroundMusicPlaying() && multitasking) {
                WBAudioManager* manager = WBAudioManager::sharedManager();
                manager->setMode(kAMM_FxPlusMusicIfNoOtherAudio);
                // Returns with the timer still positive, so the check repeats every tenth call
                // until the time runs out or the other audio stops.
                if (manager->isOtherAudioPlaying()) return;
                simple()->resumeBackgroundMusic();
            }
            // After a check that did not bail out, the watchdog goes idle whether or not music was
            // resumed.
            timeResumeBackgroundMusic_ = -1.0f;
        }
    }
}

void GameEngineAudio::applicationDidBecomeActive() {
    // Arms the watchdog for 5 seconds of ticks and restarts the call count used for the
    // every-tenth check.
    timeResumeBackgroundMusic_ = kWatchdogSeconds;
    resumeTries = 0;
}

// ---- Switches

void GameEngineAudio::setDisabled(bool disabled) {
    disabled_ = disabled;
    store()->setValueForKey(kSoundDisabledKey, disabled);
    simple()->setEnabled(!disabled);
    // Clearing the flag lets the next request for the same file go through, and keeps the watchdog
    // from resuming. Re-enabling does not restart any music.
    if (disabled) backgroundMusicPlaying_ = false;
}

void GameEngineAudio::setBackgroundMusicInGameEnabled(bool enabled) {
    backgroundMusicInGameEnabled_ = enabled;
    store()->setValueForKey(kInGameMusicKey, enabled);
}

GameEngineAudioStream* GameEngineAudio::getAudioStreamForEffect(const std::string& path) {
    return GameEngineAudioStream::streamWithFile(path);
}
