/*
 * Tests of the GameEngineAudio facade, rendered through the loopback device. The fixture turns on
 * manual streaming, clears the audio session and the store, writes three sine tones into a
 * temporary folder, and only then makes a facade. Tests then drive it with play requests, ticks
 * and render calls, and check the facade's marks against the player reached through
 * WBAudioManager. Between tests, TearDown drops the facade, ends the sound stack and runs what it
 * posted to the main queue. A separate test with no fixture runs the facade with no device at all,
 * through an opener that always fails.
 */
#include <gtest/gtest.h>

#include "framework/app/RegistryScope.h"
#include "framework/audio/AudioTestSupport.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/audio/GameEngineAudioStream.h"
#include "framework/audio/SimpleAudioEngine.h"
#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBSoundEngine.h"
#include "platform/audio/AVAudioPlayer.h"
#include "platform/foundation/TaskQueue.h"
#include "support/TestSupport.h"

namespace {

class GameEngineAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With manual streaming the players are fed only when render calls pumpAll, so each test
        // decides how far the music has played.
        AVAudioPlayer::setManualStreaming(true);
        AVAudioSession::sharedInstance()->reset();
        // The store is reset and made again before the facade, because creating the facade writes
        // the in-game music switch into it.
        GameEngineStorage::reset();
        GameEngineStorage::Instance();
        writeTone("menu.wav", 44100);
        writeTone("match.wav", 44100);
        // 441 frames at 44100 Hz is a hundredth of a second, a short effect; the other two tones
        // last one second each.
        writeTone("Click.wav", 441);
        audio = makeAudio();
    }
    void TearDown() override {
        // The facade goes before SimpleAudioEngine::end, and the pending main-queue work runs
        // after it, so nothing the sound stack posted runs during the next test.
        audio = nullptr;
        SimpleAudioEngine::end();
        platform::MainThreadQueue::shared().runPending();
        AVAudioSession::sharedInstance()->reset();
    }
    void writeTone(const std::string& name, int frames) {
        std::string bytes = audiotest::wavBytes(1, 16, 44100, frames);
        auto pcm = audiotest::sine(frames);
        // wavBytes writes a 44-byte header (RIFF 12, fmt chunk 24, data header 8), so the sine
        // replaces the ramp from offset 44. For mono 16-bit sound the sine's size in bytes equals
        // the data size: 441 frames give 882 bytes.
        bytes.replace(44, pcm.size() * 2, reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
        testsupport::writeFile(dir.file(name), bytes);
    }
    std::string file(const std::string& name) { return dir.file(name); }
    static Ref<GameEngineAudio> makeAudio() {
        auto a = Ref<GameEngineAudio>::adopt(new GameEngineAudio());
        a->init();
        return a;
    }
    void render(int frames) {
        // Renders in blocks of 1024 frames: 4096 takes four rounds, and a count such as 1000 is
        // rounded up to one full block.
        for (int done = 0; done < frames; done += 1024) {
            AVAudioPlayer::pumpAll();
            loopback.render(1024);
        }
    }
    // Reaches past the facade to the real player, so tests can compare what plays with what the
    // facade says.
    AVAudioPlayer* musicPlayer() {
        return WBAudioManager::sharedManager()->backgroundMusic()->audioSourcePlayer();
    }

    // Members are built in the order they are declared, so the registry and the loopback opener
    // exist before the folder and the facade. They are destroyed in reverse order.
    testsupport::RegistryScope registry;  // the main store and the device service are the test's own
    audiotest::LoopbackScope loopback;
    testsupport::TempDir dir;
    Ref<GameEngineAudio> audio;
};

TEST_F(GameEngineAudioTest, CreationStoresTheInGameMusicSwitchAndLoadsTheClickOnce) {
    EXPECT_TRUE(gameEngineStorage->hasKey("ingameBackgroundMusicEnabled_Test"));
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("ingameBackgroundMusicEnabled_Test"), 0);
    EXPECT_FALSE(audio->disabled());
    EXPECT_EQ(audio->audioEffectFiles(), std::vector<std::string>{"Click.wav"});
    audio->audioEffectFiles() = {file("Click.wav")};
    audio->preloadAllEffects();
    audio->audioEffectFiles().push_back(file("menu.wav"));
    // A second preload does nothing, so menu.wav gets no buffer and only buffer id 0 is valid.
    audio->preloadAllEffects();  // once only
    WBSoundEngine* engine = WBAudioManager::sharedManager()->soundEngine();
    EXPECT_TRUE(engine->validateBufferId(0));
    EXPECT_FALSE(engine->validateBufferId(1));
}

