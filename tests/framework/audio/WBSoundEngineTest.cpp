/*
 * Tests WBSoundEngine on its own: device and context setup, including failing and
 * background-opened devices, the buffer table and its growth, source groups and how plays are
 * given sources, mute, gain, pan and sound handles. SoundFileTest adds decoding: WAV and other
 * libsndfile formats become 16-bit buffers, unreadable or special files are refused with one log
 * line each, and samples read as an effect are compared with the same file read as a music stream.
 * A last test checks how WBUtilities resolves relative paths against the resource directory named
 * by BRONDIX_RESOURCES.
 */
#include <gtest/gtest.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "framework/audio/AudioTestSupport.h"
#include "support/TestSupport.h"
#include "framework/audio/WBAsynchBufferLoader.h"
#include "framework/audio/WBAudioNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/audio/WBSoundEngine.h"
#include "framework/audio/WBSoundSource.h"
#include "framework/audio/WBSoundDecoder.h"
#include "platform/audio/SoundFileReader.h"

namespace {

// Fresh engine per test on a loopback device; SetUp requires it to come up working with all
// kWBMaxSources sources.
class SoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = Ref<WBSoundEngine>::adopt(new WBSoundEngine());
        ASSERT_TRUE(engine->init());
        ASSERT_TRUE(engine->functioning());
        ASSERT_EQ(engine->sourceTotal(), kWBMaxSources);
    }
    // A 16-bit mono sine of `frames` frames at 44100 Hz under `soundId`.
    void loadTone(int soundId, int frames = 441) {
        // Byte size is samples × 2 because the tone is 16-bit mono; the default 441 frames is 10
        // ms at 44100 Hz.
        auto pcm = audiotest::sine(frames);
        ASSERT_TRUE(engine->loadBufferFromData(soundId, pcm.data(), AL_FORMAT_MONO16,
                                               static_cast<ALsizei>(pcm.size() * 2), 44100));
    }
    audiotest::LoopbackScope loopback;
    Ref<WBSoundEngine> engine;
};

TEST(SoundEngineWithoutDevice, AFailingOpenerLeavesTheEngineMuted) {
    ASSERT_EQ(platform::AudioDevice::current(), nullptr) << "a device left open by an earlier test";
    // With every open failing, init still reports success but the engine is not functioning, and
    // each load, play or handle request fails, answers kWBSoundIdMuted or returns nullptr.
    platform::setAudioDeviceOpener(std::make_shared<platform::FailingAudioDeviceOpener>());
    auto engine = Ref<WBSoundEngine>::adopt(new WBSoundEngine());
    EXPECT_TRUE(engine->init());
    EXPECT_FALSE(engine->functioning());
    int16_t sample = 0;
    EXPECT_FALSE(engine->loadBufferFromData(0, &sample, AL_FORMAT_MONO16, 2, 44100));
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kWBSoundIdMuted);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
    // Cleared so the failing opener does not reach later tests.
    platform::setAudioDeviceOpener(nullptr);
}

// The run loop opens the device (and a context) while the display opens; the engine takes both.
TEST(SoundEngineOpenedInBackground, TakesTheDeviceOverAndPlaysThroughIt) {
    ASSERT_EQ(platform::AudioDevice::current(), nullptr) << "a device left open by an earlier test";
    audiotest::LoopbackScope loopback;
    platform::AudioDevice::openInBackground();
    auto engine = Ref<WBSoundEngine>::adopt(new WBSoundEngine());
    ASSERT_TRUE(engine->init());
    ASSERT_TRUE(engine->functioning());
    auto pcm = audiotest::sine(4410);
    ASSERT_TRUE(engine->loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, ALsizei(pcm.size() * 2), 44100));
    ASSERT_NE(engine->playSound(0, 0, 1, 0, 1, false), kWBSoundIdNoSource);
    auto e = audiotest::energy(loopback.render(2048));
    EXPECT_GT(e.left + e.right, 1.0);
    // Releasing the engine, the device's last holder, closes it.
    engine = nullptr;
    EXPECT_EQ(platform::AudioDevice::current(), nullptr) << "closed with its last holder";

    // Opened and never taken: closed when the run lets it go.
    platform::AudioDevice::openInBackground();
    // dropBackgroundOpen releases an open that no engine took, which closes the device.
    platform::AudioDevice::dropBackgroundOpen();
    EXPECT_EQ(platform::AudioDevice::current(), nullptr);
}

