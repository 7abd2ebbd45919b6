/*
 * A single static session records the category and activation; interruptions reach every playing
 * AVAudioPlayer before the session delegate hears of them.
 */
#include "platform/audio/AVAudioSession.h"

#include "platform/audio/AVAudioPlayer.h"

const std::string AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
const std::string AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const std::string AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
const std::string AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

AVAudioSession* AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return &session;
}

// An empty category is refused and not recorded; a repeated category is still appended to the
// history.
bool AVAudioSession::setCategory(const std::string& category) {
    if (category.empty()) return false;
    _category = category;
    _categoryHistory.push_back(category);
    return true;
}

// Only activations are counted and can fail: after failNextActivations(2), two setActive(true)
// calls return false and the third succeeds.
bool AVAudioSession::setActive(bool active) {
    if (active) {
        ++_activationAttempts;
        if (_failActivations > 0) {
            --_failActivations;
            return false;
        }
    }
    _active = active;
    return true;
}

void AVAudioSession::raiseBeginInterruption() {
    _active = false;
    AVAudioPlayer::beginInterruptionAll();
    if (_delegate) _delegate->beginInterruption();
}

void AVAudioSession::raiseEndInterruption(int flags) {
    AVAudioPlayer::endInterruptionAll();
    if (_delegate) _delegate->endInterruptionWithFlags(flags);
}

// The delegate is saved and put back so that it outlives the reset of every other field.
void AVAudioSession::reset() {
    AVAudioSessionDelegate* delegate = _delegate;
    *this = AVAudioSession();
    _delegate = delegate;
}