TEST_F(GameEngineAudioTest, TheSameMusicGoesOnAndAnotherReplacesIt) {
    audio->playBackgroundMusic(file("menu.wav"), true);
    ASSERT_TRUE(audio->backgroundMusicPlaying());
    AVAudioPlayer* menu = musicPlayer();
    render(4096);
    double played = menu->currentTime();
    EXPECT_GT(played, 0.0);
    audio->playBackgroundMusic(file("menu.wav"), true);
    EXPECT_EQ(musicPlayer(), menu);
    // Asking for the same file again keeps the same player, and a time that has not gone back
    // shows it did not restart.
    EXPECT_GE(menu->currentTime(), played) << "not restarted";
    audio->playBackgroundMusic(file("match.wav"), true);
    EXPECT_NE(musicPlayer(), menu);
    EXPECT_TRUE(musicPlayer()->isPlaying());
    EXPECT_EQ(audio->backgroundMusicFile(), file("match.wav"));
}

TEST_F(GameEngineAudioTest, MusicIsMarkedOnRequestAndHeldBackMusicComesBack) {
    // A file that does not open is named once and leaves the mark: the same request again does
    // nothing until the music is stopped.
    testsupport::LogCapture log;
    // A file that does not exist still sets the facade's playing mark, and leaves exactly one log
    // line.
    audio->playBackgroundMusic(file("late.wav"), true);
    EXPECT_TRUE(audio->backgroundMusicPlaying());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("WBLongAudioSource: cannot read the sound " + file("late.wav") + ": "));
    writeTone("late.wav", 44100);
    // The file now exists, but the request repeats the marked one and starts nothing.
    audio->playBackgroundMusic(file("late.wav"), true);
    EXPECT_FALSE(WBAudioManager::sharedManager()->isBackgroundMusicPlaying());
    audio->stopBackgroundMusic();
    audio->playBackgroundMusic(file("late.wav"), true);
    EXPECT_TRUE(musicPlayer()->isPlaying());
    audio->stopBackgroundMusic();

    // Held back by another application, then brought back by the watchdog once it is quiet.
    gameEngineDevice = GameEngineDevice::Instance();
    AVAudioSession::sharedInstance()->setOtherAudioPlaying(true);
    // In this mode, music plays only when no other application is playing sound.
    WBAudioManager::sharedManager()->setMode(kAMM_FxPlusMusicIfNoOtherAudio);
    audio->playBackgroundMusic(file("menu.wav"), true);
    EXPECT_TRUE(audio->backgroundMusicPlaying());
    EXPECT_FALSE(WBAudioManager::sharedManager()->isBackgroundMusicPlaying());
    AVAudioSession::sharedInstance()->setOtherAudioPlaying(false);
    audio->applicationDidBecomeActive();
    // Ten ticks of 0.1 s reach the watchdog's tenth tick, which restarts the held-back music.
    for (int i = 0; i < 10; ++i) audio->tick(0.1f);
    EXPECT_TRUE(musicPlayer()->isPlaying());
}