// A device on which no context can be made.
struct NoContextOpener : platform::LoopbackAudioDeviceOpener {
    // Context attributes handed to the device; with these the test expects no context to be made.
    std::vector<ALCint> contextAttributes() const override {
        return {ALC_FORMAT_CHANNELS_SOFT, 0x7777, ALC_FORMAT_TYPE_SOFT, 0x7777, ALC_FREQUENCY, 44100, 0};
    }
};

TEST(SoundEngineWithoutContext, FunctionsWithoutSourcesOrBuffers) {
    ASSERT_EQ(platform::AudioDevice::current(), nullptr) << "a device left open by an earlier test";
    platform::setAudioDeviceOpener(std::make_shared<NoContextOpener>());
    auto engine = Ref<WBSoundEngine>::adopt(new WBSoundEngine());
    // init and functioning are both true because the device opened; only the context is missing,
    // so there are no sources, buffers cannot load and getGainWorks is false.
    EXPECT_TRUE(engine->init());
    EXPECT_TRUE(engine->functioning());
    EXPECT_EQ(engine->openALContext(), nullptr);
    EXPECT_EQ(engine->sourceTotal(), 0);
    EXPECT_FALSE(engine->getGainWorks());
    int16_t sample = 0;
    EXPECT_FALSE(engine->loadBufferFromData(0, &sample, AL_FORMAT_MONO16, 2, 44100));
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kWBSoundIdMuted);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
    // Muting both ways with no context only has to return.
    engine->setMute(true);
    engine->setMute(false);
    platform::setAudioDeviceOpener(nullptr);
}

TEST_F(SoundEngineTest, TheThirtyThirdPlayInOneGroupTakesTheFirstPlaysSource) {
    loadTone(0, 44100);
    std::vector<ALuint> ids;
    // 33 plays of a one-second tone in group 0: the first 32 each get their own source (the sort
    // and unique check finds no repeat), and the 33rd, with all still playing, takes the first
    // play's source, which is playing again.
    for (int i = 0; i < 33; ++i) ids.push_back(engine->playSound(0, 0, 1, 0, 1, false));
    std::vector<ALuint> first(ids.begin(), ids.begin() + 32);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(std::unique(first.begin(), first.end()), first.end()) << "32 distinct sources";
    EXPECT_EQ(ids[32], ids[0]);
    ALint state = 0;
    alGetSourcei(ids[0], AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

TEST_F(SoundEngineTest, ABusyNonInterruptibleGroupHasNoSourceUntilItsSoundsEnd) {
    loadTone(0, 441);  // 10 ms
    int groups[] = {2, 30};
    // Group 0 gets 2 sources and group 1 gets 30; group 0 is made non-interruptible, so when busy
    // it refuses a play instead of taking one of its sources.
    engine->defineSourceGroups(groups, 2);
    engine->setSourceGroupNonInterruptible(0, true);
    ALuint a = engine->playSound(0, 0, 1, 0, 1, false);
    ALuint b = engine->playSound(0, 0, 1, 0, 1, false);
    EXPECT_NE(a, b);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kWBSoundIdNoSource);
    EXPECT_NE(engine->playSound(0, 1, 1, 0, 1, false), kWBSoundIdNoSource) << "other group unaffected";
    // 2048 frames at 44100 Hz is about 46 ms, well past the 10 ms tone, so both sources of group 0
    // are free again and the next play gets `a`.
    loopback.render(2048);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), a);
}

