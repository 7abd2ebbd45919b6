/*
 * Streams a decoded audio file through one source fed by four rotating buffers of 8192 frames, in
 * a context of the player's own. play prepares the source and queue, then registers the player
 * with a shared streamer whose thread pumps every listed player about every 10 ms; pump recycles
 * played buffers, refills them, restarts a source that ran dry and, once decoding and playback
 * end, finishes and posts the delegate callback to the main thread. The same thread advances
 * length counts for MP3s whose length was unknown on open. Player members take _m; the streamer's
 * lists take its own mutex.
 */
#include "platform/audio/AVAudioPlayer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/foundation/Quit.h"
#include "platform/foundation/TaskQueue.h"

// A stream's length counted on the streaming thread, on a descriptor of its own. The player reads the
// result and gives up the count without waiting for a turn of counting to end.
class AVAudioPlayerLengthCount {
public:
    explicit AVAudioPlayerLengthCount(std::unique_ptr<platform::MpegLengthCounter> counter)
        : _counter(std::move(counter)) {}
    // The mutex serialises steps; once the counter reports whole, the total is published and the
    // counter freed, so later steps do nothing.
    void step(int64_t frames, int64_t bytes) {
        std::lock_guard lock(_m);
        if (_cancelled || !_counter) return;
        if (_counter->step(frames, bytes)) {
            _frames = _counter->samples();
            _counter.reset();
        }
    }
    void cancel() { _cancelled = true; }
    // Either outcome lets pumpOnce drop the count from the streamer's list; a cancelled count
    // keeps frames at -1.
    bool finished() const { return _cancelled || _frames >= 0; }
    // -1 until the count is whole.
    int64_t frames() const { return _frames; }

private:
    std::mutex _m;
    std::unique_ptr<platform::MpegLengthCounter> _counter;
    // Atomic so the player can read the total and cancel without taking the mutex.
    std::atomic<int64_t> _frames{-1};
    std::atomic<bool> _cancelled{false};
};

namespace {

constexpr int kBufferFrames = 8192;
constexpr int kBufferCount = 4;
constexpr auto kStreamInterval = std::chrono::milliseconds(10);
// MPEG frames a length count reads in one streaming turn, and the bytes: a few milliseconds, far less
// than the queue holds (4 buffers of 8192 frames). Frames cost 2.5 ns a byte to count; junk the
// decoder scans for the next frame (up to its resync limit, 1024 bytes, after each) about 35.
constexpr int64_t kFramesCountedATurn = 8192;
constexpr int64_t kBytesCountedATurn = 256 * 1024;

// The players that are playing, pumped by one streaming thread (or by hand in tests). The list
// retains its players, so none is freed while the thread works on it.
struct Streamer {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Ref<AVAudioPlayer>> players;
    // Players paused by beginInterruptionAll, retained until endInterruptionAll hands them to
    // their delegates.
    std::vector<Ref<AVAudioPlayer>> interrupted;
    std::vector<std::shared_ptr<AVAudioPlayerLengthCount>> counts;
    std::thread thread;
    // Set through setManualStreaming: startLocked then starts no thread and tests call pumpAll.
    bool manual = false;
    bool stopping = false;

    static Streamer& shared() {
        // Never destroyed: players may still be registered when the process exits.
        static Streamer* s = [] {
            auto* created = new Streamer();
            // The exit handler stops and joins the streaming thread at process exit.
            std::atexit([] { shared().stopThread(); });
            return created;
        }();
        return *s;
    }

    void add(AVAudioPlayer* player) {
        std::lock_guard lock(m);
        // A player already listed is not added twice, so repeated play calls keep one entry.
        for (auto& p : players)
            if (p.get() == player) return;
        players.emplace_back(player);
        startLocked();
    }

    void addCount(std::shared_ptr<AVAudioPlayerLengthCount> count) {
        std::lock_guard lock(m);
        counts.push_back(std::move(count));
        startLocked();
    }

    void removeCount(const AVAudioPlayerLengthCount* count) {
        // keep outlives the lock guard, so a last release runs after m is unlocked.
        std::shared_ptr<AVAudioPlayerLengthCount> keep;  // released after the lock
        std::lock_guard lock(m);
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->get() == count) {
                keep = *it;
                counts.erase(it);
                break;
            }
    }

    void startLocked() {
        // None once the quit has begun: a player started then stays silent.
        if (!manual && !thread.joinable()) {
            // Cleared first, or a new run loop would leave at its first check after an earlier
            // stopThread.
            stopping = false;
            thread = platform::startThread("music stream", [this] { run(); });
        }
    }