// A machine without any sound device: the device is looked for once and said to be missing once,
// however much sound is asked for; the facade keeps its marks as if it played.
TEST(GameEngineAudioWithoutDevice, LooksForTheDeviceOnceAndSaysSoOnce) {
    // Counts the attempts to open a device and fails every one by returning null.
    struct CountingFailure : platform::AudioDeviceOpener {
        ALCdevice* openDevice() override {
            ++calls;
            return nullptr;
        }
        int calls = 0;
    };
    testsupport::RegistryScope registry;
    testsupport::TempDir dir;
    auto opener = std::make_shared<CountingFailure>();
    platform::setAudioDeviceOpener(opener);
    AVAudioPlayer::setManualStreaming(true);
    AVAudioSession::sharedInstance()->reset();
    testsupport::writeFile(dir.file("menu.wav"), audiotest::wavBytes(1, 16, 44100, 4410));
    testsupport::writeFile(dir.file("match.wav"), audiotest::wavBytes(1, 16, 44100, 4410));
    testsupport::writeFile(dir.file("kick.wav"), audiotest::wavBytes(1, 16, 44100, 441));
    gameEngineDevice = GameEngineDevice::Instance();
    testsupport::LogCapture log;
    {
        // The shared facade is used here; SimpleAudioEngine::end below tears the stack down.
        GameEngineAudio* audio = GameEngineAudio::Instance();
        EXPECT_EQ(audio->playEffect(dir.file("kick.wav")), kWBSoundIdMuted);
        audio->playBackgroundMusic(dir.file("menu.wav"), true);
        EXPECT_TRUE(audio->backgroundMusicPlaying());
        audio->playBackgroundMusic(dir.file("match.wav"), true);
        audio->pauseBackgroundMusic();
        audio->resumeBackgroundMusic();
        audio->applicationDidBecomeActive();
        for (int i = 0; i < 10; ++i) audio->tick(0.1f);
        EXPECT_TRUE(audio->backgroundMusicPlaying());
        EXPECT_EQ(audio->playEffect(dir.file("kick.wav")), kWBSoundIdMuted);
    }
    // One attempt and one line, although two effects and two pieces of music were asked for.
    EXPECT_EQ(opener->calls, 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"brondix: no audio device: sound is off"});
    SimpleAudioEngine::end();
    platform::setAudioDeviceOpener(nullptr);
    AVAudioSession::sharedInstance()->reset();
}

