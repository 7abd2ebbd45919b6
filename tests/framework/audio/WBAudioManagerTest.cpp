/*
 * Exercises the shared WBAudioManager and the SimpleAudioEngine front end against a loopback
 * output and a scriptable AVAudioSession singleton. The fixture writes two sine WAV files,
 * switches players to manual streaming and records the retry sleeps the manager asks for. Tests
 * drive sound with play(), which alternates AVAudioPlayer::pumpAll() with loopback renders and
 * then runs the main-thread queue, so queued callbacks arrive before state is checked. Session
 * conditions such as category, other audio, route, interruptions and activation failures are set
 * directly on the session, and TearDown ends the manager and resets the session after every test.
 */
#include <gtest/gtest.h>

#include "framework/audio/AudioTestSupport.h"
#include "support/TestSupport.h"
#include "framework/audio/SimpleAudioEngine.h"
#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBBufferManager.h"
#include "framework/audio/WBLongAudioSource.h"
#include "framework/audio/WBSoundEngine.h"
#include "framework/audio/WBAudioNotifications.h"
#include "platform/foundation/NotificationCenter.h"

#include <condition_variable>
#include <mutex>
#include "platform/audio/AVAudioPlayer.h"
#include "platform/foundation/TaskQueue.h"

namespace {

// A mono 16-bit sine WAV of `frames` frames at 44100 Hz.
std::string toneWav(int frames) {
    // wavBytes lays out a mono 16-bit file for `frames` frames at 44100 Hz, and audiotest::sine
    // supplies the samples that go into it, two bytes each.
    std::string bytes = audiotest::wavBytes(1, 16, 44100, frames);
    auto pcm = audiotest::sine(frames);
    // Overwrites pcm.size() * 2 bytes from offset 44 with exactly as many sample bytes, so the
    // string keeps the length wavBytes gave it; for toneWav(1000) that is 2000 bytes of sine.
    bytes.replace(44, pcm.size() * 2, reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
    return bytes;
}

// Shared by every manager test: a loopback output whose renders are measured for energy, a temp
// directory holding music.wav (44100 frames, one second) and short.wav (1000 frames, about 23 ms),
// and the list of requested retry sleeps.
class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With manual streaming on, players are fed only when a test calls
        // AVAudioPlayer::pumpAll(), which play() does before each render.
        AVAudioPlayer::setManualStreaming(true);
        AVAudioSession::sharedInstance()->reset();
        // The sleeper only appends each requested pause to `sleeps`, so the interruption test can
        // compare the retry schedule exactly; it captures `this`, which is why TearDown removes
        // it.
        WBAudioManager::setRetrySleeper([this](double s) { sleeps.push_back(s); });
        music = dir.file("music.wav");
        testsupport::writeFile(music, toneWav(44100));
        shortMusic = dir.file("short.wav");
        testsupport::writeFile(shortMusic, toneWav(1000));
    }
    void TearDown() override {
        // end() comes first, then runPending runs whatever main-thread tasks are still queued
        // while the fixture is alive; the sleeper is cleared after that because its lambda points
        // at this fixture.
        WBAudioManager::end();
        platform::MainThreadQueue::shared().runPending();
        WBAudioManager::setRetrySleeper(nullptr);
        AVAudioSession::sharedInstance()->reset();
    }
    // Mixes `frames` frames in pieces, streaming the music between them as its thread would.
    audiotest::Energy play(int frames) {
        audiotest::Energy total;
        // Steps of 1024 frames, so a count that is not a multiple still renders a whole last
        // block: play(1000) renders one block, play(4096) four.
        for (int done = 0; done < frames; done += 1024) {
            // Pumping before each render keeps the player's stream fed the way its own thread
            // would between mixer blocks.
            AVAudioPlayer::pumpAll();
            auto e = audiotest::energy(loopback.render(1024));
            total.left += e.left;
            total.right += e.right;
        }
        // A last pump and a drain of the main-thread queue let work queued during the renders,
        // such as the completion call the looping test counts, run before play() returns.
        AVAudioPlayer::pumpAll();
        platform::MainThreadQueue::shared().runPending();
        return total;
    }
    audiotest::LoopbackScope loopback;
    testsupport::TempDir dir;
    std::string music, shortMusic;
    std::vector<double> sleeps;
};

