/*
 * Wraps one platform audio player per loaded file. Volume, mute, loop count and the enabled flag
 * are kept on the source, so they survive when the player is replaced. load either rewinds the
 * current player or builds a new one, then reapplies those settings. The transport calls forward
 * to the player only when one exists. The player's finish event is passed to the source's
 * delegate. The end of an interruption resumes playback, unless this is background music that an
 * existing manager no longer plans to play.
 */
#include "framework/audio/WBLongAudioSource.h"

#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBSoundDecoder.h"
#include "framework/audio/WBUtilities.h"

WBLongAudioSource::~WBLongAudioSource() { dropPlayer(); }

void WBLongAudioSource::dropPlayer() {
    if (!audioSourcePlayer_) return;
    // The player would otherwise play on by itself (its streaming keeps it alive).
    audioSourcePlayer_->setDelegate(nullptr);
    audioSourcePlayer_->stop();
    audioSourcePlayer_ = nullptr;
}

void WBLongAudioSource::load(const std::string& filePath) {
    // A file that could not be opened last time is tried again rather than left silent for good.
    if (state_ == kLASLoaded && filePath == audioSourceFilePath_ && audioSourcePlayer_) {
        audioSourcePlayer_->pause();
        audioSourcePlayer_->setCurrentTime(0);
    } else {
        dropPlayer();
        audioSourceFilePath_ = filePath;
        std::string path = WBUtilities::fullPathFromRelativePath(filePath);
        // A failed open is logged once per path and leaves no player. The state still becomes
        // loaded, so play, stop, pause and rewind then do nothing.
        auto* player = new AVAudioPlayer();
        std::string error;
        if (!player->initWithContentsOfFile(path, &error)) {
            WBReportUnreadableSound("WBLongAudioSource", path, error);
        } else {
            audioSourcePlayer_ = player;
            player->prepareToPlay();
            player->setDelegate(this);
            if (delegate_) delegate_->wbAudioSourceFileDidChange(this);
        }
        player->release();
    }
    if (audioSourcePlayer_) {
        // A muted source stays silent with its new file.
        audioSourcePlayer_->setVolume(mute_ ? 0.0f : volume_);
        audioSourcePlayer_->setNumberOfLoops(numberOfLoops_);
    }
    state_ = kLASLoaded;
}

void WBLongAudioSource::play() {
    // A disabled source ignores play. A real play also clears systemPaused.
    if (!enabled_) return;
    systemPaused = false;
    if (audioSourcePlayer_) audioSourcePlayer_->play();
}

void WBLongAudioSource::stop() {
    if (audioSourcePlayer_) audioSourcePlayer_->stop();
}

void WBLongAudioSource::pause() {
    if (audioSourcePlayer_) audioSourcePlayer_->pause();
}

void WBLongAudioSource::rewind() {
    if (audioSourcePlayer_) audioSourcePlayer_->setCurrentTime(0);
}

void WBLongAudioSource::resume() {
    if (audioSourcePlayer_) audioSourcePlayer_->play();
}

bool WBLongAudioSource::isPlaying() const {
    return state_ == kLASLoaded && audioSourcePlayer_ && audioSourcePlayer_->isPlaying();
}

void WBLongAudioSource::setVolume(float volume) {
    volume_ = volume;
    // Before a load, or while muted, only the stored volume changes. A later load or unmute
    // applies it to the player.
    if (state_ == kLASLoaded && !mute_ && audioSourcePlayer_) audioSourcePlayer_->setVolume(volume);
}

void WBLongAudioSource::setMute(bool mute) {
    if (mute == mute_) return;
    mute_ = mute;
    if (audioSourcePlayer_) audioSourcePlayer_->setVolume(mute ? 0.0f : volume_);
}

void WBLongAudioSource::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Disabling also rewinds, so after re-enabling, play starts from the beginning.
    if (!enabled) {
        pause();
        rewind();
    }
}

void WBLongAudioSource::setNumberOfLoops(int loops) {
    numberOfLoops_ = loops;
    if (audioSourcePlayer_) audioSourcePlayer_->setNumberOfLoops(loops);
}

void WBLongAudioSource::audioPlayerDidFinishPlaying(AVAudioPlayer*, bool) {
    if (delegate_) delegate_->wbAudioSourceDidFinishPlaying(this);
}

void WBLongAudioSource::audioPlayerBeginInterruption(AVAudioPlayer*) {}

void WBLongAudioSource::audioPlayerEndInterruption(AVAudioPlayer*) {
    // Background music stays paused only if a manager exists and no longer plans to play music.
    // Other sources, and music with no manager yet, always resume.
    if (backgroundMusic_) {
        WBAudioManager* manager = WBAudioManager::sharedManagerIfMade();
        if (manager && !manager->willPlayBackgroundMusic()) return;
    }
    resume();
}
