#pragma once
// The switches every audio object answers to, and the transport of a playable sound.

class WBAudioInterruptProtocol {
public:
    virtual ~WBAudioInterruptProtocol() = default;
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class WBAudioTransportProtocol {
public:
    virtual ~WBAudioTransportProtocol() = default;
    virtual bool play() = 0;
    virtual bool pause() = 0;
    virtual bool stop() = 0;
    virtual bool rewind() = 0;
};