// Each row sets whether another app is playing, applies a mode on the same manager, then checks
// the session category and whether background music would play; mode 2 gives SoloAmbient with
// music alone and Ambient without music beside other audio, and mode 9 expects Ambient with no
// music.
TEST_F(AudioManagerTest, TheModeChoosesTheCategoryAndWhetherMusicPlays) {
    struct Case {
        int mode;
        bool otherAudio;
        const std::string& category;
        bool music;
    } cases[] = {
        {0, false, AVAudioSessionCategoryAmbient, false},
        {1, true, AVAudioSessionCategorySoloAmbient, true},
        {2, false, AVAudioSessionCategorySoloAmbient, true},
        {2, true, AVAudioSessionCategoryAmbient, false},
        {3, true, AVAudioSessionCategoryPlayback, true},
        {4, false, AVAudioSessionCategoryPlayAndRecord, true},
        {9, true, AVAudioSessionCategoryAmbient, false},
    };
    WBAudioManager* manager = WBAudioManager::sharedManager();
    for (const auto& c : cases) {
        // Other audio is set before setMode, so the mode already sees it when choosing the
        // category.
        AVAudioSession::sharedInstance()->setOtherAudioPlaying(c.otherAudio);
        manager->setMode(c.mode);
        EXPECT_EQ(AVAudioSession::sharedInstance()->category(), c.category) << c.mode;
        EXPECT_EQ(manager->willPlayBackgroundMusic(), c.music) << c.mode;
    }
}

TEST_F(AudioManagerTest, MadeInTheBackgroundWithTheConfiguredMode) {
    std::mutex m;
    std::condition_variable cv;
    bool made = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The flag is set under the mutex and the condition variable notified, since the notification
    // may come from the background initialisation rather than this thread.
    center.addObserver(this, kWBN_AudioManagerInitialised, [&](const platform::Notification&) {
        std::lock_guard lock(m);
        made = true;
        cv.notify_all();
    });
    WBAudioManager::initAsynchronously(kAMM_MediaPlayback);
    WBAudioManager::initAsynchronously(kAMM_FxOnly);  // already under way: ignored
    {
        std::unique_lock lock(m);
        // The predicate form rechecks `made` after every wake, so a spurious wake cannot end the
        // wait and a notification sent before the wait begins does not leave it hanging.
        cv.wait(lock, [&] { return made; });
    }
    center.removeObserver(this);
    EXPECT_EQ(WBAudioManager::sharedManagerState(), kAMStateInitialised);
    EXPECT_EQ(WBAudioManager::sharedManager()->mode(), kAMM_MediaPlayback);
    WBAudioManager::end();
    // After end(), configure sets kAMM_FxPlusMusicIfNoOtherAudio as the mode, in place of the
    // media playback mode this test initialised with.
    WBAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
}

TEST_F(AudioManagerTest, NoRouteMeansTheDeviceIsMuted) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    EXPECT_FALSE(manager->isDeviceMuted());
    // Setting an empty current route is enough for isDeviceMuted to turn true.
    AVAudioSession::sharedInstance()->setCurrentRoute("");
    EXPECT_TRUE(manager->isDeviceMuted());
}

TEST_F(AudioManagerTest, MusicIsLoadedButSilentWhileAnotherApplicationPlays) {
    // Set before sharedManager() makes the manager, so it starts with another app already playing.
    AVAudioSession::sharedInstance()->setOtherAudioPlaying(true);
    WBAudioManager* manager = WBAudioManager::sharedManager();
    EXPECT_EQ(WBAudioManager::sharedManagerState(), kAMStateInitialised);
    manager->playBackgroundMusic(music, true);
    EXPECT_EQ(manager->backgroundMusic()->state(), kLASLoaded);
    // The track is loaded but not started, and resumeBackgroundMusic below is refused as well
    // while other audio plays.
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MusicPlaysOnItsOwnContextAndIgnoresTheEffectsMute) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    // Effects master gain at zero: the music must still be heard, which shows it does not pass
    // through the effects engine's gain.
    manager->soundEngine()->setMasterGain(0.0f);
    manager->playBackgroundMusic(music, true);
    ASSERT_TRUE(manager->isBackgroundMusicPlaying());
    auto e = play(4096);
    EXPECT_GT(e.left, 1.0);
    EXPECT_NEAR(e.left, e.right, e.left * 0.01) << "centred";
    manager->backgroundMusic()->setVolume(0.0f);
    play(1024);  // the mixer ramps gain changes over its first block
    e = play(2048);
    // Exactly zero, not merely quiet, once the ramping block has been spent.
    EXPECT_EQ(e.left + e.right, 0.0);
}

// Completion target: counts calls to musicDone, which the manager reaches through the selector
// registered below.
struct Listener : NSObject {
    int finished = 0;
    void musicDone() { ++finished; }
};

