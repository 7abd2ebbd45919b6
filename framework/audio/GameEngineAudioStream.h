/*
 * The stream has a protected destructor, so outside code cannot delete it and must rely on
 * reference counting. Its source and record id are held by Ref. The manager holds one
 * background-music record. Its started and stopped hooks are empty and do not update that record,
 * so the record keeps its defaults.
 */
#pragma once
// The facade's stream and record classes: a stream wraps one sound-source handle; the stream
// manager's hooks and the records are kept for the facade's interface and hold no behaviour.
#include <string>

#include "platform/foundation/NSObject.h"

class WBSoundSource;

class GameEngineAudioStream : public NSObject {
public:
    static GameEngineAudioStream* streamWithFile(const std::string& path);
    // The source comes from the simple audio engine's group 0 (none when the file cannot be loaded).
    bool initWithFile(const std::string& path);

    void mute(bool mute);
    void setPitch(float pitch);
    void setGain(float gain);
    void setPan(float pan);
    float pitch();
    float gain();
    float pan();
    bool isPlaying();
    // NO without playing while the facade's sound is switched off.
    bool play();
    bool stop();
    bool pause();
    bool rewind();
    void setLooping(bool loop);
    bool looping() const { return _loop; }

    void systemPaused() {}
    int normalizeStreamId() { return 0; }
    int normalizeSoundId() { return 0; }
    void systemResumedWithSoundId(int) {}

    const std::string& path() const { return path_; }
    void setPath(const std::string& path) { path_ = path; }
    // Only stored and returned. No stream method reads it.
    const std::string& recordingFile() const { return recordingFile_; }
    void setRecordingFile(const std::string& file) { recordingFile_ = file; }
    WBSoundSource* sndSource() const { return sndSource_; }
    void setSndSource(WBSoundSource* source);
    NSObject* recordId() const { return recordId_; }
    void setRecordId(NSObject* recordId) { recordId_ = recordId; }

protected:
    ~GameEngineAudioStream() override;

private:
    std::string path_;
    std::string recordingFile_;
    // Held by Ref, so the source lives at least as long as the stream.
    Ref<WBSoundSource> sndSource_;
    Ref<NSObject> recordId_;
    bool _loop = false;
};

class GameEngineAudioBackgroundMusicInfo : public NSObject {
public:
    static GameEngineAudioBackgroundMusicInfo* info() { return autoreleased(new GameEngineAudioBackgroundMusicInfo()); }
    // Overwrites every field and marks playing. stopped() clears only the flag, so the last path,
    // gain and loop remain readable.
    void startedWithPath(const std::string& thePath, bool theLoop, float theGain) {
        path = thePath;
        loop = theLoop;
        gain = theGain;
        isPlaying = true;
    }
    void stopped() { isPlaying = false; }

    bool isPlaying = false;
    std::string path;
    float gain = 1.0f;
    bool loop = false;
};

class GameEngineAudioStreamContainer;

class GameEngineAudioStreamManager : public NSObject {
public:
    static GameEngineAudioStreamManager* Instance();
    // Always null, as getContainerForStream also is.
    static GameEngineAudioStream* getStreamAt(int) { return nullptr; }
    GameEngineAudioStreamContainer* getContainerForStream(GameEngineAudioStream*) { return nullptr; }
    // Same shift as the facade's normalizeSoundId: 500003 gives 3.
    int normalizeSoundId(int soundId) { return soundId >= 500000 ? soundId - 500000 : soundId; }

    void tick(float) {}
    void afterPlayEffectWithSoundId(int, const std::string&, float, float) {}
    void registerStream(GameEngineAudioStream*) {}
    void unregisterStream(GameEngineAudioStream*) {}
    void systemPaused() {}
    void systemResumed() {}
    void startedBackgroundMusicWithPath(const std::string&, bool, float) {}
    void stoppedBackgroundMusic() {}
    void changedBackgroundMusicVolumeTo(float) {}
    void registerLoopedEffectWithPath(const std::string&, int, int, float, float) {}
    void unregisterLoopedEffectWithStreamId(int) {}

    // Filled once in Instance from an autoreleased info and kept alive by this Ref.
    Ref<GameEngineAudioBackgroundMusicInfo> musicInfo;
};

class GameEngineAudioLoopedEffectInfo : public NSObject {
public:
    static GameEngineAudioLoopedEffectInfo* infoWithPath(const std::string& path, int soundId, int streamId,
                                                         float pitch, float gain);
    std::string path;
    int oldSoundId = 0;
    // -1 until a caller sets it.
    int newSoundId = -1;
    int streamId = 0;
    float pitch = 1.0f;
    float gain = 1.0f;
    bool isLoaded = false;
    bool stopped = false;
};

class GameEngineAudioPlayAfterEffectInfo : public NSObject {
public:
    static GameEngineAudioPlayAfterEffectInfo* infoWithSoundId(int soundId, const std::string& path, float pitch,
                                                               float gain);
    int soundId = 0;
    float pitch = 1.0f;
    float gain = 1.0f;
    std::string path;
    bool isLoaded = false;
};

class GameEngineAudioStreamResumeInfo : public NSObject {
public:
    static GameEngineAudioStreamResumeInfo* streamInfoWithNewSoundID(int newSoundID, const std::string& path);
    int newSoundID = 0;
    std::string path;
    bool canHandleLoad = false;
    bool isLoaded = false;
};

class GameEngineAudioStreamContainer : public NSObject {
public:
    static GameEngineAudioStreamContainer* containerWithStream(GameEngineAudioStream* stream);
    // Held by Ref for the container's life.
    Ref<GameEngineAudioStream> stream;
};
