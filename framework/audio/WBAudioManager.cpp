/*
 * Owns the audio session setup, the sound engine and two long-audio channels, the first of which
 * carries background music. One shared manager is made on demand under a lock, or by
 * initAsynchronously on a worker thread. A module state goes from uninitialised to initialising to
 * initialised, and back on end. The mode picks the session category and whether music may play.
 * Resign, activation and terminate notifications stop and restore the channels according to the
 * resign behaviour. Interruptions deactivate the session and detach the OpenAL context, and
 * resumption reactivates and reattaches both.
 */
#include "framework/audio/WBAudioManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "framework/audio/WBAudioNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Quit.h"
#include "framework/audio/WBSoundEngine.h"

// The notification names that setResignBehavior observes when asked to handle application events
// itself.
const std::string kWBApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const std::string kWBApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const std::string kWBApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

namespace {
std::mutex gManagerLock;
WBAudioManager* gSharedManager = nullptr;
// Only a manager created after configure uses the configured mode. Otherwise the no-other-audio
// mode is used.
bool gConfigured = false;
int gConfiguredMode = kAMM_FxPlusMusicIfNoOtherAudio;
int gState = kAMStateUninitialised;
// The set-up initAsynchronously starts; end() waits for it before the manager goes. Never destroyed:
// a joinable thread must not be.
std::thread& initThread() {
    static std::thread* thread = new std::thread();
    return *thread;
}
// When set, it replaces the real sleep between session activation retries.
std::function<void(double)> gRetrySleeper;

// Ten retries 0.5 s apart add at most 5 s after the first failed activation.
constexpr int kActivationRetries = 10;
constexpr double kActivationRetryDelay = 0.5;

void sleepBeforeRetry(double seconds) {
    if (gRetrySleeper) {
        gRetrySleeper(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
}  // namespace

// ---- The shared manager

WBAudioManager* WBAudioManager::sharedManager() {
    // Lets the notification be posted only by the call that made the manager, and only after the
    // lock is released. An observer calling sharedManager would otherwise block on the
    // non-recursive mutex.
    bool made = false;
    WBAudioManager* manager;
    {
        std::lock_guard lock(gManagerLock);
        if (!gSharedManager) {
            int mode = gConfigured ? gConfiguredMode : kAMM_FxPlusMusicIfNoOtherAudio;
            auto* created = new WBAudioManager();
            created->init(mode);
            gSharedManager = created;
            // A manager made directly on first use jumps straight to initialised, without passing
            // through initialising.
            gState = kAMStateInitialised;
            made = true;
        }
        manager = gSharedManager;
    }
    if (made) platform::NotificationCenter::defaultCenter().postNotification(kWBN_AudioManagerInitialised);
    return manager;
}

// Never creates a manager.
WBAudioManager* WBAudioManager::sharedManagerIfMade() {
    std::lock_guard lock(gManagerLock);
    return gSharedManager;
}

int WBAudioManager::sharedManagerState() {
    std::lock_guard lock(gManagerLock);
    return gState;
}

// Not locked. It changes only the mode used by the next creation, never an existing manager.
void WBAudioManager::configure(int mode) {
    gConfiguredMode = mode;
    gConfigured = true;
}

void WBAudioManager::initAsynchronously(int mode) {
    // A set-up that ended without an end(): its thread is taken back before another starts.
    if (initThread().joinable()) initThread().join();
    std::lock_guard lock(gManagerLock);
    // Any state other than uninitialised, including a manager already made on first use, skips the
    // worker.
    if (gState != kAMStateUninitialised) return;
    gState = kAMStateInitialising;
    configure(mode);
    // The worker's sharedManager call moves the state to initialised.
    initThread() = platform::startThread("audio setup", [] {
        NSAutoreleasePool pool;
        WBAudioManager::sharedManager();
    });
    if (!initThread().joinable()) gState = kAMStateUninitialised;  // the quit has begun: no set-up
}

void WBAudioManager::end() {
    // Main thread only, as initAsynchronously: the set-up ends before what it made goes.
    if (initThread().joinable()) initThread().join();
    WBAudioManager* manager;
    {
        std::lock_guard lock(gManagerLock);
        manager = gSharedManager;
        // The pointer is cleared under the lock, but the release happens outside it, so the
        // destructor runs without the lock held.
        gSharedManager = nullptr;
        gState = kAMStateUninitialised;
    }
    if (manager) manager->release();
}

void WBAudioManager::setRetrySleeper(std::function<void(double)> sleeper) { gRetrySleeper = std::move(sleeper); }

// ---- Life

bool WBAudioManager::init(int mode) {
    // The session delegate is set first, before setMode applies a category.
    AVAudioSession::sharedInstance()->setDelegate(this);
    _mode = mode;
    backgroundMusicCompletionSelector = nullptr;
    _mute = false;
    enabled_ = true;
    _resigned = _interrupted = _audioSessionActive = _isObservingAppEvents = false;
    // Chooses the category and the music flag before the engine and channels exist.
    setMode(mode);
    soundEngine_ = Ref<WBSoundEngine>::adopt(new WBSoundEngine());
    soundEngine_->init();
    // Two channels are made. Index 0 becomes background music and reports its finish to this
    // manager.
    for (int i = 0; i < 2; ++i) {
        auto source = Ref<WBLongAudioSource>::adopt(new WBLongAudioSource());
        source->init();
        audioSourceChannels.push_back(source);
    }
    backgroundMusic_ = audioSourceChannels[0];
    backgroundMusic_->setBackgroundMusic(true);
    backgroundMusic_->setDelegate(this);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kWBN_BadAlContext, [this](const platform::Notification&) { badAlContextHandler(); });
    return true;
}

WBAudioManager::~WBAudioManager() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Detaches itself only if the session still names this manager as delegate.
    if (AVAudioSession::sharedInstance()->delegate() == this) AVAudioSession::sharedInstance()->setDelegate(nullptr);
    if (backgroundMusic_) backgroundMusic_->setDelegate(nullptr);
    audioSourceChannels.clear();
    soundEngine_ = nullptr;
}

// ---- Audio session

void WBAudioManager::setMode(int mode) {
    _mode = mode;
    // The default branch covers the no-other-audio mode and any unknown value. Example: another
    // application playing gives the ambient category and no music, so playBackgroundMusic only
    // loads the file.
    switch (mode) {
        case kAMM_FxOnly:
            _audioSessionCategory = AVAudioSessionCategoryAmbient;
            willPlayBackgroundMusic_ = false;
            break;
        case kAMM_FxPlusMusic:
            _audioSessionCategory = AVAudioSessionCategorySoloAmbient;
            willPlayBackgroundMusic_ = true;
            break;
        case kAMM_MediaPlayback:
            _audioSessionCategory = AVAudioSessionCategoryPlayback;
            willPlayBackgroundMusic_ = true;
            break;
        case kAMM_PlayAndRecord:
            _audioSessionCategory = AVAudioSessionCategoryPlayAndRecord;
            willPlayBackgroundMusic_ = true;
            break;
        default:  // music only when no other application plays
            if (isOtherAudioPlaying()) {
                _audioSessionCategory = AVAudioSessionCategoryAmbient;
                willPlayBackgroundMusic_ = false;
            } else {
                _audioSessionCategory = AVAudioSessionCategorySoloAmbient;
                willPlayBackgroundMusic_ = true;
            }
            break;
    }
    audioSessionSetCategory(_audioSessionCategory);
}

bool WBAudioManager::audioSessionSetActive(bool active) {
    // The flag changes only on success, so a failed activation leaves the old value.
    if (!AVAudioSession::sharedInstance()->setActive(active)) return false;
    _audioSessionActive = active;
    return true;
}

bool WBAudioManager::audioSessionSetCategory(const std::string& category) {
    return AVAudioSession::sharedInstance()->setCategory(category);
}

bool WBAudioManager::isOtherAudioPlaying() { return AVAudioSession::sharedInstance()->isOtherAudioPlaying(); }

// The device counts as muted when the current route is empty.
bool WBAudioManager::isDeviceMuted() { return AVAudioSession::sharedInstance()->currentRoute().empty(); }

// ---- Long sounds

WBLongAudioSource* WBAudioManager::audioSourceForChannel(int index) {
    if (index < 0 || index >= static_cast<int>(audioSourceChannels.size())) return nullptr;
    return audioSourceChannels[index];
}

// Returns null without loading when the channel is out of range.
WBLongAudioSource* WBAudioManager::audioSourceLoad(const std::string& filePath, int channel) {
    WBLongAudioSource* source = audioSourceForChannel(channel);
    if (source) source->load(filePath);
    return source;
}

void WBAudioManager::preloadBackgroundMusic(const std::string& filePath) { backgroundMusic_->load(filePath); }

void WBAudioManager::playBackgroundMusic(const std::string& filePath, bool loop) {
    // The file is loaded even when the mode or mute keeps it from playing.
    backgroundMusic_->load(filePath);
    if (!willPlayBackgroundMusic_ || _mute) return;
    // loop maps to a count of -1 and no loop to 0.
    backgroundMusic_->setNumberOfLoops(loop ? -1 : 0);
    backgroundMusic_->play();
}

void WBAudioManager::stopBackgroundMusic() { backgroundMusic_->stop(); }
void WBAudioManager::pauseBackgroundMusic() { backgroundMusic_->pause(); }
void WBAudioManager::rewindBackgroundMusic() { backgroundMusic_->rewind(); }

void WBAudioManager::resumeBackgroundMusic() {
    // The same gate as playing: no resume while music is not allowed or while muted.
    if (!willPlayBackgroundMusic_ || _mute) return;
    backgroundMusic_->resume();
}

bool WBAudioManager::isBackgroundMusicPlaying() { return backgroundMusic_->isPlaying(); }

void WBAudioManager::setBackgroundMusicCompletionListener(NSObject* listener, WBSelector selector) {
    backgroundMusicCompletionListener = listener;
    backgroundMusicCompletionSelector = selector;
}

void WBAudioManager::wbAudioSourceDidFinishPlaying(WBLongAudioSource*) {
    // Calls back only when both a listener and a selector have been set.
    if (backgroundMusicCompletionSelector && backgroundMusicCompletionListener)
        (backgroundMusicCompletionListener->*backgroundMusicCompletionSelector)();
}

// ---- Resigning and activation

void WBAudioManager::setResignBehavior(int resignBehavior, bool autoHandle) {
    _resignBehavior = resignBehavior;
    // Observers are added only once. Later calls change the behaviour only, and autoHandle false
    // removes nothing.
    if (autoHandle && !_isObservingAppEvents) {
        _isObservingAppEvents = true;
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(this, kWBApplicationWillResignActiveNotification,
                           [this](const platform::Notification& n) { applicationWillResignActive(n); });
        center.addObserver(this, kWBApplicationDidBecomeActiveNotification,
                           [this](const platform::Notification& n) { applicationDidBecomeActive(n); });
        center.addObserver(this, kWBApplicationWillTerminateNotification,
                           [this](const platform::Notification& n) { applicationWillTerminate(n); });
    }
}

void WBAudioManager::applicationWillResignActive() {
    _resigned = true;
    // The session is switched to ambient while the application is inactive.
    audioSessionSetCategory(AVAudioSessionCategoryAmbient);
    switch (_resignBehavior) {
        case kAMRBStopPlay:
            for (auto& source : audioSourceChannels) {
                // Channels that were playing record that and their position. Every channel is then
                // stopped.
                if (source->isPlaying()) {
                    source->systemPaused = true;
                    source->systemPauseLocation = source->audioSourcePlayer()->currentTime();
                }
                source->stop();
            }
            break;
        case kAMRBStop:
            for (auto& source : audioSourceChannels) source->stop();
            break;
        default:
            break;
    }
}

void WBAudioManager::applicationDidBecomeActive() {
    // Acts only after a resign, so repeated activations do nothing.
    if (!_resigned) return;
    _resigned = false;
    // Re-applying the mode re-checks other audio and may forbid music.
    setMode(_mode);
    // When music is not allowed now, the systemPaused marks stay set, so those channels resume at
    // a later activation that allows music.
    if (_resignBehavior == kAMRBStopPlay && willPlayBackgroundMusic_) {
        for (auto& source : audioSourceChannels) {
            if (!source->systemPaused) continue;
            source->resume();
            source->systemPaused = false;
        }
    }
}

void WBAudioManager::applicationWillTerminate() { stopBackgroundMusic(); }

void WBAudioManager::applicationWillResignActive(const platform::Notification&) { applicationWillResignActive(); }
void WBAudioManager::applicationDidBecomeActive(const platform::Notification&) { applicationDidBecomeActive(); }
void WBAudioManager::applicationWillTerminate(const platform::Notification&) { applicationWillTerminate(); }

// ---- Interruptions

void WBAudioManager::beginInterruption() { audioSessionInterrupted(); }

void WBAudioManager::endInterruption() { audioSessionResumed(); }

void WBAudioManager::endInterruptionWithFlags(int flags) {
    // Only the should-resume flag resumes the session. Any other value leaves it interrupted.
    if (flags == AVAudioSessionInterruptionFlags_ShouldResume) audioSessionResumed();
}

void WBAudioManager::audioSessionInterrupted() {
    // Repeated interruptions do nothing until a resume clears the flag.
    if (_interrupted) return;
    _interrupted = true;
    audioSessionSetActive(false);
    // Detaches the current OpenAL context during the interruption. alGetError clears any error
    // left by the switch.
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
        alGetError();
    }
}