TEST_F(GameEngineAudioTest, StoppingWithKeepInGameDependsOnTheInGameSwitch) {
    struct Case {
        bool inGame, keep, stillPlaying;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (auto c : cases) {
        audio->setBackgroundMusicInGameEnabled(c.inGame);
        audio->playBackgroundMusic(file("menu.wav"), true);
        audio->stopBackgroundMusic(c.keep);
        EXPECT_EQ(audio->backgroundMusicPlaying(), c.stillPlaying) << c.inGame << c.keep;
        EXPECT_EQ(musicPlayer()->isPlaying(), c.stillPlaying) << c.inGame << c.keep;
        audio->stopBackgroundMusic();
    }
}

TEST_F(GameEngineAudioTest, DisabledMutesEverythingAndSurvivesSaveAndReload) {
    audio->playBackgroundMusic(file("menu.wav"), true);
    audio->setDisabled(true);
    EXPECT_FALSE(audio->backgroundMusicPlaying());
    EXPECT_FALSE(musicPlayer()->isPlaying());
    EXPECT_EQ(audio->playEffect(file("Click.wav")), kWBSoundIdMuted);
    audio->playBackgroundMusic(file("match.wav"), true);
    EXPECT_FALSE(audio->backgroundMusicPlaying());
    audio->setBackgroundMusicInGameEnabled(true);
    // The save writes the disabled flag and the in-game switch, so the reopened store can be
    // checked for both.
    gameEngineStorage->save();

    // A new run: the store read back from its file, a new facade on a new sound stack.
    audio = nullptr;
    SimpleAudioEngine::end();
    auto* reopened = new GameEngineStorage();
    reopened->initWithFile("gamedata.plist");
    GameEngineStorage* old = gameEngineStorage;
    // The new store is made the global one before the old store is released, so the new facade's
    // init reads the saved values.
    gameEngineStorage = reopened;
    old->release();
    audio = makeAudio();
    EXPECT_TRUE(audio->disabled());
    EXPECT_TRUE(audio->backgroundMusicInGameEnabled());
    EXPECT_EQ(audio->playEffect(file("Click.wav")), kWBSoundIdMuted);

    audio->setDisabled(false);
    ALuint id = audio->playEffect(file("Click.wav"));
    EXPECT_NE(id, kWBSoundIdMuted);
    EXPECT_FALSE(audio->isEffectFinished(id));
    audio->stopEffect(id);
    EXPECT_TRUE(audio->isEffectFinished(id));
}

TEST_F(GameEngineAudioTest, SpecialIdsCountAsFinishedAndStopNothing) {
    for (ALuint id : {kWBSoundIdMuted, kWBSoundIdNoSource}) {
        EXPECT_TRUE(audio->isEffectFinished(id));
        audio->stopEffect(id);
    }
    EXPECT_EQ(audio->playEffect(file("none.wav")), kWBSoundIdMuted);
}

TEST_F(GameEngineAudioTest, AFadeStepsByOneHundredthAndEndsExactlyOnTheTarget) {
    struct Case {
        float from, to;
        int ticks;
    } cases[] = {{1.0f, 0.5f, 50}, {0.2f, 0.55f, 35}, {0.3f, 0.3f, 1}};
    for (auto c : cases) {
        audio->setBackgroundMusicVolume(c.from);
        audio->fadeBackgroundTo(c.to);
        int ticks = 0;
        // Stops after 1000 ticks, so a fade that never ends fails the test instead of hanging it.
        while (audio->isFading() && ticks < 1000) {
            float before = audio->backgroundMusicVolume();
            audio->tick(1.0f / 60);
            ++ticks;
            float now = audio->backgroundMusicVolume();
            // The step size is checked only while the fade is still running, because the last step
            // can be shorter so the volume lands exactly on the target.
            if (audio->isFading()) {
                EXPECT_NEAR(std::fabs(now - before), 0.01f, 1e-5f);
            }
            EXPECT_TRUE(c.from > c.to ? now >= c.to : now <= c.to) << now;
        }
        EXPECT_EQ(audio->backgroundMusicVolume(), c.to);
        EXPECT_NEAR(ticks, c.ticks, 1) << c.from << " -> " << c.to;
    }
}

TEST_F(GameEngineAudioTest, TheWatchdogResumesMusicOnItsTenthTick) {
    gameEngineDevice = GameEngineDevice::Instance();
    audio->playBackgroundMusic(file("menu.wav"), true);
    WBAudioManager::sharedManager()->stopBackgroundMusic();  // stopped behind the facade's back
    audio->applicationDidBecomeActive();
    // Becoming active sets a resume time of 5 s; once the music is resumed the time reads -1.
    EXPECT_EQ(audio->timeResumeBackgroundMusic(), 5.0f);
    for (int i = 0; i < 9; ++i) audio->tick(0.1f);
    EXPECT_FALSE(musicPlayer()->isPlaying());
    audio->tick(0.1f);
    EXPECT_TRUE(musicPlayer()->isPlaying());
    EXPECT_EQ(audio->timeResumeBackgroundMusic(), -1.0f);

    // Another application playing keeps the watchdog waiting, until its time runs out.
    WBAudioManager::sharedManager()->stopBackgroundMusic();
    AVAudioSession::sharedInstance()->setOtherAudioPlaying(true);
    audio->applicationDidBecomeActive();
    for (int i = 0; i < 10; ++i) audio->tick(0.1f);
    EXPECT_GT(audio->timeResumeBackgroundMusic(), 0.0f);
    EXPECT_FALSE(musicPlayer()->isPlaying());
    // Together with the ten ticks before, 51 ticks of 0.1 s make 5.1 s, more than the 5 s allowed,
    // so the watchdog gives up and the music stays off.
    for (int i = 0; i < 41; ++i) audio->tick(0.1f);
    EXPECT_LE(audio->timeResumeBackgroundMusic(), 0.0f);
    EXPECT_FALSE(musicPlayer()->isPlaying());
}

TEST_F(GameEngineAudioTest, NormalizeSoundIdTakesOffTheStreamOffset) {
    struct Case {
        int in, out;
    } cases[] = {{500000, 0}, {499999, 499999}, {500123, 123}, {-1, -1}};
    for (auto c : cases) {
        EXPECT_EQ(audio->normalizeSoundId(c.in), c.out);
        EXPECT_EQ(GameEngineAudioStreamManager::Instance()->normalizeSoundId(c.in), c.out);
    }
}

TEST_F(GameEngineAudioTest, AStreamControlsItsOwnSourceAndRespectsTheSwitch) {
    NSAutoreleasePool pool;
    GameEngineAudioStream* stream = audio->getAudioStreamForEffect(file("Click.wav"));
    ASSERT_NE(stream->sndSource(), nullptr);
    stream->setLooping(true);
    EXPECT_TRUE(stream->looping());
    EXPECT_TRUE(stream->play());
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_TRUE(stream->stop());
    // The stream reads the disabled switch through the global facade, so the test's facade is made
    // global only for this check.
    gameEngineAudio = audio;
    audio->setDisabled(true);
    EXPECT_FALSE(stream->play());
    gameEngineAudio = nullptr;
    // A file that does not exist still gives a stream, but it has no source and refuses to play.
    GameEngineAudioStream* missing = audio->getAudioStreamForEffect(file("none.wav"));
    EXPECT_EQ(missing->sndSource(), nullptr);
    EXPECT_FALSE(missing->play());
}

}  // namespace