TEST_F(SoundEngineTest, SpecialResultsForBadIdsGroupsAndSwitches) {
    // Only id 3 is loaded; the rows below probe each other kind of request.
    loadTone(3);
    int groups[] = {16, 16};
    engine->defineSourceGroups(groups, 2);
    // 80 lies past the 64-entry table, 4 is inside it but never loaded and -1 is negative: all
    // answer kWBSoundIdMuted, while a bad group (2 of two, or -1) answers kWBSoundIdNoSource.
    EXPECT_EQ(engine->playSound(80, 0, 1, 0, 1, false), kWBSoundIdMuted) << "not loaded";
    EXPECT_EQ(engine->playSound(4, 0, 1, 0, 1, false), kWBSoundIdMuted) << "empty buffer";
    EXPECT_EQ(engine->playSound(-1, 0, 1, 0, 1, false), kWBSoundIdMuted);
    EXPECT_EQ(engine->playSound(3, 2, 1, 0, 1, false), kWBSoundIdNoSource) << "no such group";
    EXPECT_EQ(engine->playSound(3, -1, 1, 0, 1, false), kWBSoundIdNoSource);
    // The group flag silences when set (it is named "enabled" but works as a silencer).
    engine->setSourceGroupEnabled(1, true);
    EXPECT_TRUE(engine->sourceGroupEnabled(1));
    EXPECT_EQ(engine->playSound(3, 1, 1, 0, 1, false), kWBSoundIdMuted);
    EXPECT_NE(engine->playSound(3, 0, 1, 0, 1, false), kWBSoundIdMuted);
    engine->setSourceGroupEnabled(1, false);
    EXPECT_NE(engine->playSound(3, 1, 1, 0, 1, false), kWBSoundIdMuted);
    // A group past the defined ones reads as not set.
    EXPECT_FALSE(engine->sourceGroupEnabled(7));
    // Disabling the engine silences every group, group 0 included.
    engine->setEnabled(false);
    EXPECT_EQ(engine->playSound(3, 0, 1, 0, 1, false), kWBSoundIdMuted);
}

TEST_F(SoundEngineTest, LoadingBeyondTheTableGrowsItInStepsOfSixteen) {
    struct Case {
        int soundId;
        int total;
    } cases[] = {{63, 64}, {64, 80}, {79, 80}, {80, 96}};
    // The table starts at 64 entries and grows to the next multiple of 16 above the id: 63 fits,
    // 64 needs 80, 79 still fits in 80, 80 needs 96.
    for (auto c : cases) {
        loadTone(c.soundId);
        EXPECT_EQ(engine->bufferTotalCount(), c.total) << c.soundId;
        EXPECT_TRUE(engine->validateBufferId(c.soundId));
    }
    EXPECT_NE(engine->playSound(80, 0, 1, 0, 1, false), kWBSoundIdMuted);
}

TEST_F(SoundEngineTest, IdsTheTableCannotGrowToAreRefused) {
    int16_t sample = 0;
    // Covering 2147483632 would take (2147483632 / 16 + 1) × 16 = 2147483648 entries, one past
    // INT_MAX, and the other two ids round to the same, so all are refused and the table stays at
    // 64.
    for (int id : {2147483632, 2147483633, 2147483647}) {
        EXPECT_FALSE(engine->loadBufferFromData(id, &sample, AL_FORMAT_MONO16, 2, 44100)) << id;
        EXPECT_FALSE(engine->validateBufferId(id)) << id;
        EXPECT_EQ(engine->playSound(id, 0, 1, 0, 1, false), kWBSoundIdMuted) << id;
    }
    EXPECT_EQ(engine->bufferTotalCount(), 64);
}

TEST_F(SoundEngineTest, DurationSizeAndFrequencyFollowTheFormat) {
    // 88200 bytes at 44100 Hz: duration is bytes / (channels × bytes per sample) / 44100, so mono
    // 8-bit gives 2 s, mono 16-bit and stereo 8-bit 1 s, stereo 16-bit 0.5 s; each row replaces
    // buffer 1.
    std::vector<uint8_t> bytes(88200);
    struct Case {
        ALenum format;
        float seconds;
    } cases[] = {
        {AL_FORMAT_MONO8, 2.0f}, {AL_FORMAT_MONO16, 1.0f}, {AL_FORMAT_STEREO8, 1.0f}, {AL_FORMAT_STEREO16, 0.5f}};
    for (auto c : cases) {
        ASSERT_TRUE(engine->loadBufferFromData(1, bytes.data(), c.format, 88200, 44100));
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(1), c.seconds);
        EXPECT_EQ(engine->bufferSizeInBytes(1), 88200);
        EXPECT_EQ(engine->bufferFrequencyInHertz(1), 44100);
    }
    // Buffer 2 was never loaded and 500 is past the table, so each query answers -1.
    EXPECT_EQ(engine->bufferDurationInSeconds(2), -1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(2), -1);
    EXPECT_EQ(engine->bufferFrequencyInHertz(500), -1);
}

TEST_F(SoundEngineTest, MuteRemembersAGainSetMeanwhile) {
    // While muted the listener gain is 0, but setMasterGain is kept and reported, and unmuting
    // applies the kept 0.5, not the gain from before muting.
    engine->setMute(true);
    ALfloat listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);
    engine->setMasterGain(0.5f);
    EXPECT_EQ(engine->masterGain(), 0.5f);
    engine->setMute(false);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.5f);
    EXPECT_EQ(engine->masterGain(), 0.5f);
}

