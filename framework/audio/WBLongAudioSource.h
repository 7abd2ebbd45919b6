/*
 * Declares a long sound source and the delegate told when its playback finishes or its file
 * changes. The source listens to its player as that player's delegate and answers the interrupt
 * protocol's mute and enabled switches. Its settings are stored in its own fields, apart from the
 * player, which is held by reference and may be absent after a failed load.
 */
#pragma once
// One long sound (background music) on the platform's audio player.
#include <string>

#include "framework/audio/WBAudioProtocols.h"
#include "platform/audio/AVAudioPlayer.h"
#include "platform/foundation/NSObject.h"

class WBLongAudioSource;

class WBLongAudioSourceDelegate {
public:
    virtual ~WBLongAudioSourceDelegate() = default;
    // Both delegate callbacks do nothing by default, so a delegate overrides only the ones it
    // needs.
    virtual void wbAudioSourceDidFinishPlaying(WBLongAudioSource* source) { (void)source; }
    virtual void wbAudioSourceFileDidChange(WBLongAudioSource* source) { (void)source; }
};

// kLASLoaded is set after any load attempt, including one whose file could not be opened.
enum { kLASNotLoaded = 0, kLASLoaded = 1 };

class WBLongAudioSource : public NSObject, public AVAudioPlayerDelegate, public WBAudioInterruptProtocol {
public:
    bool init() { return true; }

    // The same file again pauses and rewinds; another file replaces the player.
    void load(const std::string& filePath);
    void play();
    void stop();
    void pause();
    void rewind();
    void resume();
    bool isPlaying() const;

    float volume() const { return volume_; }
    void setVolume(float volume);
    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    int numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(int loops);

    AVAudioPlayer* audioSourcePlayer() const { return audioSourcePlayer_; }
    const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }
    WBLongAudioSourceDelegate* delegate() const { return delegate_; }
    void setDelegate(WBLongAudioSourceDelegate* delegate) { delegate_ = delegate; }
    bool backgroundMusic() const { return backgroundMusic_; }
    void setBackgroundMusic(bool backgroundMusic) { backgroundMusic_ = backgroundMusic; }
    int state() const { return state_; }

    // Set by the manager while the application is away.
    bool systemPaused = false;
    double systemPauseLocation = 0;

    void audioPlayerDidFinishPlaying(AVAudioPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(AVAudioPlayer* player) override;
    void audioPlayerEndInterruption(AVAudioPlayer* player) override;

protected:
    // The destructor is protected, so a source cannot be deleted directly or created on the stack.
    // Destruction also detaches and stops its player.
    ~WBLongAudioSource() override;

private:
    void dropPlayer();

    int state_ = kLASNotLoaded;
    float volume_ = 1.0f;
    bool mute_ = false;
    bool enabled_ = true;
    Ref<AVAudioPlayer> audioSourcePlayer_;
    std::string audioSourceFilePath_;
    // The delegate is a plain pointer that the source does not own.
    WBLongAudioSourceDelegate* delegate_ = nullptr;
    // The loop count is reapplied to the player on every load as well as on every set.
    int numberOfLoops_ = 0;
    bool backgroundMusic_ = false;
};
