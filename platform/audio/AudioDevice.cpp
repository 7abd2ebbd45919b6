#include "platform/audio/AudioDevice.h"

#include <AL/alext.h>
#include <AL/efx.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/Quit.h"

namespace platform {

namespace {
std::mutex gDeviceMutex;
std::shared_ptr<AudioDeviceOpener> gOpener;
std::weak_ptr<AudioDevice> gDevice;
// The current opener found no device: it is not asked again.
bool gNoDevice = false;
// A background open: its thread, and the device it opened until acquire() takes it over. Never
// destroyed: a process may end with the open still running (a joinable thread must not be destroyed).
struct BackgroundOpen {
    std::mutex mutex;
    std::thread thread;
    std::shared_ptr<AudioDevice> opened;
};
BackgroundOpen& background() {
    static BackgroundOpen* b = new BackgroundOpen();
    return *b;
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandlerFn = int (*)(AlsaErrorHandler);

using LoopbackOpenFn = ALCdevice*(ALC_APIENTRY*)(const ALCchar*);
using RenderFn = void(ALC_APIENTRY*)(ALCdevice*, ALCvoid*, ALCsizei);
using SetThreadContextFn = ALCboolean(ALC_APIENTRY*)(ALCcontext*);
using GetThreadContextFn = ALCcontext*(ALC_APIENTRY*)(void);

template <class Fn>
Fn alcProc(ALCdevice* device, const char* name) {
    return reinterpret_cast<Fn>(alcGetProcAddress(device, name));
}
}  // namespace

// No auxiliary effect sends: nothing here uses effects, and every context reserves each send's state
// for each of its 256 voices (about 0.75 MB a context).
std::vector<ALCint> AudioDeviceOpener::contextAttributes() const { return {ALC_MAX_AUXILIARY_SENDS, 0, 0}; }

ALCdevice* DefaultAudioDeviceOpener::openDevice() { return alcOpenDevice(nullptr); }

ALCdevice* LoopbackAudioDeviceOpener::openDevice() {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return nullptr;
    auto open = alcProc<LoopbackOpenFn>(nullptr, "alcLoopbackOpenDeviceSOFT");
    return open ? open(nullptr) : nullptr;
}

std::vector<ALCint> LoopbackAudioDeviceOpener::contextAttributes() const {
    return {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
            ALC_FREQUENCY, _frequency, ALC_HRTF_SOFT, ALC_FALSE, ALC_MAX_AUXILIARY_SENDS, 0, 0};
}

void quietAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenAL Soft reads its log level when it first starts up; errors of a failed open would
        // otherwise fill stderr. A level the user set is left alone.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        // ALSA prints its own errors unless given a handler; OpenAL loads the same library, so a
        // handler set here reaches its calls too. The library stays loaded for that.
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
            if (auto set = reinterpret_cast<SetAlsaErrorHandlerFn>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(ignoreAlsaError);
        }
    });
}

void setAudioDeviceOpener(std::shared_ptr<AudioDeviceOpener> opener) {
    // A device the old opener made in the background is not the one now asked for.
    AudioDevice::dropBackgroundOpen();
    std::lock_guard lock(gDeviceMutex);
    gOpener = std::move(opener);
    gNoDevice = false;
}

std::shared_ptr<AudioDeviceOpener> audioDeviceOpener() {
    std::lock_guard lock(gDeviceMutex);
    if (!gOpener) gOpener = std::make_shared<DefaultAudioDeviceOpener>();
    return gOpener;
}

std::shared_ptr<AudioDevice> AudioDevice::open(AudioDeviceOpener& opener) {
    std::lock_guard lock(gDeviceMutex);
    if (auto existing = gDevice.lock()) return existing;
    if (gNoDevice) return nullptr;
    ALCdevice* device = opener.openDevice();
    if (!device) {
        gNoDevice = true;
        QNLog("brondix: no audio device: sound is off");
        return nullptr;
    }
    std::shared_ptr<AudioDevice> shared(new AudioDevice(device, opener.contextAttributes()));
    gDevice = shared;
    return shared;
}

std::shared_ptr<AudioDevice> AudioDevice::acquire() {
    {
        BackgroundOpen& b = background();
        std::lock_guard lock(b.mutex);
        if (b.thread.joinable()) b.thread.join();
        // Taken over: the device now lives as long as its callers hold it.
        if (auto opened = std::move(b.opened)) return opened;
    }
    quietAudioLibraries();
    auto opener = audioDeviceOpener();
    return open(*opener);
}

void AudioDevice::openInBackground() {
    BackgroundOpen& b = background();
    std::lock_guard lock(b.mutex);
    if (b.thread.joinable() || b.opened || current()) return;
    quietAudioLibraries();
    // Without it (the quit has begun) the first acquire() opens the device itself.
    b.thread = startThread("audio open", [&b, opener = audioDeviceOpener()] {
        auto device = open(*opener);
        if (device && !device->_spareContext) device->_spareContext = device->makeContext();
        b.opened = std::move(device);  // read only after the join
    });
}

void AudioDevice::dropBackgroundOpen() {
    std::shared_ptr<AudioDevice> dropped;
    BackgroundOpen& b = background();
    std::lock_guard lock(b.mutex);
    if (b.thread.joinable()) b.thread.join();
    dropped = std::move(b.opened);
}

std::shared_ptr<AudioDevice> AudioDevice::current() {
    std::lock_guard lock(gDeviceMutex);
    return gDevice.lock();
}

AudioDevice::~AudioDevice() {
    if (_spareContext) alcDestroyContext(_spareContext);
    alcCloseDevice(_device);
}

ALCcontext* AudioDevice::makeContext() const {
    return alcCreateContext(_device, _attributes.empty() ? nullptr : _attributes.data());
}

ALCcontext* AudioDevice::createContext() {
    if (ALCcontext* spare = std::exchange(_spareContext, nullptr)) return spare;
    return makeContext();
}

std::vector<float> renderLoopbackSamples(ALCdevice* device, int frames) {
    if (!device || frames <= 0) return {};
    auto render = alcProc<RenderFn>(device, "alcRenderSamplesSOFT");
    if (!render) return {};
    std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
    render(device, out.data(), frames);
    return out;
}

ThreadContextScope::ThreadContextScope(ALCcontext* context) {
    static auto getThread = alcProc<GetThreadContextFn>(nullptr, "alcGetThreadContext");
    static auto setThread = alcProc<SetThreadContextFn>(nullptr, "alcSetThreadContext");
    if (!getThread || !setThread || !context) return;
    _previous = getThread();
    _set = setThread(context) == ALC_TRUE;
}

ThreadContextScope::~ThreadContextScope() {
    if (!_set) return;
    static auto setThread = alcProc<SetThreadContextFn>(nullptr, "alcSetThreadContext");
    setThread(_previous);
}

}  // namespace platform
