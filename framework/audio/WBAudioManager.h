/*
 * Declares the shared audio manager along with its integer modes, resign behaviours and
 * initialisation states. Callers reach one instance through the static accessors.
 * sharedManagerIfMade answers without creating the manager, and the long source's
 * end-of-interruption handler relies on that. The manager owns the sound engine and a vector of
 * long-source channels through references, but holds the background music, its completion listener
 * and its selector as plain pointers. It receives platform notifications, session interruptions
 * and the background music's finish through the overridden delegate and protocol methods.
 */
#pragma once
// The sound component's singleton: owns the sound engine, chooses the audio-session category from
// a mode, plays background music and a second long sound, and deals with resigning, activation,
// termination and audio-session interruptions (restoring the OpenAL context afterwards).
#include <functional>
#include <string>
#include <vector>

#include "framework/audio/WBAudioProtocols.h"
#include "framework/audio/WBLongAudioSource.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NotificationCenter.h"

class WBSoundEngine;

// Audio modes are passed to configure, initAsynchronously, init and setMode. A new manager starts
// in kAMM_FxPlusMusicIfNoOtherAudio.
enum {
    kAMM_FxOnly = 0,
    kAMM_FxPlusMusic = 1,
    kAMM_FxPlusMusicIfNoOtherAudio = 2,
    kAMM_MediaPlayback = 3,
    kAMM_PlayAndRecord = 4,
};

// These say what happens to audio when the application resigns. setResignBehavior picks one, and
// the default is kAMRBDoNothing.
enum {
    kAMRBDoNothing = 0,
    kAMRBStopPlay = 1,
    kAMRBStop = 2,
};

// States that sharedManagerState reports, listed in the order initialisation passes through them.
enum { kAMStateUninitialised = 0, kAMStateInitialising = 1, kAMStateInitialised = 2 };

// The completion callback of the background music: a listener and one of its methods.
using WBSelector = void (NSObject::*)();

// Platform notifications the manager observes when it handles resigning by itself.
extern const std::string kWBApplicationWillResignActiveNotification;
extern const std::string kWBApplicationDidBecomeActiveNotification;
extern const std::string kWBApplicationWillTerminateNotification;

class WBAudioManager : public NSObject,
                       public WBLongAudioSourceDelegate,
                       public WBAudioInterruptProtocol,
                       public AVAudioSessionDelegate {
public:
    static WBAudioManager* sharedManager();
    // The manager when it exists, without making one.
    static WBAudioManager* sharedManagerIfMade();
    static int sharedManagerState();
    static void configure(int mode);
    static void initAsynchronously(int mode);
    static void end();
    // Tests: what the activation retries wait between attempts (seconds); default sleeps.
    static void setRetrySleeper(std::function<void(double)> sleeper);

    bool init(int mode);
    void setMode(int mode);
    int mode() const { return _mode; }
    bool audioSessionSetActive(bool active);
    bool audioSessionSetCategory(const std::string& category);
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    bool isOtherAudioPlaying();
    bool isDeviceMuted();

    WBLongAudioSource* audioSourceForChannel(int index);
    WBLongAudioSource* audioSourceLoad(const std::string& filePath, int channel);
    WBLongAudioSource* backgroundMusic() const { return backgroundMusic_; }
    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic() const { return willPlayBackgroundMusic_; }
    void setBackgroundMusicCompletionListener(NSObject* listener, WBSelector selector);

    void setResignBehavior(int resignBehavior, bool autoHandle);
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // These overloads take the notification object for the three application events named by the
    // constants above.
    void applicationWillResignActive(const platform::Notification& notification);
    void applicationDidBecomeActive(const platform::Notification& notification);
    void applicationWillTerminate(const platform::Notification& notification);

    void beginInterruption() override;
    void endInterruption() override;
    void endInterruptionWithFlags(int flags) override;
    void audioSessionInterrupted();
    void audioSessionResumed();
    void badAlContextHandler();

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    WBSoundEngine* soundEngine() const { return soundEngine_; }

    void wbAudioSourceDidFinishPlaying(WBLongAudioSource* source) override;

protected:
    // The destructor is protected, so the manager cannot be deleted directly or created on the
    // stack.
    ~WBAudioManager() override;

private:
    Ref<WBSoundEngine> soundEngine_;
    std::vector<Ref<WBLongAudioSource>> audioSourceChannels;
    WBLongAudioSource* backgroundMusic_ = nullptr;
    int _mode = kAMM_FxPlusMusicIfNoOtherAudio;
    std::string _audioSessionCategory;
    bool willPlayBackgroundMusic_ = false;
    NSObject* backgroundMusicCompletionListener = nullptr;
    WBSelector backgroundMusicCompletionSelector = nullptr;
    bool _mute = false;
    bool enabled_ = true;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kAMRBDoNothing;
};