    void remove(AVAudioPlayer* player) {
        // Released after the lock: a last release runs the player's destructor, which calls
        // removeCount and would take m again.
        Ref<AVAudioPlayer> keep;  // released after the lock
        std::lock_guard lock(m);
        for (auto it = players.begin(); it != players.end(); ++it)
            if (it->get() == player) {
                keep = *it;
                players.erase(it);
                break;
            }
    }

    std::vector<Ref<AVAudioPlayer>> snapshot() {
        std::lock_guard lock(m);
        // The copy is retained, so players are pumped without m held while each pump takes its
        // player's _m.
        return players;
    }

    void pumpOnce() {
        for (auto& p : snapshot()) p->pump();
        std::vector<std::shared_ptr<AVAudioPlayerLengthCount>> counting;
        {
            std::lock_guard lock(m);
            // Players that finished or were paused drop out here; play adds them back.
            std::erase_if(players, [](const Ref<AVAudioPlayer>& p) { return !p->isPlaying(); });
            counting = counts;
        }
        // Counting runs outside m so a turn does not hold up play, pause or removeCount; each turn
        // reads at most 8192 frames or 256 KiB.
        for (auto& c : counting) c->step(kFramesCountedATurn, kBytesCountedATurn);
        std::vector<std::shared_ptr<AVAudioPlayerLengthCount>> finished;  // released after the lock
        std::lock_guard lock(m);
        for (auto it = counts.begin(); it != counts.end();) {
            if ((*it)->finished()) {
                finished.push_back(std::move(*it));
                it = counts.erase(it);
            } else {
                ++it;
            }
        }
    }

    void run() {
        std::unique_lock lock(m);
        // m is held only for the wait, so stopThread's notify ends it early instead of after the
        // full 10 ms.
        while (!stopping) {
            lock.unlock();
            {
                // A pool per turn drains objects autoreleased during the pump on this thread.
                NSAutoreleasePool pool;
                pumpOnce();
            }
            lock.lock();
            cv.wait_for(lock, kStreamInterval, [this] { return stopping; });
        }
    }

    void stopThread() {
        {
            std::lock_guard lock(m);
            stopping = true;
        }
        cv.notify_all();
        // Skipped when no thread runs; a running thread leaves after its current pump.
        if (thread.joinable()) thread.join();
    }
};

// Any channel count other than 2 is given the mono 16-bit format.
ALenum formatFor(int channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

}  // namespace


AVAudioPlayer::~AVAudioPlayer() {
    // The length count is cancelled and removed first, so the streaming thread stops counting for
    // this player.
    dropLengthCount();
    std::lock_guard lock(_m);
    if (_context) {
        {
            // The source and buffers belong to this context, which must be current to delete them;
            // the context is destroyed after the scope gives it up.
            platform::ThreadContextScope scope(_context);
            alSourceStop(_source);
            alSourcei(_source, AL_BUFFER, 0);
            alDeleteSources(1, &_source);
            alDeleteBuffers(kBufferCount, _buffers);
        }
        alcDestroyContext(_context);
    }
}

bool AVAudioPlayer::initWithContentsOfFile(const std::string& path, std::string* error) {
    // Reopening cancels any count from a previous file first.
    dropLengthCount();
    std::shared_ptr<AVAudioPlayerLengthCount> count;
    {
        std::lock_guard lock(_m);
        _path = path;
        if (!_stream.open(path, error)) return false;
        // A long MP3 without a frame count: its length is the decoder's estimate until the streaming
        // thread has counted it (or playing reaches the end), so opening holds the caller no longer.
        if (!_stream.lengthIsKnown()) {
            if (auto counter = _stream.lengthCounter()) _lengthCount = std::make_shared<AVAudioPlayerLengthCount>(std::move(counter));
        }
        count = _lengthCount;
    }
    // Registered after _m is released, so _m and the streamer's m are not held together here.
    if (count) Streamer::shared().addCount(count);
    return true;
}

void AVAudioPlayer::dropLengthCount() {
    std::shared_ptr<AVAudioPlayerLengthCount> count;
    {
        std::lock_guard lock(_m);
        count.swap(_lengthCount);
    }
    if (!count) return;
    count->cancel();
    Streamer::shared().removeCount(count.get());
}

int64_t AVAudioPlayer::framesLocked() const {
    // The counted total replaces the estimate only once whole, that is when frames() is 0 or more.
    if (!_stream.lengthIsKnown() && _lengthCount && _lengthCount->frames() >= 0) return _lengthCount->frames();
    return _stream.frames();
}

AVAudioPlayer* AVAudioPlayer::audioPlayerWithContentsOfFile(const std::string& path) {
    auto* player = new AVAudioPlayer();
    return autoreleasedIf(player, player->initWithContentsOfFile(path));
}

bool AVAudioPlayer::prepareToPlay() {
    std::lock_guard lock(_m);
    return prepareLocked();
}

