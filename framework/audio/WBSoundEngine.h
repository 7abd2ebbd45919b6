#pragma once
// Short sound effects through OpenAL: up to 32 sources handed out round robin within source
// groups, a growable table of buffers indexed by sound id, and one call that starts a sound with
// pitch, pan, gain and looping.
#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/audio/WBAudioProtocols.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

namespace platform {
class AudioDevice;
}
class WBSoundSource;
class WBBufferLoadRequest;

// Answered instead of a source id: nothing was to be played.
constexpr ALuint kWBSoundIdMuted = 0xFEEDBAB;
// Answered instead of a source id: no source could be had, or OpenAL failed to start the sound.
constexpr ALuint kWBSoundIdNoSource = 0xFEEDFAC;

constexpr int kWBMaxSources = 32;
constexpr int kWBInitialBufferTotal = 64;
constexpr int kWBBufferTotalIncrement = 16;

enum { kWBBufferStateEmpty = 0, kWBBufferStateReady = 1, kWBBufferStateFailed = 2 };

class WBSoundEngine : public NSObject, public WBAudioInterruptProtocol {
public:
    struct _sourceInfo {
        bool usable = false;
        ALuint sourceId = 0;
        ALuint attachedBufferId = 0;
    };
    struct _bufferInfo {
        ALuint bufferId = 0;
        int32_t bufferState = kWBBufferStateEmpty;
        void* bufferData = nullptr;
        ALenum format = 0;
        ALsizei sizeInBytes = 0;
        ALsizei frequencyInHertz = 0;
    };
    struct _sourceGroup {
        int startIndex = 0;
        int currentIndex = 0;
        int totalSources = 0;
        bool enabled = false;  // set = silenced
        bool nonInterruptible = false;
        std::vector<int> sourceStatuses;  // engine source index * 2, + 1 while locked
    };

    bool init();
    static void setMixerSampleRate(float rate);

    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq);
    void loadBuffersAsynchronously(const std::vector<Ref<WBBufferLoadRequest>>& loadRequests);
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId);
    float bufferDurationInSeconds(int soundId);
    ALsizei bufferSizeInBytes(int soundId);
    ALsizei bufferFrequencyInHertz(int soundId);

    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    WBSoundSource* soundSourceForSound(int soundId, int sourceGroupId);
    void stopSound(ALuint sourceId);
    void stopSourceGroup(int sourceGroupId);
    void stopAllSounds();

    void defineSourceGroups(const int* sourceGroupDefinitions, int total);
    // An array of numbers; entries that are not numbers count 0.
    void defineSourceGroups(const platform::PlistValue& sourceGroupDefinitions);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // YES silences the group (plays answer kWBSoundIdMuted), NO lets it play again.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    bool sourceGroupEnabled(int sourceGroupId);
    unsigned sourceGroupTotal() const { return _sourceGroupTotal; }

    float masterGain();
    void setMasterGain(float gain);
    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

    ALCcontext* openALContext() const { return context; }
    ALenum lastErrorCode() const { return lastErrorCode_; }
    bool functioning() const { return functioning_; }
    float asynchLoadProgress() const { return asynchLoadProgress_; }
    void setAsynchLoadProgress(float progress) { asynchLoadProgress_ = progress; }
    bool getGainWorks() const { return getGainWorks_; }
    int sourceTotal() const { return sourceTotal_; }
    int bufferTotalCount() const;

    // For WBSoundSource.
    bool _attachBuffer(int sourceIndex, int soundId, ALenum* error);
    void _soundSourceReleased(int sourceIndex);
    ALuint _sourceIdForIndex(int sourceIndex) const;

protected:
    ~WBSoundEngine() override;

private:
    void _generateSources();
    void _generateBuffers(int from, int to);
    bool _unloadBufferLocked(int soundId);
    bool _validLocked(int soundId) const;
    int _getNextAvailableSource(int sourceGroupId);
    void _freeSourceGroups();
    void _testGetGain();

    std::vector<_sourceInfo> _sources = std::vector<_sourceInfo>(kWBMaxSources);
    int sourceTotal_ = 0;
    std::vector<_bufferInfo> _buffers;
    int bufferTotal = 0;
    std::vector<_sourceGroup> _sourceGroups;
    unsigned _sourceGroupTotal = 0;
    ALCcontext* context = nullptr;
    std::shared_ptr<platform::AudioDevice> _device;
    mutable std::mutex _mutexBufferLoad;
    std::mutex _asynchLock;
    std::atomic<ALenum> lastErrorCode_{AL_NO_ERROR};  // also written by the loader thread
    bool functioning_ = false;
    std::atomic<float> asynchLoadProgress_{0};
    bool getGainWorks_ = false;
    bool mute_ = false;
    bool enabled_ = true;
    float _preMuteGain = 1.0f;
};
