/*
 * Plays short sound effects through OpenAL. init opens the device and context, makes as many
 * sources as OpenAL gives (up to kWBMaxSources) and a table of buffers, and puts every source into
 * one group. Sounds are loaded into the buffer table by sound id, either directly or on a loader
 * thread, under _mutexBufferLoad. That lock guards the table and bufferTotal because the table can
 * grow while the main thread plays. playSound and soundSourceForSound take a free source from a
 * group round robin, and a WBSoundSource handle keeps its source out of that round robin until the
 * handle is destroyed.
 */
#include "framework/audio/WBSoundEngine.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <thread>

#include "framework/audio/WBAsynchBufferLoader.h"
#include "framework/audio/WBAudioNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Quit.h"
#include "framework/audio/WBSoundDecoder.h"
#include "framework/audio/WBSoundSource.h"
#include "framework/audio/WBUtilities.h"
#include "platform/audio/AudioDevice.h"

namespace {
// The mixer rate is process-wide and may be set before any engine exists; the mutex orders
// setMixerSampleRate against init reading it.
std::mutex gMixerRateMutex;
bool gMixerRateSet = false;
float gMixerRate = 44100.0f;

using MixerOutputRateFn = ALvoid(AL_APIENTRY*)(const ALdouble);
}  // namespace

// Only stores the rate; it reaches OpenAL when the next init runs, so it has to be called before
// init to take effect.
void WBSoundEngine::setMixerSampleRate(float rate) {
    std::lock_guard lock(gMixerRateMutex);
    gMixerRateSet = true;
    gMixerRate = rate;
}

bool WBSoundEngine::init() {
    asynchLoadProgress_ = 0;
    bufferTotal = kWBInitialBufferTotal;
    _buffers.assign(bufferTotal, _bufferInfo{});

    float rate;
    {
        std::lock_guard lock(gMixerRateMutex);
        // With no earlier setMixerSampleRate call the rate falls back to 44100 and is then marked
        // set.
        if (!gMixerRateSet) {
            gMixerRate = 44100.0f;
            gMixerRateSet = true;
        }
        rate = gMixerRate;
    }
    platform::quietAudioLibraries();
    // The mixer output rate extension is looked up by name and called only where the
    // implementation exports it; elsewhere the rate is ignored.
    if (auto setRate = reinterpret_cast<MixerOutputRateFn>(alcGetProcAddress(nullptr, "alcMacOSXMixerOutputRate")))
        setRate(rate);

    _device = platform::AudioDevice::acquire();
    // With no audio device init still answers true but leaves functioning_ false, so the play,
    // stop and load calls that check it return early.
    if (!_device) {
        functioning_ = false;
        return true;
    }
    context = _device->createContext();
    // Without a context no buffers or sources are made and sourceTotal_ stays 0, yet the engine
    // still counts as functioning; the single group below then holds no sources.
    if (context) {
        alcMakeContextCurrent(context);
        _generateBuffers(0, bufferTotal);
        _generateSources();
    }
    // Clears any error left by setup so later checks report only their own calls.
    alGetError();

    int all = sourceTotal_;
    // One group holding all sources, so group 0 can be played until defineSourceGroups is called
    // again.
    defineSourceGroups(&all, 1);
    functioning_ = true;
    ALfloat gain = 1.0f;
    if (context) alGetListenerf(AL_GAIN, &gain);
    // The listener gain (1 when there is no context) becomes the value restored on unmute.
    _preMuteGain = gain;
    mute_ = false;
    enabled_ = true;
    // Must come after _generateSources, since the probe uses source 0.
    _testGetGain();
    return true;
}