TEST_F(SoundEngineTest, PanPutsTheSoundOnOneSide) {
    loadTone(0, 4410);
    struct Case {
        float pan;
        bool left;
    } cases[] = {{-1.0f, true}, {1.0f, false}};
    for (auto c : cases) {
        // A pan of -1 puts the tone on the left and +1 on the right; the loud side must carry more
        // than ten times the quiet one.
        ASSERT_NE(engine->playSound(0, 0, 1, c.pan, 1, false), kWBSoundIdNoSource);
        auto e = audiotest::energy(loopback.render(2048));
        double loud = c.left ? e.left : e.right, quiet = c.left ? e.right : e.left;
        EXPECT_GT(loud, 1.0) << c.pan;
        EXPECT_GT(loud, 10 * quiet) << c.pan;
        // The 4410-frame tone outlasts a 2048-frame render, so it is stopped before the next row,
        // or it would sound on the other side too.
        engine->stopAllSounds();
    }
}

TEST_F(SoundEngineTest, AMutedEngineRendersSilence) {
    loadTone(0, 4410);
    // Muted before playing, so the render must be exactly silent.
    engine->setMute(true);
    engine->playSound(0, 0, 1, 0, 1, false);
    auto e = audiotest::energy(loopback.render(1024));
    EXPECT_EQ(e.left + e.right, 0.0);
}

TEST_F(SoundEngineTest, AHandleKeepsItsSourceOutOfTheRoundRobinUntilReleased) {
    loadTone(0, 44100);
    // One group of two sources, so a handle and the round robin compete for the same pair.
    int groups[] = {2};
    engine->defineSourceGroups(groups, 1);
    ALuint handleSource;
    {
        NSAutoreleasePool pool;
        // The handle reserves a source; its defaults are gain 1, centre pan and no looping.
        Ref<WBSoundSource> handle = engine->soundSourceForSound(0, 0);
        ASSERT_TRUE(handle);
        handleSource = handle->sourceId();
        EXPECT_EQ(handle->gain(), 1.0f);
        EXPECT_EQ(handle->pan(), 0.0f);
        EXPECT_FALSE(handle->looping());
        // Plays cycle through the source left over and never take the handle's.
        for (int i = 0; i < 4; ++i) EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), handleSource);
        EXPECT_EQ(engine->soundSourceForSound(0, 1), nullptr) << "no such group";
        // A second handle takes the other source; then nothing is left.
        Ref<WBSoundSource> second = engine->soundSourceForSound(0, 0);
        ASSERT_TRUE(second);
        // Both sources are held by handles, so a play gets no source.
        EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kWBSoundIdNoSource);
    }
    bool seen = false;
    // Once the pool drains and the Refs drop, the handles' sources go back; two plays cover both,
    // so one of them is the first handle's source.
    for (int i = 0; i < 2; ++i) seen |= engine->playSound(0, 0, 1, 0, 1, false) == handleSource;
    EXPECT_TRUE(seen);
}

TEST_F(SoundEngineTest, HandleMuteKeepsTheGainSetWhileMuted) {
    loadTone(0);
    NSAutoreleasePool pool;
    WBSoundSource* handle = engine->soundSourceForSound(0, 0);
    ASSERT_NE(handle, nullptr);
    // While muted the handle reports the gain it was given, 0.3, but OpenAL holds 0; unmuting
    // keeps 0.3.
    handle->setMute(true);
    handle->setGain(0.3f);
    EXPECT_EQ(handle->gain(), 0.3f);
    ALfloat actual = -1;
    alGetSourcef(handle->sourceId(), AL_GAIN, &actual);
    EXPECT_EQ(actual, 0.0f);
    handle->setMute(false);
    EXPECT_EQ(handle->gain(), 0.3f);
    // A disabled handle refuses to play; enabled again, it plays.
    handle->setEnabled(false);
    EXPECT_FALSE(handle->play());
    handle->setEnabled(true);
    EXPECT_TRUE(handle->play());
    EXPECT_TRUE(handle->isPlaying());
}

