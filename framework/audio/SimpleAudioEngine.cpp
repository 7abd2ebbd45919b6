/*
 * A lock-guarded singleton. On first use it takes the audio manager's sound engine and builds a
 * buffer manager over it, keeping both in file-scope pointers that every call shares. Effects turn
 * a file name into a buffer id through the buffer manager and play it in group 0. Music calls go
 * to the audio manager's background-music source. end tears down the manager and the singleton
 * under the same lock, so the next sharedEngine call builds everything again.
 */
#include "framework/audio/SimpleAudioEngine.h"

#include <mutex>

#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBBufferManager.h"
#include "framework/audio/WBSoundEngine.h"
#include "framework/audio/WBSoundSource.h"

namespace {
std::mutex gEngineLock;
SimpleAudioEngine* gSharedEngine = nullptr;
WBAudioManager* am = nullptr;
WBSoundEngine* soundEngine = nullptr;
WBBufferManager* bufferManager = nullptr;

constexpr int kEffectGroup = 0;
}  // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine() {
    // The lock is held across init, so two first calls cannot both build an engine or a buffer
    // manager.
    std::lock_guard lock(gEngineLock);
    if (!gSharedEngine) {
        auto* created = new SimpleAudioEngine();
        created->init();
        gSharedEngine = created;
    }
    return gSharedEngine;
}

void SimpleAudioEngine::end() {
    std::lock_guard lock(gEngineLock);
    am = nullptr;
    soundEngine = nullptr;
    // Module pointers are cleared before the manager ends. The buffer manager and the singleton
    // are released afterwards.
    WBAudioManager::end();
    if (bufferManager) bufferManager->release();
    bufferManager = nullptr;
    if (gSharedEngine) gSharedEngine->release();
    gSharedEngine = nullptr;
}

bool SimpleAudioEngine::init() {
    am = WBAudioManager::sharedManager();
    soundEngine = am->soundEngine();
    // Bound to the engine of the manager obtained just above. A manager made later by end and
    // recreate gets a new buffer manager too.
    bufferManager = new WBBufferManager();
    bufferManager->initWithEngine(soundEngine);
    return true;
}

// ---- Music

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath) { am->preloadBackgroundMusic(filePath); }
void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath) { am->playBackgroundMusic(filePath, true); }
void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop) {
    am->playBackgroundMusic(filePath, loop);
}
void SimpleAudioEngine::stopBackgroundMusic() { am->stopBackgroundMusic(); }
void SimpleAudioEngine::pauseBackgroundMusic() { am->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { am->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { am->rewindBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return am->isBackgroundMusicPlaying(); }
bool SimpleAudioEngine::willPlayBackgroundMusic() { return am->willPlayBackgroundMusic(); }
float SimpleAudioEngine::backgroundMusicVolume() { return am->backgroundMusic()->volume(); }
void SimpleAudioEngine::setBackgroundMusicVolume(float volume) { am->backgroundMusic()->setVolume(volume); }

// ---- Effects

ALuint SimpleAudioEngine::playEffect(const std::string& filePath) {
    return playEffect(filePath, 1.0f, 0.0f, 1.0f, false);
}
ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop) {
    return playEffect(filePath, 1.0f, 0.0f, 1.0f, loop);
}
ALuint SimpleAudioEngine::playEffect(const std::string& filePath, float pitch, float pan, float gain) {
    return playEffect(filePath, pitch, pan, gain, false);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, float pitch, float pan, float gain, bool loop) {
    int soundId = bufferManager->bufferForFile(filePath, true);
    // A failed load answers the muted marker rather than an error. isEffectFinished treats that
    // marker as finished, and stopEffect ignores it.
    if (soundId == -1) return kWBSoundIdMuted;
    return soundEngine->playSound(soundId, kEffectGroup, pitch, pan, gain, loop);
}

void SimpleAudioEngine::stopEffect(ALuint soundId) {
    // The special answers name no source.
    if (soundId == kWBSoundIdMuted || soundId == kWBSoundIdNoSource) return;
    soundEngine->stopSound(soundId);
}

// Asks for the buffer only to get it loaded, and drops the id.
void SimpleAudioEngine::preloadEffect(const std::string& filePath) { bufferManager->bufferForFile(filePath, true); }
void SimpleAudioEngine::unloadEffect(const std::string& filePath) { bufferManager->releaseBufferForFile(filePath); }
// The effects volume is the sound engine's master gain.
float SimpleAudioEngine::effectsVolume() { return soundEngine->masterGain(); }
void SimpleAudioEngine::setEffectsVolume(float volume) { soundEngine->setMasterGain(volume); }

WBSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath) {
    int soundId = bufferManager->bufferForFile(filePath, true);
    if (soundId == -1) return nullptr;
    // Null when the file cannot be loaded. Streams built from it then act as silent.
    return soundEngine->soundSourceForSound(soundId, kEffectGroup);
}

// ---- Switches

void SimpleAudioEngine::setMute(bool mute) {
    // Unchanged values are skipped, so the manager only sees real changes.
    if (mute == mute_) return;
    mute_ = mute;
    am->setMute(mute);
}

void SimpleAudioEngine::setEnabled(bool enabled) {
    // Same rule as setMute. The facade's disable switch arrives here inverted.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    am->setEnabled(enabled);
}