WBSoundEngine::~WBSoundEngine() {
    if (functioning_) stopAllSounds();
    _freeSourceGroups();
    if (context) {
        // An interruption may have left no context current; deleting needs ours.
        alcMakeContextCurrent(context);
        // Each source is detached from its buffer before being deleted, and all sources go before
        // any buffer, so no buffer is deleted while attached.
        for (auto& s : _sources) {
            if (!s.usable) continue;
            alSourcei(s.sourceId, AL_BUFFER, 0);
            alDeleteSources(1, &s.sourceId);
        }
        for (auto& b : _buffers)
            if (b.bufferId) alDeleteBuffers(1, &b.bufferId);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    _device.reset();  // closes the device with its last holder
}

// Sources are made one at a time and creation stops at the first failure. The usable sources are
// therefore always the contiguous indexes 0 to sourceTotal_-1, which is what defineSourceGroups
// relies on when it hands out indexes.
void WBSoundEngine::_generateSources() {
    sourceTotal_ = 0;
    for (int i = 0; i < kWBMaxSources; ++i) {
        alGetError();
        alGenSources(1, &_sources[i].sourceId);
        if (alGetError() != AL_NO_ERROR) {
            _sources[i].usable = false;
            break;
        }
        alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) {
            // A source that was made but cannot take a buffer is deleted again and counts as
            // failed.
            alDeleteSources(1, &_sources[i].sourceId);
            _sources[i].usable = false;
            break;
        }
        _sources[i].usable = true;
        _sources[i].attachedBufferId = 0;
        ++sourceTotal_;
    }
    // Marks the remaining slots unusable, including slots left from an earlier call.
    for (int i = sourceTotal_; i < kWBMaxSources; ++i) _sources[i].usable = false;
}

// Fills records [from, to) of _buffers, which the caller must already have sized. A name that
// fails gets id 0 and the failed state, so that record never validates for playing.
void WBSoundEngine::_generateBuffers(int from, int to) {
    for (int i = from; i < to; ++i) {
        alGetError();
        alGenBuffers(1, &_buffers[i].bufferId);
        _buffers[i].bufferData = nullptr;
        if (alGetError() == AL_NO_ERROR) {
            _buffers[i].bufferState = kWBBufferStateEmpty;
        } else {
            _buffers[i].bufferId = 0;
            _buffers[i].bufferState = kWBBufferStateFailed;
        }
    }
}

// Writes gain 0 then 0.7 to source 0 and reads it back; getGainWorks_ is true only on an exact
// 0.7. The trailing alGetError swallows any error from the probe.
void WBSoundEngine::_testGetGain() {
    getGainWorks_ = false;
    if (sourceTotal_ == 0 || !_sources[0].usable) return;
    ALuint source = _sources[0].sourceId;
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcef(source, AL_GAIN, 0.7f);
    ALfloat read = 0.0f;
    alGetSourcef(source, AL_GAIN, &read);
    getGainWorks_ = (read == 0.7f);
    alGetError();
}

int WBSoundEngine::bufferTotalCount() const {
    // Locked because a load may grow the table at the same time.
    std::lock_guard lock(_mutexBufferLoad);
    return bufferTotal;
}

// ---- Source groups

void WBSoundEngine::_freeSourceGroups() {
    _sourceGroups.clear();
    _sourceGroupTotal = 0;
}

void WBSoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total) {
    // A null array or a negative total leaves the groups as they were.
    if (!sourceGroupDefinitions || total < 0) return;
    // Redefining stops every sound first, since the old groups' slots, locked ones included, are
    // dropped.
    if (!_sourceGroups.empty()) {
        stopAllSounds();
        _freeSourceGroups();
    }
    _sourceGroups.resize(total);
    // Counts that run past the sources there are are cut to what is left, so no group ever
    // holds an index outside the source table.
    int next = 0;
    for (int g = 0; g < total; ++g) {
        // Example with 32 sources and definitions {20, 20}: group 0 gets engine sources 0-19,
        // group 1 has 12 left and gets 20-31, and any third group gets none.
        int count = std::clamp(sourceGroupDefinitions[g], 0, sourceTotal_ - next);
        _sourceGroup& group = _sourceGroups[g];
        group.totalSources = count;
        group.sourceStatuses.resize(count);
        // Each slot stores the engine source index shifted left one bit with the low bit clear
        // (unlocked). Index 5 is stored as 10, and as 11 while a handle holds it.
        for (int i = 0; i < count; ++i) group.sourceStatuses[i] = (next + i) << 1;
        next += count;
    }
    _sourceGroupTotal = static_cast<unsigned>(total);
}

