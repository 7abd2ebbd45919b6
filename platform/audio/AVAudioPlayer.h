#pragma once
// Plays one long sound file (music) by streaming it through its own OpenAL context on the shared
// device, so the effects' listener gain and mute never touch it. Decoding and queueing happen on a
// streaming thread; tests switch that off and pump by hand. Finishing is reported on the main thread.
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/SoundFileReader.h"
#include "platform/foundation/NSObject.h"

namespace platform {
class AudioDevice;
}

class AVAudioPlayer;
class AVAudioPlayerLengthCount;

class AVAudioPlayerDelegate {
public:
    virtual ~AVAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AVAudioPlayer* player, bool successfully) {
        (void)player, (void)successfully;
    }
    virtual void audioPlayerBeginInterruption(AVAudioPlayer* player) { (void)player; }
    virtual void audioPlayerEndInterruption(AVAudioPlayer* player) { (void)player; }
};

class AVAudioPlayer : public NSObject {
public:
    // Opens the file; NO when it cannot be decoded (more than 2 channels included).
    // `error` (optional) says why a file does not open.
    bool initWithContentsOfFile(const std::string& path, std::string* error = nullptr);
    static AVAudioPlayer* audioPlayerWithContentsOfFile(const std::string& path);

    // Makes the OpenAL context and source and queues the first buffers; NO without a device.
    bool prepareToPlay();
    bool play();
    // Both keep the position; play continues from it.
    void pause();
    void stop();
    bool isPlaying() const;

    double currentTime() const;
    void setCurrentTime(double seconds);
    // An MP3 without a frame count answers the decoder's estimate until its length is counted off the
    // caller's thread, or playing reaches its end.
    double duration() const;
    float volume() const;
    void setVolume(float volume);
    // -1 repeats forever, 0 plays once, n plays n extra times.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);
    const std::string& path() const { return _path; }

    AVAudioPlayerDelegate* delegate() const { return _delegate; }
    void setDelegate(AVAudioPlayerDelegate* delegate) { _delegate = delegate; }

    // Refills the queue, restarts after an underrun and notices the end. The streaming thread calls
    // it for every playing player; with manual streaming the caller does.
    void pump();

    // Tests: no streaming thread; pumpAll() pumps every playing player on the calling thread.
    static void setManualStreaming(bool manual);
    static void pumpAll();
    // The run's end: the streaming thread is stopped and joined before the sound stack goes (a
    // player started later starts it again, unless the application's quit has begun).
    static void stopStreaming();
    // The audio session's interruptions: every playing player pauses and is told; at the end those
    // players are told again (they do not resume by themselves).
    static void beginInterruptionAll();
    static void endInterruptionAll();

protected:
    ~AVAudioPlayer() override;

private:
    struct Queued {
        int64_t startFrame;
        int64_t frames;
    };
    bool prepareLocked();
    void dropQueueLocked();
    bool fillQueueLocked();
    int64_t positionLocked() const;
    void finishLocked();
    int64_t framesLocked() const;
    void dropLengthCount();

    mutable std::mutex _m;
    std::string _path;
    platform::SoundFileStream _stream;
    std::shared_ptr<platform::AudioDevice> _device;
    ALCcontext* _context = nullptr;
    ALuint _source = 0;
    ALuint _buffers[4] = {};
    std::deque<Queued> _queued;
    std::deque<ALuint> _freeBuffers;
    std::shared_ptr<AVAudioPlayerLengthCount> _lengthCount;
    bool _prepared = false;
    bool _playing = false;
    bool _atEnd = false;
    int64_t _position = 0;    // frame heard next while not prepared
    int64_t _readFrame = 0;   // next frame the decoder gives
    int _loopsDone = 0;
    int _numberOfLoops = 0;
    float _volume = 1.0f;
    AVAudioPlayerDelegate* _delegate = nullptr;
};