TEST_F(AudioManagerTest, LoopedMusicGoesOnAndUnloopedMusicEndsWithTheCompletionCall) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    auto listener = Ref<Listener>::adopt(new Listener());
    manager->setBackgroundMusicCompletionListener(listener, static_cast<WBSelector>(&Listener::musicDone));
    // short.wav is 1000 frames, so play(8192) covers about eight passes; looping must keep it
    // playing and leave the listener uncalled.
    manager->playBackgroundMusic(shortMusic, true);
    play(8192);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(listener->finished, 0);
    // Zero loops makes the current pass the last, so the next 8192 frames reach the end and the
    // listener runs once.
    manager->backgroundMusic()->setNumberOfLoops(0);
    play(8192);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(listener->finished, 1);
    // Unregistered before `listener` is released at the end of the test, so the manager keeps no
    // pointer to it.
    manager->setBackgroundMusicCompletionListener(nullptr, nullptr);
}

TEST_F(AudioManagerTest, LoadingTheSameMusicAgainRewindsTheSamePlayer) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    WBLongAudioSource* source = manager->backgroundMusic();
    manager->playBackgroundMusic(music, false);
    AVAudioPlayer* first = source->audioSourcePlayer();
    play(4096);
    // Four blocks move the first player on, so the rewind below can be seen.
    EXPECT_GT(first->currentTime(), 0.0);
    manager->playBackgroundMusic(music, false);
    // The same path keeps the same player object and sends it back to time zero instead of
    // replacing it.
    EXPECT_EQ(source->audioSourcePlayer(), first);
    EXPECT_EQ(first->currentTime(), 0.0);
    // A different path makes a new player.
    manager->playBackgroundMusic(shortMusic, false);
    EXPECT_NE(source->audioSourcePlayer(), first);
    // A file that cannot be opened leaves the source loaded without a player.
    manager->playBackgroundMusic(dir.file("missing.mp3"), false);
    EXPECT_EQ(source->state(), kLASLoaded);
    EXPECT_EQ(source->audioSourcePlayer(), nullptr);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ResignBehaviourStopPlayResumesOnlyWhatWasPlaying) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    // Only the music is playing; the second source is loaded but never started, to show that
    // becoming active restarts nothing that was not playing.
    manager->setResignBehavior(kAMRBStopPlay, false);
    WBLongAudioSource* second = manager->audioSourceLoad(shortMusic, 1);
    manager->playBackgroundMusic(music, true);
    play(2048);
    double before = manager->backgroundMusic()->audioSourcePlayer()->currentTime();
    // Resigning moves the session to Ambient and stops both the music and any other source.
    manager->applicationWillResignActive();
    EXPECT_EQ(AVAudioSession::sharedInstance()->category(), AVAudioSessionCategoryAmbient);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(second->isPlaying());
    // Becoming active restores SoloAmbient and restarts the music from where it was paused, not
    // from zero.
    manager->applicationDidBecomeActive();
    EXPECT_EQ(AVAudioSession::sharedInstance()->category(), AVAudioSessionCategorySoloAmbient);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_GE(manager->backgroundMusic()->audioSourcePlayer()->currentTime(), before) << "goes on where it was";
    EXPECT_FALSE(second->isPlaying());
}

TEST_F(AudioManagerTest, ResignBehaviourStopLeavesMusicStopped) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    // kAMRBStop stops on resign and does not restart on becoming active.
    manager->setResignBehavior(kAMRBStop, false);
    manager->playBackgroundMusic(music, true);
    manager->applicationWillResignActive();
    manager->applicationDidBecomeActive();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, InterruptionsDropAndRestoreTheEffectsContext) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    ALCcontext* context = manager->soundEngine()->openALContext();
    ASSERT_NE(context, nullptr);
    auto* session = AVAudioSession::sharedInstance();
    // Beginning an interruption leaves no OpenAL context current.
    session->raiseBeginInterruption();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    session->raiseEndInterruption(0);
    EXPECT_EQ(alcGetCurrentContext(), nullptr) << "flags 0 keep the session interrupted";
    // Three failed activations, each followed by a 0.5 s sleep, then the fourth attempt succeeds:
    // the context is current again, the session active and `sleeps` holds three halves.
    session->failNextActivations(3);
    session->raiseEndInterruption(AVAudioSessionInterruptionFlags_ShouldResume);
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_TRUE(session->isActive());
    EXPECT_EQ(sleeps, (std::vector<double>{0.5, 0.5, 0.5}));

    // Activation failing every time: eleven attempts, still the context comes back.
    sleeps.clear();
    session->raiseBeginInterruption();
    int attempts = session->activationAttempts();
    session->failNextActivations(100);
    manager->endInterruption();
    EXPECT_EQ(session->activationAttempts() - attempts, 11);
    // One sleep between each pair of attempts and none after the last, and the session is left
    // inactive.
    EXPECT_EQ(sleeps.size(), 10u);
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(alcGetCurrentContext(), context);
}

