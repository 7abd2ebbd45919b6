#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AudioDevice.h"
#include "platform/foundation/TaskQueue.h"
#include "support/TestSupport.h"

// Music streams to where the decoder ends, not to where libsndfile's estimate from an MP3's first
// frame ended it: `lame -t -V 2` writes no Xing frame, and its 9216 samples (what ffmpeg and mpg123
// decode) all play before the player finishes. The loopback device mixes at the file's own rate.
TEST(AVAudioPlayer, MusicWithoutAXingFramePlaysToTheDecodersEnd) {
    constexpr int kFrames = 9216, kPiece = 256;
    platform::setAudioDeviceOpener(std::make_shared<platform::LoopbackAudioDeviceOpener>(8000));
    AVAudioPlayer::setManualStreaming(true);
    {
        Ref<AVAudioPlayer> player = Ref<AVAudioPlayer>::adopt(new AVAudioPlayer());
        std::string error;
        ASSERT_TRUE(player->initWithContentsOfFile(std::string(BRONDIX_SOUND_FIXTURES) + "/lame_vbr_no_xing.mp3", &error))
            << error;
        EXPECT_DOUBLE_EQ(player->duration(), kFrames / 8000.0);
        ASSERT_TRUE(player->play());
        int rendered = 0;
        for (; player->isPlaying() && rendered < 5 * kFrames; rendered += kPiece) {
            AVAudioPlayer::pumpAll();
            platform::renderLoopbackSamples(platform::AudioDevice::current()->device(), kPiece);
        }
        AVAudioPlayer::pumpAll();
        EXPECT_FALSE(player->isPlaying());
        EXPECT_GE(rendered, kFrames);
        EXPECT_LE(rendered, kFrames + 2 * kPiece);
        platform::MainThreadQueue::shared().runPending();
    }
    platform::setAudioDeviceOpener(nullptr);
}

namespace {

// MPEG-1 layer III at 44.1 kHz over zeros (silence): one 320 kbit/s frame, then `rest` at 32 kbit/s.
// Without a Xing frame the decoder estimates the length from the first frame's size: a tenth of it.
std::string loudFirstFrameStream(int rest) {
    const auto frame = [](char bitrate, size_t size) {
        return std::string{'\xFF', '\xFB', char(bitrate << 4), '\0'} + std::string(size - 4, '\0');
    };
    std::string out = frame(14, 1044);
    for (int i = 0; i < rest; ++i) out += frame(1, 104);
    return out;
}

// Such a stream of 3000 frames in a scratch file, played on a loopback device at its rate and
// streamed by hand; the device opener goes back when the test ends, however it ends.
struct LongUncountedMp3 {
    static constexpr int kFrames = 3000;
    static constexpr double kSeconds = kFrames * 1152 / 44100.0;
    LongUncountedMp3() {
        testsupport::writeFile(path, loudFirstFrameStream(kFrames - 1));
        platform::setAudioDeviceOpener(std::make_shared<platform::LoopbackAudioDeviceOpener>(44100));
        AVAudioPlayer::setManualStreaming(true);
    }
    ~LongUncountedMp3() { platform::setAudioDeviceOpener(nullptr); }
    testsupport::TempDir dir;
    const std::string path = dir.file("long.mp3");
};

}  // namespace

// Opening a long MP3 without a frame count does not count its frames on the caller's thread: its
// duration is the decoder's estimate until the streaming thread has counted them (a few turns of
// streaming, driven by hand here), and a seek past the estimate is not cut short meanwhile. Played,
// it ends where the decoder ends.
TEST(AVAudioPlayer, MusicWithoutAFrameCountIsCountedOffTheCallersThread) {
    const LongUncountedMp3 mp3;
    constexpr double kSeconds = LongUncountedMp3::kSeconds;
    {
        Ref<AVAudioPlayer> player = Ref<AVAudioPlayer>::adopt(new AVAudioPlayer());
        std::string error;
        ASSERT_TRUE(player->initWithContentsOfFile(mp3.path, &error)) << error;
        EXPECT_LT(player->duration(), kSeconds / 2);
        player->setCurrentTime(kSeconds - 1);
        EXPECT_DOUBLE_EQ(player->currentTime(), double(int64_t((kSeconds - 1) * 44100)) / 44100);
        for (int turn = 0; turn < 4; ++turn) AVAudioPlayer::pumpAll();
        EXPECT_DOUBLE_EQ(player->duration(), kSeconds);
        player->setCurrentTime(kSeconds + 10);
        EXPECT_DOUBLE_EQ(player->currentTime(), kSeconds);

        // From a second before the end, it plays that second and finishes.
        player->setCurrentTime(kSeconds - 1);
        ASSERT_TRUE(player->play());
        constexpr int kPiece = 1024;
        int rendered = 0;
        for (; player->isPlaying() && rendered < 3 * 44100; rendered += kPiece) {
            AVAudioPlayer::pumpAll();
            platform::renderLoopbackSamples(platform::AudioDevice::current()->device(), kPiece);
        }
        EXPECT_FALSE(player->isPlaying());
        EXPECT_GE(rendered, 44100 - 2 * kPiece);
        EXPECT_LE(rendered, 44100 + 2 * kPiece);
        platform::MainThreadQueue::shared().runPending();
    }
    // A player that goes before its count is whole gives the count up.
    {
        Ref<AVAudioPlayer> player = Ref<AVAudioPlayer>::adopt(new AVAudioPlayer());
        ASSERT_TRUE(player->initWithContentsOfFile(mp3.path));
    }
    AVAudioPlayer::pumpAll();
}

// Sought past its real end before its length is counted, a stream without a frame count reads
// nothing from there: that says where the end is not, and the length stays the estimate until the
// count gives what the file holds.
TEST(AVAudioPlayer, ASeekPastTheEndOfAnUncountedStreamLeavesItsLength) {
    const LongUncountedMp3 mp3;
    constexpr double kSeconds = LongUncountedMp3::kSeconds;
    {
        Ref<AVAudioPlayer> player = Ref<AVAudioPlayer>::adopt(new AVAudioPlayer());
        ASSERT_TRUE(player->initWithContentsOfFile(mp3.path));
        const double estimate = player->duration();
        ASSERT_LT(estimate, kSeconds / 2);
        for (double past : {kSeconds / 2, kSeconds + 60}) {
            SCOPED_TRACE(past);
            player->setCurrentTime(past);
            ASSERT_TRUE(player->play());
            EXPECT_DOUBLE_EQ(player->duration(), estimate);
        }
        for (int turn = 0; turn < 4; ++turn) AVAudioPlayer::pumpAll();
        EXPECT_DOUBLE_EQ(player->duration(), kSeconds);
        platform::MainThreadQueue::shared().runPending();
    }
}
