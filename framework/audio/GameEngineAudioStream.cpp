/*
 * A stream wraps the sound source the simple engine makes for one file and forwards controls to
 * it. When no source could be made, it answers 0 or false instead. play also refuses while the
 * facade exists and is disabled. The stream manager singleton and the record types are only built
 * and filled here, and their factories return autoreleased objects.
 */
#include "framework/audio/GameEngineAudioStream.h"

#include "framework/audio/GameEngineAudio.h"
#include "framework/audio/SimpleAudioEngine.h"
#include "framework/audio/WBSoundSource.h"

GameEngineAudioStream* GameEngineAudioStream::streamWithFile(const std::string& path) {
    auto* stream = new GameEngineAudioStream();
    // initWithFile always reports true, even when no source could be made, so the result is
    // decided by autoreleasedIf alone.
    return autoreleasedIf(stream, stream->initWithFile(path));
}

bool GameEngineAudioStream::initWithFile(const std::string& path) {
    path_ = path;
    // Null when the simple engine cannot get a buffer for the file. Every forwarder below checks
    // for that.
    sndSource_ = SimpleAudioEngine::sharedEngine()->soundSourceForFile(path);
    _loop = false;
    return true;
}

GameEngineAudioStream::~GameEngineAudioStream() {
    // Destroying the stream stops the source it wraps.
    if (sndSource_) sndSource_->stop();
}

// Replaces the source without stopping the previous one.
void GameEngineAudioStream::setSndSource(WBSoundSource* source) { sndSource_ = source; }

void GameEngineAudioStream::mute(bool mute) {
    if (sndSource_) sndSource_->setMute(mute);
}
void GameEngineAudioStream::setPitch(float pitch) {
    if (sndSource_) sndSource_->setPitch(pitch);
}
void GameEngineAudioStream::setGain(float gain) {
    if (sndSource_) sndSource_->setGain(gain);
}
void GameEngineAudioStream::setPan(float pan) {
    if (sndSource_) sndSource_->setPan(pan);
}
// 0 stands for "no source" here, even for pitch, which otherwise starts at 1.
float GameEngineAudioStream::pitch() { return sndSource_ ? sndSource_->pitch() : 0.0f; }
float GameEngineAudioStream::gain() { return sndSource_ ? sndSource_->gain() : 0.0f; }
float GameEngineAudioStream::pan() { return sndSource_ ? sndSource_->pan() : 0.0f; }
bool GameEngineAudioStream::isPlaying() { return sndSource_ && sndSource_->isPlaying(); }

bool GameEngineAudioStream::play() {
    // The check applies only once the facade exists. Before that, play goes straight to the
    // source.
    if (gameEngineAudio && gameEngineAudio->disabled()) return false;
    return sndSource_ && sndSource_->play();
}
bool GameEngineAudioStream::stop() { return sndSource_ && sndSource_->stop(); }
bool GameEngineAudioStream::pause() { return sndSource_ && sndSource_->pause(); }
bool GameEngineAudioStream::rewind() { return sndSource_ && sndSource_->rewind(); }

void GameEngineAudioStream::setLooping(bool loop) {
    // Kept even without a source, so looping() reports what was asked for.
    _loop = loop;
    if (sndSource_) sndSource_->setLooping(loop);
}

GameEngineAudioStreamManager* GameEngineAudioStreamManager::Instance() {
    // A function-local static, so it is built once even if several threads call at the same time,
    // and it is never released.
    static GameEngineAudioStreamManager* instance = [] {
        auto* manager = new GameEngineAudioStreamManager();
        manager->musicInfo = GameEngineAudioBackgroundMusicInfo::info();
        return manager;
    }();
    return instance;
}

// newSoundId stays -1 and both flags stay false until set by the caller.
GameEngineAudioLoopedEffectInfo* GameEngineAudioLoopedEffectInfo::infoWithPath(const std::string& path, int soundId,
                                                                               int streamId, float pitch, float gain) {
    auto* info = new GameEngineAudioLoopedEffectInfo();
    info->path = path;
    info->oldSoundId = soundId;
    info->streamId = streamId;
    info->pitch = pitch;
    info->gain = gain;
    return autoreleased(info);
}

GameEngineAudioPlayAfterEffectInfo* GameEngineAudioPlayAfterEffectInfo::infoWithSoundId(int soundId,
                                                                                       const std::string& path,
                                                                                       float pitch, float gain) {
    auto* info = new GameEngineAudioPlayAfterEffectInfo();
    info->soundId = soundId;
    info->path = path;
    info->pitch = pitch;
    info->gain = gain;
    return autoreleased(info);
}

GameEngineAudioStreamResumeInfo* GameEngineAudioStreamResumeInfo::streamInfoWithNewSoundID(int newSoundID,
                                                                                          const std::string& path) {
    auto* info = new GameEngineAudioStreamResumeInfo();
    info->newSoundID = newSoundID;
    info->path = path;
    return autoreleased(info);
}

GameEngineAudioStreamContainer* GameEngineAudioStreamContainer::containerWithStream(GameEngineAudioStream* stream) {
    auto* container = new GameEngineAudioStreamContainer();
    container->stream = stream;
    return autoreleased(container);
}