TEST_F(AudioManagerTest, MusicInterruptedByTheSystemPlaysAgainAfterwards) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    manager->playBackgroundMusic(music, true);
    auto* session = AVAudioSession::sharedInstance();
    session->raiseBeginInterruption();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    session->raiseEndInterruption(AVAudioSessionInterruptionFlags_ShouldResume);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MuteAndDisableReachEffectsAndMusic) {
    WBAudioManager* manager = WBAudioManager::sharedManager();
    manager->playBackgroundMusic(music, true);
    // setMute reaches both the effects engine and the music player, whose volume drops to 0 and
    // comes back to 1 on unmute.
    manager->setMute(true);
    EXPECT_TRUE(manager->soundEngine()->mute());
    EXPECT_EQ(manager->backgroundMusic()->audioSourcePlayer()->volume(), 0.0f);
    manager->setMute(false);
    EXPECT_EQ(manager->backgroundMusic()->audioSourcePlayer()->volume(), 1.0f);
    // Disabling stops the music and rewinds its player to time zero, unlike a pause.
    manager->setEnabled(false);
    EXPECT_FALSE(manager->soundEngine()->enabled());
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(manager->backgroundMusic()->audioSourcePlayer()->currentTime(), 0.0);
}

TEST_F(AudioManagerTest, BufferManagerReusesFreedIds) {
    WBSoundEngine* engine = WBAudioManager::sharedManager()->soundEngine();
    // A standalone buffer manager over the shared engine's buffers; ids are handed out from 0.
    auto buffers = Ref<WBBufferManager>::adopt(new WBBufferManager());
    buffers->initWithEngine(engine);
    std::string a = dir.file("a.wav"), b = dir.file("b.wav"), bad = dir.file("bad.wav");
    testsupport::writeFile(a, toneWav(100));
    testsupport::writeFile(b, toneWav(100));
    testsupport::writeFile(bad, "nonsense");
    // With the second argument false, a file not yet loaded gives -1 instead of being loaded.
    EXPECT_EQ(buffers->bufferForFile(a, false), -1);
    EXPECT_EQ(buffers->bufferForFile(a, true), 0);
    EXPECT_EQ(buffers->bufferForFile(b, true), 1);
    EXPECT_EQ(buffers->bufferForFile(a, true), 0);
    // Releasing `a` unloads buffer 0 and frees its id.
    buffers->releaseBufferForFile(a);
    EXPECT_FALSE(engine->validateBufferId(0));
    // The bad file is tried in the freed id 0; the load fails, gives -1 and leaves 0 free for the
    // next try.
    EXPECT_EQ(buffers->bufferForFile(bad, true), -1);
    EXPECT_EQ(buffers->bufferForFile(bad, true), -1) << "retried with the same freed id";
    // `b` keeps 1, and `a`, loaded again, gets the freed 0 back.
    EXPECT_EQ(buffers->bufferForFile(b, true), 1);
    EXPECT_EQ(buffers->bufferForFile(a, true), 0);
    // A file that does not exist fails without using up id 2; once written, it loads into 2.
    EXPECT_EQ(buffers->bufferForFile(dir.file("c.wav"), true), -1);
    testsupport::writeFile(dir.file("c.wav"), toneWav(100));
    EXPECT_EQ(buffers->bufferForFile(dir.file("c.wav"), true), 2);
}

TEST_F(AudioManagerTest, SimpleEnginePlaysEffectsByFileName) {
    std::string click = dir.file("Click.wav");
    testsupport::writeFile(click, toneWav(4410));
    SimpleAudioEngine* simple = SimpleAudioEngine::sharedEngine();
    ALuint id = simple->playEffect(click);
    // A real source id: neither of the two special results.
    EXPECT_NE(id, kWBSoundIdMuted);
    EXPECT_NE(id, kWBSoundIdNoSource);
    // A missing file plays nothing and answers kWBSoundIdMuted.
    EXPECT_EQ(simple->playEffect(dir.file("nothing.wav")), kWBSoundIdMuted);
    simple->stopEffect(kWBSoundIdMuted);
    simple->stopEffect(id);
    ALint state = 0;
    // The effect id is an OpenAL source name, so its state can be read straight from OpenAL.
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    simple->setEffectsVolume(0.25f);
    EXPECT_EQ(simple->effectsVolume(), 0.25f);
    // Disabled, even a loaded effect answers kWBSoundIdMuted.
    simple->setEnabled(false);
    EXPECT_EQ(simple->playEffect(click), kWBSoundIdMuted);
    {
        // The pool drains at the closing brace, before SimpleAudioEngine::end() below.
        NSAutoreleasePool pool;
        EXPECT_NE(simple->soundSourceForFile(click), nullptr);
        EXPECT_EQ(simple->soundSourceForFile(dir.file("nothing.wav")), nullptr);
    }
    // Ending the simple engine also leaves the shared manager uninitialised.
    SimpleAudioEngine::end();
    EXPECT_EQ(WBAudioManager::sharedManagerState(), kAMStateUninitialised);
}

}  // namespace