void WBAudioManager::audioSessionResumed() {
    if (_interrupted) {
        // The flag is cleared before the retries, so a second resume does not retry again.
        // Example: if the first two tries fail and the third succeeds, 1.0 s has been slept.
        _interrupted = false;
        bool active = audioSessionSetActive(true);
        for (int retry = 0; !active && retry < kActivationRetries; ++retry) {
            sleepBeforeRetry(kActivationRetryDelay);
            active = audioSessionSetActive(true);
        }
    }
    // Runs even when not interrupted, attaching the engine's context whenever none is current. A
    // failed activation does not prevent this step.
    if (!alcGetCurrentContext() && soundEngine_ && soundEngine_->openALContext()) {
        alcMakeContextCurrent(soundEngine_->openALContext());
        alGetError();
    }
}

void WBAudioManager::badAlContextHandler() {
    // The bad-context notification is acted on only while interrupted with no current context.
    if (_interrupted && !alcGetCurrentContext()) audioSessionResumed();
}

// ---- Switches

void WBAudioManager::setMute(bool mute) {
    if (mute == _mute) return;
    _mute = mute;
    // The engine gets the change first, then every channel.
    soundEngine_->setMute(mute);
    for (auto& source : audioSourceChannels) source->setMute(mute);
}

void WBAudioManager::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Same order as setMute: the engine first, then every channel.
    soundEngine_->setEnabled(enabled);
    for (auto& source : audioSourceChannels) source->setEnabled(enabled);
}