TEST_F(SoundEngineTest, UnloadingABufferAHandleHoldsDetachesIt) {
    loadTone(5);
    NSAutoreleasePool pool;
    WBSoundSource* handle = engine->soundSourceForSound(5, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->play());
    // Unloading a buffer a handle is playing stops the handle; the id can be loaded again
    // afterwards.
    EXPECT_TRUE(engine->unloadBuffer(5));
    EXPECT_FALSE(engine->validateBufferId(5));
    EXPECT_FALSE(handle->isPlaying());
    loadTone(5);
    EXPECT_TRUE(engine->validateBufferId(5));
    // 96 is past the 64-entry table, so there is nothing to unload.
    EXPECT_FALSE(engine->unloadBuffer(96));
}

TEST_F(SoundEngineTest, GroupCountsPastTheSourceTableAreCut) {
    // Counts are filled in order from the 32 sources: group 0 takes 30, group 1 only the 2 left
    // instead of 10, group 2 none, while the group count stays 3.
    int groups[] = {30, 10, 4};
    engine->defineSourceGroups(groups, 3);
    EXPECT_EQ(engine->sourceGroupTotal(), 3u);
    loadTone(0, 44100);
    std::vector<ALuint> second;
    for (int i = 0; i < 3; ++i) second.push_back(engine->playSound(0, 1, 1, 0, 1, false));
    EXPECT_EQ(second[2], second[0]) << "group 1 holds the two sources left";
    EXPECT_EQ(engine->playSound(0, 2, 1, 0, 1, false), kWBSoundIdNoSource) << "group 2 is empty";
}

TEST_F(SoundEngineTest, GroupsFromAPropertyListCountNonNumbersAsZero) {
    // The array gives 4, 0 for the string and 28 for the double: group 0 has four sources, so the
    // fifth play takes the first's, and group 1 has none.
    engine->defineSourceGroups(platform::PlistValue(platform::PlistValue::Array{4, "four", 28.0}));
    EXPECT_EQ(engine->sourceGroupTotal(), 3u);
    loadTone(0, 44100);
    std::vector<ALuint> first;
    for (int i = 0; i < 5; ++i) first.push_back(engine->playSound(0, 0, 1, 0, 1, false));
    EXPECT_EQ(first[4], first[0]);
    EXPECT_NE(first[3], first[0]);
    EXPECT_EQ(engine->playSound(0, 1, 1, 0, 1, false), kWBSoundIdNoSource);
    EXPECT_NE(engine->playSound(0, 2, 1, 0, 1, false), kWBSoundIdNoSource);
}

// ---- Decoding

class SoundFileTest : public SoundEngineTest {
protected:
    testsupport::TempDir dir;
    // Writes a 100-frame WAV at 22050 Hz with the given channels, bit depth and format tag and
    // returns its path.
    std::string wav(const std::string& name, int channels, int bits, int formatTag = 1) {
        std::string path = dir.file(name);
        testsupport::writeFile(path, audiotest::wavBytes(channels, bits, 22050, 100, formatTag));
        return path;
    }
    // A file of libsndfile's own making (any container it writes), a sine.
    std::string sndfile(const std::string& name, int format, int channels, int frames) {
        // Writes `frames` frames of sine through libsndfile at 32000 Hz in the requested container
        // and encoding.
        std::string path = dir.file(name);
        SF_INFO info{};
        info.samplerate = 32000;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> pcm(static_cast<size_t>(frames) * channels);
        // A peak of 9000 stays well inside 16-bit range; the index runs over interleaved samples,
        // so the channels carry slightly shifted phases.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short(9000 * std::sin(double(i) * 0.03));
        sf_writef_short(f, pcm.data(), frames);
        sf_close(f);
        return path;
    }
};

TEST_F(SoundFileTest, WavFilesLoadWithTheirFormat) {
    struct Case {
        const char* name;
        int channels, bits;
        ALsizei bytes;
        float seconds;
        int formatTag = 1;
    } cases[] = {
        {"m8.wav", 1, 8, 200, 100 / 22050.0f},  // made 16-bit, as every sound is
        {"m16.WAV", 1, 16, 200, 100 / 22050.0f},
        {"s8.wav", 2, 8, 400, 100 / 22050.0f},
        {"s16", 2, 16, 400, 100 / 22050.0f},  // no extension
        {"sfloat.wav", 2, 32, 400, 100 / 22050.0f, 3},
    };
    // Each row loads into id 7, replacing the last row's buffer. Bytes are frames × channels × 2
    // whatever the source depth: 100 × 1 × 2 = 200 for mono, 400 for stereo, the 32-bit float file
    // included.
    for (auto c : cases) {
        EXPECT_TRUE(engine->loadBuffer(7, wav(c.name, c.channels, c.bits, c.formatTag))) << c.name;
        EXPECT_EQ(engine->bufferSizeInBytes(7), c.bytes) << c.name;
        EXPECT_EQ(engine->bufferFrequencyInHertz(7), 22050) << c.name;
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(7), c.seconds) << c.name;
    }
}