void WBSoundEngine::defineSourceGroups(const platform::PlistValue& sourceGroupDefinitions) {
    const auto* entries = sourceGroupDefinitions.array();
    if (!entries) return;
    std::vector<int> counts;
    // Entries that are not numbers still make a group, one with no sources, so later group ids
    // keep their positions.
    for (const auto& entry : *entries) counts.push_back(entry.isNumber() ? entry.intValue() : 0);
    defineSourceGroups(counts.data(), static_cast<int>(counts.size()));
}

void WBSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible) {
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) return;
    _sourceGroups[sourceGroupId].nonInterruptible = isNonInterruptible;
}

void WBSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled) {
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) return;
    _sourceGroups[sourceGroupId].enabled = enabled;
    // Here true means silenced: the group's sounds are stopped and playSound answers
    // kWBSoundIdMuted for it until it is set false again.
    if (enabled) stopSourceGroup(sourceGroupId);
}

bool WBSoundEngine::sourceGroupEnabled(int sourceGroupId) {
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) return false;
    return _sourceGroups[sourceGroupId].enabled;
}

// Walks the group's slots once round, starting at startIndex and wrapping, and answers the engine
// index of the first slot not locked by a handle. In a non-interruptible group a slot whose source
// is still playing is skipped as well. Answers -1 for a bad group id, an empty group or no free
// slot.
int WBSoundEngine::_getNextAvailableSource(int sourceGroupId) {
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) return -1;
    _sourceGroup& group = _sourceGroups[sourceGroupId];
    if (group.totalSources == 0) return -1;
    int start = group.startIndex;
    int pos = start;
    do {
        // currentIndex is left on the slot taken so soundSourceForSound can lock that same slot.
        group.currentIndex = pos;
        int status = group.sourceStatuses[pos];
        if ((status & 1) == 0) {
            int index = status >> 1;
            bool take = true;
            if (group.nonInterruptible) {
                ALint state = AL_STOPPED;
                alGetSourcei(_sources[index].sourceId, AL_SOURCE_STATE, &state);
                take = state != AL_PLAYING;
            }
            if (take) {
                // Example with 3 slots: taking slot 2 sets startIndex to 0, so the next search
                // starts again at the first slot.
                group.startIndex = pos + 1 >= group.totalSources ? 0 : pos + 1;
                return index;
            }
        }
        pos = pos + 1 >= group.totalSources ? 0 : pos + 1;
    } while (pos != start);
    return -1;
}

// ---- Playing

ALuint WBSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop) {
    // Answers the OpenAL source playing the sound. It answers kWBSoundIdMuted when the engine is
    // disabled or not working, the sound is not ready, or the group is silenced. It answers
    // kWBSoundIdNoSource for a bad group, no free source or a failed start.
    if (!enabled_ || !functioning_) return kWBSoundIdMuted;
    ALuint bufferId;
    {
        std::lock_guard lock(_mutexBufferLoad);
        // Only the buffer id is copied out under the lock; the OpenAL calls run after it is
        // released.
        if (!_validLocked(soundId)) return kWBSoundIdMuted;
        bufferId = _buffers[soundId].bufferId;
    }
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) return kWBSoundIdNoSource;
    if (_sourceGroups[sourceGroupId].enabled) return kWBSoundIdMuted;
    int index = _getNextAvailableSource(sourceGroupId);
    if (index < 0) return kWBSoundIdNoSource;

    ALuint source = _sources[index].sourceId;
    alGetError();
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // A source still playing is stopped before its buffer is swapped, so an interruptible group
    // cuts off whatever sound was on the source taken.
    if (state == AL_PLAYING) alSourceStop(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(bufferId));
    alSourcef(source, AL_PITCH, pitch);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, gain);
    // Pan is the source's x position, with y and z at 0.
    alSource3f(source, AL_POSITION, pan, 0.0f, 0.0f);
    // Errors from the property settings are discarded so lastErrorCode_ reflects only
    // alSourcePlay.
    alGetError();
    alSourcePlay(source);
    lastErrorCode_ = alGetError();
    if (lastErrorCode_ == AL_NO_ERROR) {
        // Recorded so that unloading this buffer later detaches it from this source.
        _sources[index].attachedBufferId = bufferId;
        return source;
    }
    // A failure while no OpenAL context is current is reported by posting kWBN_BadAlContext.
    if (!alcGetCurrentContext()) platform::NotificationCenter::defaultCenter().postNotification(kWBN_BadAlContext);
    return kWBSoundIdNoSource;
}