bool AVAudioPlayer::prepareLocked() {
    if (!_stream.isOpen()) return false;
    // The context, source and buffers are made once per player and kept across pause; only the
    // queue is rebuilt.
    if (!_context) {
        _device = platform::AudioDevice::acquire();
        if (!_device) return false;
        _context = _device->createContext();
        if (!_context) {
            _device.reset();
            return false;
        }
        platform::ThreadContextScope scope(_context);
        // Clears any earlier error so the check below sees only this setup's.
        alGetError();
        alGenSources(1, &_source);
        alGenBuffers(kBufferCount, _buffers);
        // The music ignores where the listener is.
        alSourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(_source, AL_POSITION, 0, 0, 0);
        alSourcef(_source, AL_GAIN, _volume);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &_source);
            alDeleteBuffers(kBufferCount, _buffers);
            _source = 0;
            alcDestroyContext(_context);
            _context = nullptr;
            _device.reset();
            return false;
        }
    }
    // _prepared means the queue matches _position; pausing and seeking clear it through
    // dropQueueLocked.
    if (_prepared) return true;
    platform::ThreadContextScope scope(_context);
    _freeBuffers.assign(_buffers, _buffers + kBufferCount);
    _queued.clear();
    _stream.seek(_position);
    // _readFrame is the stream frame at which the next queued buffer starts.
    _readFrame = _position;
    _atEnd = false;
    _prepared = true;
    fillQueueLocked();
    return true;
}

bool AVAudioPlayer::fillQueueLocked() {
    // One buffer of interleaved 16-bit samples, reused for every read.
    std::vector<int16_t> pcm(static_cast<size_t>(kBufferFrames) * _stream.channels());
    while (!_freeBuffers.empty() && !_atEnd) {
        int64_t got = _stream.readFrames(pcm.data(), kBufferFrames);
        if (got <= 0) {
            // A negative count loops forever; otherwise the file replays while _loopsDone <
            // _numberOfLoops, so numberOfLoops 1 plays it twice.
            bool loopAgain = _numberOfLoops < 0 || _loopsDone < _numberOfLoops;
            // A stream that gave nothing since its start has nothing to loop.
            if (!loopAgain || _readFrame == 0 || !_stream.seek(0)) {
                _atEnd = true;
                break;
            }
            ++_loopsDone;
            _readFrame = 0;
            continue;
        }
        ALuint buffer = _freeBuffers.front();
        _freeBuffers.pop_front();
        alBufferData(buffer, formatFor(_stream.channels()), pcm.data(),
                     static_cast<ALsizei>(got * _stream.channels() * 2), _stream.sampleRate());
        alSourceQueueBuffers(_source, 1, &buffer);
        // Each entry keeps its start frame and length so positionLocked can map the source's
        // sample offset back to a stream frame, across a loop seam too.
        _queued.push_back({_readFrame, got});
        _readFrame += got;
    }
    return !_queued.empty();
}

void AVAudioPlayer::dropQueueLocked() {
    if (!_prepared) return;
    platform::ThreadContextScope scope(_context);
    alSourceStop(_source);
    // Detaching every buffer from the stopped source makes the whole set free again.
    alSourcei(_source, AL_BUFFER, 0);
    _queued.clear();
    _freeBuffers.assign(_buffers, _buffers + kBufferCount);
    _prepared = false;
}

int64_t AVAudioPlayer::positionLocked() const {
    if (!_prepared) return _position;
    platform::ThreadContextScope scope(_context);
    ALint offset = 0;
    alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    int64_t left = offset;
    // Example: entries {1000, 8192} and {9192, 8192} with offset 9000: 9000 is not below 8192, so
    // 808 is left and the answer is 9192 + 808 = 10000; an offset past all entries answers
    // _readFrame.
    for (const auto& q : _queued) {
        if (left < q.frames) return q.startFrame + left;
        left -= q.frames;
    }
    return _readFrame;
}

bool AVAudioPlayer::play() {
    {
        std::lock_guard lock(_m);
        if (!prepareLocked()) return false;
        // With nothing queued the source stays stopped; play still succeeds and pump finishes the
        // player on its next turn once decoding is at its end.
        if (!_queued.empty()) {
            platform::ThreadContextScope scope(_context);
            alSourcePlay(_source);
        }
        _playing = true;
    }
    // Registered after _m is released, since add takes the streamer's m.
    Streamer::shared().add(this);
    return true;
}

void AVAudioPlayer::pause() {
    {
        std::lock_guard lock(_m);
        // Read before the queue is dropped, since dropping resets the source's offset.
        if (_prepared) _position = positionLocked();
        dropQueueLocked();
        _playing = false;
    }
    Streamer::shared().remove(this);
}

void AVAudioPlayer::stop() { pause(); }

bool AVAudioPlayer::isPlaying() const {
    std::lock_guard lock(_m);
    return _playing;
}

