/*
 * Wraps one OpenAL source that WBSoundEngine keeps locked for the handle. init binds a sound's
 * buffer through the engine and sets default properties, the setters and getters act directly on
 * the source, and the destructor hands the slot back to the engine's round robin. Most calls clear
 * alGetError before their OpenAL call and store the error after it in lastError_, so it reflects
 * only that call.
 */
#include "framework/audio/WBSoundSource.h"

#include <AL/alc.h>

#include "framework/audio/WBAudioNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/audio/WBSoundEngine.h"

bool WBSoundSource::init(WBSoundEngine* engine, ALuint sourceId, int sourceIndex, int soundId) {
    // The engine and index are stored before the attach, so a handle whose init fails still
    // unlocks its slot when destroyed.
    _engine = engine;
    _sourceId = sourceId;
    _sourceIndex = static_cast<unsigned>(sourceIndex);
    _soundId = soundId;
    if (!_engine->_attachBuffer(sourceIndex, soundId, &lastError_)) return false;
    setPitch(1.0f);
    setPan(0.0f);
    setGain(1.0f);
    setLooping(false);
    return true;
}

WBSoundSource::~WBSoundSource() {
    if (_engine) _engine->_soundSourceReleased(static_cast<int>(_sourceIndex));
}

void WBSoundSource::setPitch(float pitch) {
    alGetError();
    alSourcef(_sourceId, AL_PITCH, pitch);
    lastError_ = alGetError();
}

void WBSoundSource::setGain(float gain) {
    // While muted the source sits at gain 0, so a new gain is only stored for unmute.
    if (mute_) {
        _preMuteGain = gain;
        return;
    }
    alGetError();
    alSourcef(_sourceId, AL_GAIN, gain);
    lastError_ = alGetError();
}

void WBSoundSource::setPan(float pan) {
    alGetError();
    alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    lastError_ = alGetError();
}

void WBSoundSource::setLooping(bool looping) {
    alGetError();
    alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    lastError_ = alGetError();
}

float WBSoundSource::pitch() {
    ALfloat value = 1.0f;
    alGetError();
    alGetSourcef(_sourceId, AL_PITCH, &value);
    lastError_ = alGetError();
    return value;
}

float WBSoundSource::gain() {
    if (mute_) return _preMuteGain;
    ALfloat value = 0.0f;
    alGetError();
    alGetSourcef(_sourceId, AL_GAIN, &value);
    lastError_ = alGetError();
    return value;
}

float WBSoundSource::pan() {
    ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
    alGetError();
    alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
    lastError_ = alGetError();
    return x;
}

bool WBSoundSource::looping() {
    ALint value = AL_FALSE;
    alGetError();
    alGetSourcei(_sourceId, AL_LOOPING, &value);
    lastError_ = alGetError();
    return value == AL_TRUE;
}

bool WBSoundSource::isPlaying() {
    ALint state = AL_STOPPED;
    alGetError();
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    lastError_ = alGetError();
    return state == AL_PLAYING;
}

bool WBSoundSource::play() {
    // A disabled handle refuses to play and answers false without touching the source.
    if (!enabled_) return false;
    alGetError();
    alSourcePlay(_sourceId);
    lastError_ = alGetError();
    if (lastError_ != AL_NO_ERROR && !alcGetCurrentContext())
        platform::NotificationCenter::defaultCenter().postNotification(kWBN_BadAlContext);
    return lastError_ == AL_NO_ERROR;
}

bool WBSoundSource::pause() {
    alGetError();
    alSourcePause(_sourceId);
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

bool WBSoundSource::stop() {
    alGetError();
    alSourceStop(_sourceId);
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

bool WBSoundSource::rewind() {
    alGetError();
    alSourceRewind(_sourceId);
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

void WBSoundSource::setSoundId(int soundId) {
    // On failure the old soundId is kept, though the source may already have been stopped by the
    // attach.
    if (_engine->_attachBuffer(static_cast<int>(_sourceIndex), soundId, &lastError_)) _soundId = soundId;
}

float WBSoundSource::durationInSeconds() { return _engine->bufferDurationInSeconds(_soundId); }

void WBSoundSource::setMute(bool mute) {
    if (mute == mute_) return;
    if (mute) {
        // Read before mute_ is set; otherwise gain() would answer the stored value rather than the
        // source's gain.
        _preMuteGain = gain();
        mute_ = true;
        alSourcef(_sourceId, AL_GAIN, 0.0f);
    } else {
        mute_ = false;
        alSourcef(_sourceId, AL_GAIN, _preMuteGain);
    }
    // Errors here are cleared rather than kept in lastError_.
    alGetError();
}

void WBSoundSource::setEnabled(bool enabled) {
    if (!enabled) stop();
    enabled_ = enabled;
}
