/*
 * It also takes part in the interrupt protocol, keeping its own mute and enabled flags and passing
 * only changes to the audio manager. Nothing per effect is stored here.
 */
#pragma once
// The small game-facing sound singleton: effects by file name in source group 0 of the sound
// engine, background music through the audio manager.
#include <AL/al.h>

#include <string>

#include "framework/audio/WBAudioProtocols.h"
#include "platform/foundation/NSObject.h"

class WBSoundSource;

class SimpleAudioEngine : public NSObject, public WBAudioInterruptProtocol {
public:
    static SimpleAudioEngine* sharedEngine();
    static void end();

    bool init();

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath);  // loops
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic();
    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);

    ALuint playEffect(const std::string& filePath);
    ALuint playEffect(const std::string& filePath, bool loop);
    ALuint playEffect(const std::string& filePath, float pitch, float pan, float gain);
    ALuint playEffect(const std::string& filePath, float pitch, float pan, float gain, bool loop);
    void stopEffect(ALuint soundId);
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);
    float effectsVolume();
    void setEffectsVolume(float volume);
    // Null when the buffer for the file cannot be made.
    WBSoundSource* soundSourceForFile(const std::string& filePath);

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    // These starting values match the audio manager's, so the first real change is the first one
    // forwarded.
    bool mute_ = false;
    bool enabled_ = true;
};