void WBSoundEngine::stopSound(ALuint sourceId) {
    if (!functioning_) return;
    alSourceStop(sourceId);
    alGetError();
}

void WBSoundEngine::stopSourceGroup(int sourceGroupId) {
    if (!functioning_) return;
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) return;
    // Stops every source of the group, sources locked by handles included, shifting each slot
    // value right to get the engine index.
    for (int status : _sourceGroups[sourceGroupId].sourceStatuses) alSourceStop(_sources[status >> 1].sourceId);
    alGetError();
}

void WBSoundEngine::stopAllSounds() {
    // Unlike stopSound there is no functioning_ check; only usable sources are touched.
    for (auto& s : _sources)
        if (s.usable) alSourceStop(s.sourceId);
    alGetError();
}

// ---- Sound sources

WBSoundSource* WBSoundEngine::soundSourceForSound(int soundId, int sourceGroupId) {
    // Unlike playSound, the sound only needs an id inside the table; whether it is loaded is left
    // to the buffer attach in the handle's init.
    if (!functioning_) return nullptr;
    {
        std::lock_guard lock(_mutexBufferLoad);
        if (soundId < 0 || soundId >= bufferTotal) return nullptr;
    }
    int index = _getNextAvailableSource(sourceGroupId);
    if (index < 0) return nullptr;
    auto* handle = new WBSoundSource();
    // Lock the source in its group; the handle unlocks it when it goes.
    _sourceGroup& group = _sourceGroups[sourceGroupId];
    // Adding 1 sets the low bit of the slot just found, taking it out of the round robin until the
    // handle's destructor clears it.
    group.sourceStatuses[group.currentIndex] += 1;
    // If init fails, release destroys the handle, and its destructor unlocks the slot again
    // because init stores the engine before attaching.
    if (!handle->init(this, _sources[index].sourceId, index, soundId)) {
        handle->release();
        return nullptr;
    }
    return autoreleased(handle);
}

ALuint WBSoundEngine::_sourceIdForIndex(int sourceIndex) const {
    if (sourceIndex < 0 || sourceIndex >= kWBMaxSources) return 0;
    return _sources[sourceIndex].sourceId;
}

// Binds a sound's buffer to a handle's source, stopping the source first if it is playing. error
// receives AL_INVALID_VALUE for an id outside the table, or OpenAL's error otherwise.
bool WBSoundEngine::_attachBuffer(int sourceIndex, int soundId, ALenum* error) {
    ALuint bufferId;
    {
        std::lock_guard lock(_mutexBufferLoad);
        if (soundId < 0 || soundId >= bufferTotal) {
            if (error) *error = AL_INVALID_VALUE;
            return false;
        }
        bufferId = _buffers[soundId].bufferId;
    }
    ALuint source = _sources[sourceIndex].sourceId;
    alGetError();
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourceStop(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(bufferId));
    ALenum e = alGetError();
    if (error) *error = e;
    if (e != AL_NO_ERROR) return false;
    // Remembered like a played buffer, so unloading detaches it from the handle's source too.
    _sources[sourceIndex].attachedBufferId = bufferId;
    return true;
}

void WBSoundEngine::_soundSourceReleased(int sourceIndex) {
    // Searches for the locked value of this index and clears the low bit of the first match.
    // defineSourceGroups gives each source at most one slot, so one match is enough.
    int locked = (sourceIndex << 1) + 1;
    for (auto& group : _sourceGroups)
        for (int& status : group.sourceStatuses)
            if (status == locked) {
                status -= 1;
                return;
            }
}

// ---- Buffers

