#pragma once
// A handle on one source that the engine keeps locked (out of the round robin) while the handle
// lives, for callers that want to control a sound after starting it.
#include <AL/al.h>

#include "framework/audio/WBAudioProtocols.h"
#include "platform/foundation/NSObject.h"

class WBSoundEngine;

class WBSoundSource : public NSObject, public WBAudioTransportProtocol, public WBAudioInterruptProtocol {
public:
    // Attaches the sound's buffer, then pitch 1, pan 0, gain 1, no looping. NO on an OpenAL error.
    bool init(WBSoundEngine* engine, ALuint sourceId, int sourceIndex, int soundId);

    void setPitch(float pitch);
    void setGain(float gain);
    void setPan(float pan);
    void setLooping(bool looping);
    float pitch();
    float gain();
    float pan();
    bool looping();
    bool isPlaying();

    bool play() override;
    bool pause() override;
    bool stop() override;
    bool rewind() override;

    void setSoundId(int soundId);
    int soundId() const { return _soundId; }
    float durationInSeconds();

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    ALenum lastError() const { return lastError_; }
    ALuint sourceId() const { return _sourceId; }

protected:
    ~WBSoundSource() override;

private:
    ALuint _sourceId = 0;
    unsigned _sourceIndex = 0;
    WBSoundEngine* _engine = nullptr;
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool enabled_ = true;
    bool mute_ = false;
    ALenum lastError_ = AL_NO_ERROR;
};
