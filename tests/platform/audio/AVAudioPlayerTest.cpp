#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AudioDevice.h"
#include "platform/foundation/TaskQueue.h"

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