bool WBSoundEngine::_validLocked(int soundId) const {
    // The caller must hold _mutexBufferLoad; ready means data was uploaded without error.
    return soundId >= 0 && soundId < bufferTotal && _buffers[soundId].bufferState == kWBBufferStateReady;
}

bool WBSoundEngine::validateBufferId(int soundId) {
    std::lock_guard lock(_mutexBufferLoad);
    return _validLocked(soundId);
}

float WBSoundEngine::bufferDurationInSeconds(int soundId) {
    std::lock_guard lock(_mutexBufferLoad);
    if (!_validLocked(soundId)) return -1.0f;
    const _bufferInfo& b = _buffers[soundId];
    float factor = 0.0f;
    // factor is one over the bytes per sample frame.
    switch (b.format) {
        case AL_FORMAT_MONO8: factor = 1.0f; break;
        case AL_FORMAT_MONO16:
        case AL_FORMAT_STEREO8: factor = 0.5f; break;
        case AL_FORMAT_STEREO16: factor = 0.25f; break;
        default: factor = 0.0f; break;
    }
    // Example: 176400 bytes of AL_FORMAT_STEREO16 at 44100 Hz gives 0.25 * 176400 / 44100 = 1
    // second. An unknown format gives 0, and a sound that is not ready answers -1.
    return factor * static_cast<float>(b.sizeInBytes) / static_cast<float>(b.frequencyInHertz);
}

ALsizei WBSoundEngine::bufferSizeInBytes(int soundId) {
    std::lock_guard lock(_mutexBufferLoad);
    return _validLocked(soundId) ? _buffers[soundId].sizeInBytes : -1;
}

ALsizei WBSoundEngine::bufferFrequencyInHertz(int soundId) {
    std::lock_guard lock(_mutexBufferLoad);
    return _validLocked(soundId) ? _buffers[soundId].frequencyInHertz : -1;
}

bool WBSoundEngine::loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq) {
    std::lock_guard lock(_mutexBufferLoad);
    if (!functioning_ || soundId < 0) return false;
    // An id past the table grows it by whole increments until it fits. With bufferTotal 64,
    // soundId 70 gives steps (70 - 64) / 16 + 1 = 1, so 80 records; soundId 96 gives 3 steps and
    // 112 records.
    if (soundId >= bufferTotal) {
        // Counted wide: the last steps before INT_MAX would overflow an int.
        const int64_t steps = (int64_t(soundId) - bufferTotal) / kWBBufferTotalIncrement + 1;
        const int64_t newTotal = bufferTotal + steps * kWBBufferTotalIncrement;
        if (newTotal > INT_MAX) return false;
        try {
            _buffers.resize(static_cast<size_t>(newTotal));
        } catch (const std::exception&) {
            return false;
        }
        // The new records get OpenAL names before bufferTotal is raised, and any name that fails
        // is marked failed.
        _generateBuffers(bufferTotal, int(newTotal));
        bufferTotal = int(newTotal);
    }
    _bufferInfo& b = _buffers[soundId];
    // A null pointer marks the record failed, which is how loadBuffer records a file it cannot
    // decode.
    if (!soundData) {
        b.bufferState = kWBBufferStateFailed;
        return false;
    }
    // A record already holding data or marked failed is unloaded first, which detaches it from
    // sources and gives it a fresh buffer name.
    if (b.bufferState != kWBBufferStateEmpty && !_unloadBufferLocked(soundId)) return false;
    alGetError();
    alBufferData(b.bufferId, format, soundData, size, freq);
    lastErrorCode_ = alGetError();
    if (lastErrorCode_ != AL_NO_ERROR) {
        // After a failed upload only the state changes; format, size and frequency keep their
        // earlier values.
        b.bufferState = kWBBufferStateFailed;
        return false;
    }
    b.format = format;
    b.sizeInBytes = size;
    b.frequencyInHertz = freq;
    b.bufferState = kWBBufferStateReady;
    return true;
}