TEST_F(SoundFileTest, UnsupportedWavFilesFailCleanly) {
    // Cut inside its format chunk.
    std::string truncated = dir.file("cut.wav");
    std::string whole = audiotest::wavBytes(1, 16, 22050, 100);
    testsupport::writeFile(truncated, whole.substr(0, 30));
    std::string garbage = dir.file("junk.wav");
    testsupport::writeFile(garbage, "RIFF\xff\xff\xff\xffWAVEfmt ");
    // A float format tag with 16 bits, three channels, a file cut at byte 30, a file of only the
    // bytes written above, and a path that does not exist.
    const std::string paths[] = {
        wav("float16.wav", 1, 16, 3), wav("three.wav", 3, 16), truncated, garbage, dir.file("missing.wav"),
    };
    for (const auto& path : paths) {
        // Every case leaves id 9 empty, so plays answer kWBSoundIdMuted.
        EXPECT_FALSE(engine->loadBuffer(9, path)) << path;
        EXPECT_FALSE(engine->validateBufferId(9)) << path;
        EXPECT_EQ(engine->playSound(9, 0, 1, 0, 1, false), kWBSoundIdMuted) << path;
    }
    // An empty path fails too.
    EXPECT_FALSE(engine->loadBuffer(9, ""));
}

TEST_F(SoundFileTest, UnreadableFilesAreNamedOnceWithWhatIsWrong) {
    const std::string whole = audiotest::wavBytes(1, 16, 22050, 100);
    const std::string mp3 = sndfile("tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 32000);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty.wav", ""},
        {"cut.wav", whole.substr(0, 30)},
        {"garbage.wav", std::string(200, 'x')},
        {"empty.mp3", ""},
        {"garbage.mp3", std::string(2000, 'x')},
    };
    // Captures log lines; cleared before each case so each case sees only its own.
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        testsupport::writeFile(path, c.bytes);
        log.clear();
        EXPECT_FALSE(engine->loadBuffer(5, path));
        EXPECT_FALSE(engine->loadBuffer(5, path));  // asked again: not said again
        ASSERT_EQ(log.lines().size(), 1u);
        // rfind from position 0 matches only at the start, so this checks that the line begins
        // with the fixed prefix and the path and leaves the reason after the colon free.
        EXPECT_EQ(log.lines()[0].rfind("WBSoundEngine: cannot read the sound " + path + ": ", 0), 0u) << log.lines()[0];
    }
    log.clear();
    // A valid MP3 written by libsndfile loads and logs nothing.
    EXPECT_TRUE(engine->loadBuffer(5, mp3));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SoundFileTest, SpecialFilesAreNamedOnceWithoutBeingOpened) {
    using testsupport::SpecialFile;
    testsupport::LogCapture log;
    // A FIFO and a device link, each under a .wav and an .mp3 name: both loads fail with one 'not
    // a regular file' line and the file is never opened, so a FIFO with no writer cannot block the
    // load.
    for (SpecialFile::Kind kind : {SpecialFile::Fifo, SpecialFile::DeviceLink}) {
        for (const char* extension : {".wav", ".mp3"}) {
            const std::string path = dir.file("special" + std::to_string(int(kind)) + extension);
            SCOPED_TRACE(path);
            SpecialFile special(kind, path);
            log.clear();
            EXPECT_FALSE(engine->loadBuffer(5, path));
            EXPECT_FALSE(engine->loadBuffer(5, path));
            EXPECT_EQ(log.lines(), std::vector<std::string>{"WBSoundEngine: cannot read the sound " + path + ": not a regular file"});
            EXPECT_FALSE(special.opened());
        }
    }
}

