/*
 * Declares the facade as a reference-counted NSObject singleton. Effect ids are whatever the
 * simple engine returns: OpenAL source names or its muted and no-source markers. The music fields
 * record what was requested, not what the audio manager is actually playing.
 */
#pragma once
// The game's one interface to sound: effects and background music by file name, the user's sound
// switch and the in-game-music switch kept in the main store, a music fade and a watchdog that
// brings music back after the application returns.
#include <AL/al.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GameEngineAudioStream;

class GameEngineAudio : public NSObject {
public:
    static GameEngineAudio* Instance();
    ~GameEngineAudio() override;
    bool init();

    ALuint playEffect(const std::string& path);
    ALuint playEffectGain(const std::string& path, float gain);
    ALuint playEffectPitch(const std::string& path, float pitch);
    ALuint playEffect(const std::string& path, float pitch, float gain);
    ALuint playEffect(const std::string& path, float pitch, float pan, float gain, bool loop);
    // The priority takes no part.
    ALuint playEffect(const std::string& path, float pitch, float pan, float gain, bool loop, int priority);
    void stopEffect(ALuint soundId);
    bool isEffectFinished(ALuint soundId);
    void preloadEffect(const std::string& path);
    void preloadAllEffects();
    void postloadEffects();
    int normalizeSoundId(int soundId);

    void playBackgroundMusic(const std::string& path, bool loop);
    void stopBackgroundMusic();
    // With keepInGame YES the music goes on while in-game music is enabled.
    void stopBackgroundMusic(bool keepInGame);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void unloopBackgroundMusic();
    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    void fadeBackgroundTo(float volume);
    void tick(float dt);

    bool backgroundMusicPlaying() const { return backgroundMusicPlaying_; }
    // Writes the flag without touching playback. This changes which requests playBackgroundMusic
    // skips and what the watchdog resumes.
    void setBackgroundMusicPlaying(bool playing) { backgroundMusicPlaying_ = playing; }
    const std::string& backgroundMusicFile() const { return backgroundMusicFile_; }
    void setBackgroundMusicFile(const std::string& file) { backgroundMusicFile_ = file; }

    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled);
    bool backgroundMusicInGameEnabled() const { return backgroundMusicInGameEnabled_; }
    void setBackgroundMusicInGameEnabled(bool enabled);

    GameEngineAudioStream* getAudioStreamForEffect(const std::string& path);
    void applicationDidBecomeActive();

    // References to the lists that preloadAllEffects and postloadEffects read. Edits made after
    // the matching call has run are ignored.
    std::vector<std::string>& audioEffectFiles() { return audioEffectFiles_; }
    std::vector<std::string>& audioEffectPostFiles() { return audioEffectPostFiles_; }
    bool isFading() const { return isFading_; }
    float timeResumeBackgroundMusic() const { return timeResumeBackgroundMusic_; }

private:
    std::vector<std::string> audioEffectFiles_;
    std::vector<std::string> audioEffectPostFiles_;
    bool bAudioEffectsPreloaded = false;
    bool bAudioEffectsPostloaded = false;
    bool disabled_ = false;
    bool backgroundMusicInGameEnabled_ = false;
    // True from the request onward even when the manager held the music back. The watchdog relies
    // on this to know what to bring back.
    std::atomic<bool> backgroundMusicPlaying_{false};
    std::string backgroundMusicFile_;
    // The last value given to setBackgroundMusicVolume. The stream manager receives it when music
    // starts.
    float backgroundMusicGain = 1.0f;
    bool isFading_ = false;
    // Meaningful only while isFading_ is set.
    float backgroundFadeDestination = 0.0f;
    // Seconds of watchdog time left. -1 means idle.
    float timeResumeBackgroundMusic_ = -1.0f;
    // Calls of tick since the watchdog was armed.
    int resumeTries = 0;
};

extern GameEngineAudio* gameEngineAudio;