// An empty path returns false without touching the table.
bool WBSoundEngine::loadBuffer(int soundId, const std::string& filePath) {
    if (filePath.empty()) return false;
    std::string path = WBUtilities::fullPathFromRelativePath(filePath);
    WBDecodedSound decoded;
    std::string error;
    if (!WBGetOpenALAudioData(path, decoded, &error)) {
        WBReportUnreadableSound("WBSoundEngine", path, error);
        // Undecodable: the record says so (and the table still grows to the id).
        return loadBufferFromData(soundId, nullptr, 0, 0, 0);
    }
    return loadBufferFromData(soundId, decoded.data.data(), decoded.format,
                              static_cast<ALsizei>(decoded.data.size()), decoded.frequency);
}

// The caller holds _mutexBufferLoad. Every source still bound to this buffer is stopped and
// detached, then the buffer name is deleted and a new one made, so the record goes back to empty
// with a fresh id. A failure in either OpenAL step leaves it failed, with the delete's error
// taking precedence.
bool WBSoundEngine::_unloadBufferLocked(int soundId) {
    if (soundId < 0 || soundId >= bufferTotal) return false;
    _bufferInfo& b = _buffers[soundId];
    alGetError();
    for (auto& s : _sources) {
        if (!s.usable || s.attachedBufferId != b.bufferId || b.bufferId == 0) continue;
        alSourceStop(s.sourceId);
        alSourcei(s.sourceId, AL_BUFFER, 0);
        // attachedBufferId is cleared only when the detach succeeded.
        if (alGetError() == AL_NO_ERROR) s.attachedBufferId = 0;
    }
    alDeleteBuffers(1, &b.bufferId);
    ALenum e1 = alGetError();
    alGenBuffers(1, &b.bufferId);
    ALenum e2 = alGetError();
    lastErrorCode_ = e1 != AL_NO_ERROR ? e1 : e2;
    if (lastErrorCode_ != AL_NO_ERROR) {
        b.bufferState = kWBBufferStateFailed;
        return false;
    }
    b.bufferState = kWBBufferStateEmpty;
    return true;
}

bool WBSoundEngine::unloadBuffer(int soundId) {
    std::lock_guard lock(_mutexBufferLoad);
    return _unloadBufferLocked(soundId);
}

void WBSoundEngine::loadBuffersAsynchronously(const std::vector<Ref<WBBufferLoadRequest>>& loadRequests) {
    std::lock_guard lock(_asynchLock);
    asynchLoadProgress_ = 0;
    // adopt takes the new loader's single reference; the lambda's copy keeps the loader alive on
    // the thread after this Ref goes.
    Ref<WBAsynchBufferLoader> loader = Ref<WBAsynchBufferLoader>::adopt(new WBAsynchBufferLoader());
    loader->initWithLoadRequests(loadRequests, this);
    // One operation on its own queue: a thread that keeps the loader (and so the engine) alive; none
    // once the quit has begun.
    std::thread thread = platform::startThread("buffer loads", [loader] {
        NSAutoreleasePool pool;
        loader->main();
    });
    // Detached so the call returns at once; a thread that was never started is not joinable and is
    // left alone.
    if (thread.joinable()) thread.detach();
}

// ---- Gain, mute, enable

float WBSoundEngine::masterGain() {
    // While muted the listener sits at 0, so the stored gain is answered instead.
    if (mute_) return _preMuteGain;
    ALfloat gain = 0.0f;
    if (context) alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void WBSoundEngine::setMasterGain(float gain) {
    if (mute_) {
        // While muted the gain is only stored, and it is applied on unmute.
        _preMuteGain = gain;
        return;
    }
    alListenerf(AL_GAIN, gain);
}

void WBSoundEngine::setMute(bool mute) {
    if (mute == mute_) return;
    if (mute) {
        // Read before mute_ is set; otherwise masterGain would answer the stored value rather than
        // the listener's gain.
        _preMuteGain = masterGain();
        mute_ = true;
        alListenerf(AL_GAIN, 0.0f);
    } else {
        mute_ = false;
        alListenerf(AL_GAIN, _preMuteGain);
    }
}

void WBSoundEngine::setEnabled(bool enabled) {
    // Disabling stops everything, and playSound answers kWBSoundIdMuted while enabled_ is false.
    if (!enabled) stopAllSounds();
    enabled_ = enabled;
}