double AVAudioPlayer::currentTime() const {
    std::lock_guard lock(_m);
    if (!_stream.isOpen()) return 0;
    return double(positionLocked()) / _stream.sampleRate();
}

void AVAudioPlayer::setCurrentTime(double seconds) {
    std::lock_guard lock(_m);
    if (!_stream.isOpen()) return;
    // Example: 2.5 s at 44100 Hz is frame 110250.
    int64_t frame = static_cast<int64_t>(seconds * _stream.sampleRate());
    // Held to the length once it is known; past an estimate, the decoder finds the end itself.
    frame = std::max<int64_t>(frame, 0);
    if (_stream.lengthIsKnown() || (_lengthCount && _lengthCount->frames() >= 0)) frame = std::min(frame, framesLocked());
    bool restart = _playing;
    dropQueueLocked();
    _position = frame;
    // Only a playing player restarts here; a paused one keeps the new _position until play.
    if (restart && prepareLocked() && !_queued.empty()) {
        platform::ThreadContextScope scope(_context);
        alSourcePlay(_source);
    }
}

double AVAudioPlayer::duration() const {
    std::lock_guard lock(_m);
    return _stream.isOpen() ? double(framesLocked()) / _stream.sampleRate() : 0;
}

float AVAudioPlayer::volume() const {
    std::lock_guard lock(_m);
    return _volume;
}

void AVAudioPlayer::setVolume(float volume) {
    std::lock_guard lock(_m);
    _volume = volume;
    if (_context) {
        platform::ThreadContextScope scope(_context);
        alSourcef(_source, AL_GAIN, volume);
    }
}

int AVAudioPlayer::numberOfLoops() const {
    std::lock_guard lock(_m);
    return _numberOfLoops;
}

void AVAudioPlayer::setNumberOfLoops(int loops) {
    std::lock_guard lock(_m);
    _numberOfLoops = loops;
    // Decoding may already have stopped at the end under the old count.
    if (_atEnd && (loops < 0 || _loopsDone < loops)) _atEnd = false;
}

void AVAudioPlayer::pump() {
    bool finished = false;
    {
        std::lock_guard lock(_m);
        if (!_prepared || !_playing) return;
        platform::ThreadContextScope scope(_context);
        ALint processed = 0;
        alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
        // Each processed buffer goes back to the free list and its entry is dropped, keeping the
        // front entry aligned with the source's offset.
        while (processed-- > 0 && !_queued.empty()) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(_source, 1, &buffer);
            _freeBuffers.push_back(buffer);
            _queued.pop_front();
        }
        fillQueueLocked();
        ALint state = AL_STOPPED;
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            if (!_queued.empty()) {
                alSourcePlay(_source);  // ran dry before we refilled it
            } else if (_atEnd) {
                // Stopped with nothing queued and decoding done: the player is finished, with
                // position and loop count reset.
                finishLocked();
                finished = true;
            }
        }
    }
    if (finished) {
        // The retain keeps the player alive until the posted block runs on the main thread; the
        // delegate is read there, so one cleared meanwhile gets no call.
        retain();
        platform::MainThreadQueue::shared().post([this] {
            if (_delegate) _delegate->audioPlayerDidFinishPlaying(this, true);
            release();
        });
    }
}

void AVAudioPlayer::finishLocked() {
    _playing = false;
    dropQueueLocked();
    _position = 0;
    _loopsDone = 0;
}

void AVAudioPlayer::setManualStreaming(bool manual) {
    auto& s = Streamer::shared();
    // The running thread is stopped first; the flag then keeps startLocked from making another.
    if (manual) s.stopThread();
    std::lock_guard lock(s.m);
    s.manual = manual;
}

void AVAudioPlayer::stopStreaming() { Streamer::shared().stopThread(); }

void AVAudioPlayer::pumpAll() { Streamer::shared().pumpOnce(); }

void AVAudioPlayer::beginInterruptionAll() {
    auto& s = Streamer::shared();
    for (auto& p : s.snapshot()) {
        // Only players still playing are paused and recorded, so endInterruptionAll tells just
        // those.
        if (!p->isPlaying()) continue;
        p->pause();
        {
            std::lock_guard lock(s.m);
            s.interrupted.push_back(p);
        }
        if (p->_delegate) p->_delegate->audioPlayerBeginInterruption(p);
    }
}

void AVAudioPlayer::endInterruptionAll() {
    auto& s = Streamer::shared();
    std::vector<Ref<AVAudioPlayer>> players;
    {
        std::lock_guard lock(s.m);
        // The swap empties the list under m, so each player is told once; none is restarted here.
        players.swap(s.interrupted);
    }
    for (auto& p : players)
        if (p->_delegate) p->_delegate->audioPlayerEndInterruption(p);
}
