#pragma once
// The OpenAL output device shared by sound effects and music. Who opens it is replaceable: the
// default opener takes the system's default device, tests install a loopback opener and render
// exact sample counts by hand.
#include <AL/al.h>
#include <AL/alc.h>

#include <memory>
#include <vector>

namespace platform {

class AudioDeviceOpener {
public:
    virtual ~AudioDeviceOpener() = default;
    // nullptr when there is no device.
    virtual ALCdevice* openDevice() = 0;
    // Zero-terminated attribute list for every context made on the device; empty for none.
    virtual std::vector<ALCint> contextAttributes() const;
};

// The system's default device; contexts without auxiliary effect sends.
class DefaultAudioDeviceOpener : public AudioDeviceOpener {
public:
    ALCdevice* openDevice() override;
};

// An OpenAL Soft loopback device: stereo float output at the given rate, mixed only when
// renderLoopbackSamples() asks for it.
class LoopbackAudioDeviceOpener : public AudioDeviceOpener {
public:
    explicit LoopbackAudioDeviceOpener(int frequency = 44100) : _frequency(frequency) {}
    ALCdevice* openDevice() override;
    std::vector<ALCint> contextAttributes() const override;
    int frequency() const { return _frequency; }

private:
    int _frequency;
};

// Always fails, as a machine without any audio device does.
class FailingAudioDeviceOpener : public AudioDeviceOpener {
public:
    ALCdevice* openDevice() override { return nullptr; }
};

// nullptr restores the default opener. Affects devices opened afterwards, and lets a device be
// looked for again after one was found missing.
void setAudioDeviceOpener(std::shared_ptr<AudioDeviceOpener> opener);

// Keeps OpenAL's and ALSA's own error output off stderr (OpenAL's only when ALSOFT_LOGLEVEL is not
// set). Call before the first OpenAL call; acquire() does. Once per process.
void quietAudioLibraries();
std::shared_ptr<AudioDeviceOpener> audioDeviceOpener();

// One open device; closed when its last holder lets go.
class AudioDevice {
public:
    // The shared device, opened on first use; nullptr when the opener fails. A failure is logged
    // once ("no audio device: sound is off") and the opener is not asked again until it is replaced.
    static std::shared_ptr<AudioDevice> acquire();
    // The device currently open, if any (does not open one).
    static std::shared_ptr<AudioDevice> current();
    // Starts opening the shared device, and one context on it, on a thread of its own, so that a
    // launch need not wait for the sound system; acquire() waits for it and takes it over. Nothing
    // happens when a device is open or being opened.
    static void openInBackground();
    // Waits for a background open and lets go of what it opened that nobody took.
    static void dropBackgroundOpen();

    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    ALCdevice* device() const { return _device; }
    // A new context with the opener's attributes (the one made in the background first); nullptr
    // on failure.
    ALCcontext* createContext();

private:
    AudioDevice(ALCdevice* device, std::vector<ALCint> attributes)
        : _device(device), _attributes(std::move(attributes)) {}
    ALCcontext* makeContext() const;
    static std::shared_ptr<AudioDevice> open(AudioDeviceOpener& opener);

    ALCdevice* _device;
    std::vector<ALCint> _attributes;
    // Made by a background open for the first createContext().
    ALCcontext* _spareContext = nullptr;
};

// Mixes `frames` stereo frames of a loopback device; interleaved left/right floats (silence from
// any other device).
std::vector<float> renderLoopbackSamples(ALCdevice* device, int frames);

// Makes a context current for this thread only while alive, restoring the previous one after, so
// music work never disturbs the process-wide context of the effects.
class ThreadContextScope {
public:
    explicit ThreadContextScope(ALCcontext* context);
    ~ThreadContextScope();
    ThreadContextScope(const ThreadContextScope&) = delete;
    ThreadContextScope& operator=(const ThreadContextScope&) = delete;

private:
    ALCcontext* _previous = nullptr;
    bool _set = false;
};

}  // namespace platform