TEST_F(SoundFileTest, OtherFilesAreConvertedToSixteenBit) {
    // 24-bit stereo FLAC, 3200 frames at 32000 Hz: as 16-bit that is 3200 × 2 channels × 2 bytes =
    // 12800 bytes and 0.1 s.
    std::string flac = sndfile("tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 3200);
    EXPECT_TRUE(engine->loadBuffer(1, flac));
    EXPECT_EQ(engine->bufferSizeInBytes(1), 3200 * 4);
    EXPECT_EQ(engine->bufferFrequencyInHertz(1), 32000);
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(1), 0.1f);
    // Never more than 2 channels.
    std::string aiff = sndfile("three.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 3, 100);
    // Three channels are refused and leave id 2 empty.
    EXPECT_FALSE(engine->loadBuffer(2, aiff));
    EXPECT_FALSE(engine->validateBufferId(2));
}

namespace {

// The file read as music reads it: opened as a stream and read to its end.
std::vector<int16_t> musicSamples(const std::string& path, int* channels) {
    // readFrames is called in 4096-frame pieces and stops at the first result of 0 or less; on
    // open failure the test is marked failed and an empty vector comes back.
    platform::SoundFileStream stream;
    std::string error;
    if (!stream.open(path, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return {};
    }
    *channels = stream.channels();
    std::vector<int16_t> out, piece(4096 * size_t(stream.channels()));
    for (int64_t n; (n = stream.readFrames(piece.data(), 4096)) > 0;)
        out.insert(out.end(), piece.begin(), piece.begin() + n * stream.channels());
    return out;
}

std::vector<int16_t> effectSamples(const WBDecodedSound& sound) {
    // Reinterprets the decoded bytes as 16-bit samples; an odd trailing byte would be dropped by
    // the division.
    std::vector<int16_t> out(sound.data.size() / 2);
    std::memcpy(out.data(), sound.data.data(), out.size() * 2);
    return out;
}

}  // namespace

// A sound file of the RIFF family reads as an effect by what it holds, whatever its name: the same
// samples as the same file played as music, 16-bit.
TEST_F(SoundFileTest, ARiffFileReadsAsAnEffectAsItPlaysAsMusicUnderEveryName) {
    // Each row is a RIFF-family container and encoding libsndfile writes; all must decode as an
    // effect to the same samples they give as music.
    constexpr int kWav = SF_FORMAT_WAV;
    struct Case {
        const char* what;
        int format;
        int channels;
    } cases[] = {
        {"8-bit", kWav | SF_FORMAT_PCM_U8, 1},
        {"16-bit", kWav | SF_FORMAT_PCM_16, 2},
        {"24-bit", kWav | SF_FORMAT_PCM_24, 2},
        {"32-bit", kWav | SF_FORMAT_PCM_32, 1},
        {"float", kWav | SF_FORMAT_FLOAT, 2},
        {"A-law", kWav | SF_FORMAT_ALAW, 1},
        {"mu-law", kWav | SF_FORMAT_ULAW, 2},
        {"IMA ADPCM", kWav | SF_FORMAT_IMA_ADPCM, 2},
        {"MS ADPCM", kWav | SF_FORMAT_MS_ADPCM, 1},
        {"GSM 6.10", kWav | SF_FORMAT_GSM610, 1},
        {"RIFX", kWav | SF_ENDIAN_BIG | SF_FORMAT_PCM_16, 2},
        {"extensible, 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2},
        {"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 1},
        {"RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written once per row as written.snd, overwriting the last row's file, then copied byte
        // for byte under each name below.
        const std::string written = sndfile("written.snd", c.format, c.channels, 3000);
        const std::string bytes = testsupport::readFile(written);
        int channels = 0;
        const std::vector<int16_t> music = musicSamples(written, &channels);
        ASSERT_GE(music.size(), size_t(3000 * c.channels));  // ADPCM and GSM fill their last block
        // Upper-case, missing and non-WAV extensions must not change how the bytes are read.
        for (const char* name : {"effect.wav", "effect.WAV", "effect", "effect.snd"}) {
            SCOPED_TRACE(name);
            testsupport::writeFile(dir.file(name), bytes);
            WBDecodedSound sound;
            std::string error;
            const bool read = WBGetOpenALAudioData(dir.file(name), sound, &error);
            EXPECT_TRUE(read) << error;
            if (!read) continue;
            // Output is 16-bit, mono or stereo as the file is, at the 32000 Hz that sndfile()
            // writes.
            EXPECT_EQ(sound.format, c.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
            EXPECT_EQ(sound.frequency, 32000);
            EXPECT_EQ(effectSamples(sound), music);
        }
    }
}

// As sox writes them: a 24-bit (extensible), an A-law and an IMA ADPCM ".wav" play as effects,
// the samples those of the same file as music.
TEST_F(SoundFileTest, WavFilesSoxWritesPlayAsEffects) {
    for (const char* name : {"sox_pcm24.wav", "sox_alaw.wav", "sox_ima_adpcm.wav"}) {
        SCOPED_TRACE(name);
        // Fixture files come from the directory named by BRONDIX_SOUND_FIXTURES.
        const std::string path = std::string(BRONDIX_SOUND_FIXTURES) + "/" + name;
        int channels = 0;
        const std::vector<int16_t> music = musicSamples(path, &channels);
        // At least 400 frames, so the render below has sound to measure.
        ASSERT_GE(music.size(), size_t(400 * channels));
        WBDecodedSound sound;
        std::string error;
        const bool read = WBGetOpenALAudioData(path, sound, &error);
        EXPECT_TRUE(read) << error;
        if (!read) continue;
        EXPECT_EQ(effectSamples(sound), music);
        ASSERT_TRUE(engine->loadBuffer(3, path));
        // The loaded buffer holds the same samples as the music read, two bytes each.
        EXPECT_EQ(engine->bufferSizeInBytes(3), ALsizei(music.size() * 2));
        EXPECT_NE(engine->playSound(3, 0, 1, 0, 1, false), kWBSoundIdMuted);
        const audiotest::Energy e = audiotest::energy(loopback.render(400));
        EXPECT_GT(e.left + e.right, 1.0);
        // Stopped so the next file starts from silence.
        engine->stopAllSounds();
    }
}

TEST_F(SoundFileTest, AsynchronousLoadingReportsCompletion) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Set under the mutex and signalled, since the completion may be posted from the loader's
    // thread.
    center.addObserver(this, kWBN_AsynchLoadComplete, [&](const platform::Notification&) {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::vector<Ref<WBBufferLoadRequest>> requests;
    for (int i = 0; i < 2; ++i) {
        auto r = Ref<WBBufferLoadRequest>::adopt(new WBBufferLoadRequest());
        // Ids 10 and 11, each a 100-frame mono 16-bit WAV.
        r->init(10 + i, wav("a" + std::to_string(i) + ".wav", 1, 16));
        requests.push_back(r);
    }
    engine->loadBuffersAsynchronously(requests);
    {
        std::unique_lock lock(m);
        // Waits for kWBN_AsynchLoadComplete; progress must then read 1 and both ids be loaded.
        cv.wait(lock, [&] { return done; });
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(engine->asynchLoadProgress(), 1.0f);
    EXPECT_TRUE(engine->validateBufferId(10));
    EXPECT_TRUE(engine->validateBufferId(11));
}

}  // namespace

#include <cstdlib>

#include "framework/audio/WBUtilities.h"

namespace {

TEST(WBUtilities, RelativeNamesAreLookedUpInTheBundleOnly) {
    testsupport::TempDir bundle;
    std::filesystem::create_directories(bundle.file("sfx"));
    testsupport::writeFile(bundle.file("Click.wav"), "x");
    testsupport::writeFile(bundle.file("sfx/Kick.wav"), "x");
    // setenv may invalidate getenv's pointer, so the old value is copied into `saved` first and
    // `old` is afterwards only tested for whether it was set.
    const char* old = std::getenv("BRONDIX_RESOURCES");
    std::string saved = old ? old : "";
    // Points the resource lookup at the temp bundle.
    setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);
    // Relative names found in the bundle come back as full paths; a name not found, an absolute
    // path, a path with '..' and the empty string come back unchanged, though sfx/../Click.wav
    // would reach an existing file.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Click.wav", bundle.file("Click.wav")},
        {"sfx/Kick.wav", bundle.file("sfx/Kick.wav")},
        {"Missing.wav", "Missing.wav"},
        {"/abs/Click.wav", "/abs/Click.wav"},
        {"sfx/../Click.wav", "sfx/../Click.wav"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WBUtilities::fullPathFromRelativePath(c.in), c.out) << c.in;
    // Restores the variable, or removes it if it was unset.
    if (old) setenv("BRONDIX_RESOURCES", saved.c_str(), 1);
    else unsetenv("BRONDIX_RESOURCES");
}

}  // namespace
