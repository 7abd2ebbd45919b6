/*
 * Tests the pieces that change audio properties over time: WBFloatInterpolator maps a time
 * fraction to a value on a curve, property modifiers apply that value to a sound source, the
 * engine or a long audio source, WBXPropertyModifierAction runs a modifier under the
 * QNActionManager clock, and WBAudioInterruptTargetGroup passes mute and enable switches to its
 * members. The fixture builds its own WBSoundEngine on a loopback output with a short silent
 * buffer 0 for sources to use. The action tests step the shared action manager a tenth of a second
 * at a time and remove every action in TearDown.
 */
#include <gtest/gtest.h>

#include "framework/audio/AudioTestSupport.h"
#include "framework/audio/WBAudioInterruptTargetGroup.h"
#include "framework/audio/WBFloatInterpolator.h"
#include "framework/audio/WBLongAudioSource.h"
#include "framework/audio/WBPropertyModifier.h"
#include "framework/audio/WBSoundEngine.h"
#include "framework/audio/WBSoundSource.h"

namespace {

// Each row: curve type, start and end, time fraction, expected value and tolerance. Linear 1→0 at
// 0.25 gives 1 − 0.25 = 0.75; the S-curve at 0.25 gives 0.15625, equal to 3t² − 2t³ = 0.1875 −
// 0.03125; type 7 is not a known curve and yields 0.
TEST(WBFloatInterpolator, CurvesAtTheirKeyPoints) {
    struct Case {
        int type;
        float start, end, t, expected, tolerance;
    } cases[] = {
        {kIT_Linear, 1, 0, 0.25f, 0.75f, 0},
        {kIT_Linear, 2, 4, 1.5f, 4, 0},  // past the end gives the end
        {kIT_SCurve, 0, 1, 0.5f, 0.5f, 0},
        {kIT_SCurve, 2, 6, 0.5f, 4, 0},
        {kIT_SCurve, 0, 1, 0.25f, 0.15625f, 1e-7f},
        {kIT_Exponential, 0, 1, 0, 0, 0},  // rising starts exactly at the start
        {kIT_Exponential, 0, 1, 0.5f, 0.03025f, 1e-6f},
        {kIT_Exponential, 1, 0, 0.5f, 0.03125f, 1e-6f},
        {kIT_Exponential, 1, 0, 0, 1, 0},
        {kIT_Exponential, 0, 1, 1, 1, 0},
        {7, 0, 1, 0.5f, 0, 0},  // unknown curve
    };
    for (const auto& c : cases) {
        auto interp = Ref<WBFloatInterpolator>::adopt(new WBFloatInterpolator());
        // A fresh interpolator per row, so nothing from a previous curve carries over.
        interp->init(c.type, c.start, c.end);
        EXPECT_NEAR(interp->interpolate(c.t), c.expected, c.tolerance)
            << "type " << c.type << " " << c.start << "->" << c.end << " at " << c.t;
    }
}

// Owns an engine on a loopback device; subclasses reuse it, and its buffer 0 gives sources
// something to attach.
class PropertyModifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = Ref<WBSoundEngine>::adopt(new WBSoundEngine());
        engine->init();
        // 64 zero samples loaded as buffer 0, so soundSourceForSound(0, 0) has a loaded buffer;
        // silence is enough because these tests check property values, not sound.
        int16_t pcm[64] = {};
        engine->loadBufferFromData(0, pcm, AL_FORMAT_MONO16, sizeof pcm, 44100);
    }
    template <class M>
    Ref<M> modifier(NSObject* target, int type, float start, float end) {
        auto m = Ref<M>::adopt(new M());
        m->init(target, type, start, end);
        return m;
    }
    audiotest::LoopbackScope loopback;
    Ref<WBSoundEngine> engine;
};

TEST_F(PropertyModifierTest, EachModifierDrivesItsProperty) {
    NSAutoreleasePool pool;
    WBSoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    // Every modifier here is linear, so the property becomes start + (end − start) × t: the panner
    // −1→1 at 0.75 gives −1 + 2 × 0.75 = 0.5, the pitch bender 1→2 at 0.5 gives 1.5.
    auto fader = modifier<WBSoundSourceFader>(source, kIT_Linear, 1, 0);
    fader->modify(0.25f);
    EXPECT_FLOAT_EQ(source->gain(), 0.75f);
    auto panner = modifier<WBSoundSourcePanner>(source, kIT_Linear, -1, 1);
    panner->modify(0.75f);
    EXPECT_FLOAT_EQ(source->pan(), 0.5f);
    auto bender = modifier<WBSoundSourcePitchBender>(source, kIT_Linear, 1, 2);
    bender->modify(0.5f);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    auto master = modifier<WBSoundEngineFader>(engine.get(), kIT_Linear, 1, 0.5f);
    master->modify(1);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    auto music = Ref<WBLongAudioSource>::adopt(new WBLongAudioSource());
    auto volume = modifier<WBLongAudioSourceFader>(music.get(), kIT_Linear, 0, 1);
    volume->modify(0.5f);
    EXPECT_FLOAT_EQ(music->volume(), 0.5f);
    // A target of the wrong class is left alone.
    auto wrong = modifier<WBSoundSourceFader>(engine.get(), kIT_Linear, 0, 1);
    wrong->modify(0.5f);
    // The mismatched modifier reads its target property as 0, and the engine's master gain stays
    // at the 0.5 set above.
    EXPECT_EQ(wrong->_getTargetProperty(), 0.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
}

TEST_F(PropertyModifierTest, CompletionSetsTheEndValueAndStopsWhenAsked) {
    NSAutoreleasePool pool;
    WBSoundSource* source = engine->soundSourceForSound(0, 0);
    // Looping keeps the source playing, so a stop can only come from the modifier.
    source->setLooping(true);
    ASSERT_TRUE(source->play());
    auto fader = modifier<WBSoundSourceFader>(source, kIT_Exponential, 1, 0.2f);
    EXPECT_EQ(fader->endValue(), 0.2f);
    // setEndValue replaces the end given to init, so modify(1) lands on 0.1 rather than 0.2.
    fader->setEndValue(0.1f);
    EXPECT_EQ(fader->endValue(), 0.1f);
    fader->modify(1);
    EXPECT_FLOAT_EQ(source->gain(), 0.1f);
    EXPECT_TRUE(source->isPlaying());
    fader->setStopTargetWhenComplete(true);
    // With stop-when-complete on, a time past 1 finishes the change and stops the source; the
    // modify(1) above, with the flag off, left it playing.
    fader->modify(1.2f);
    EXPECT_FALSE(source->isPlaying());
}

// Test target that records every switch it receives in `log`, so the test can see which calls the
// group forwarded and in what order.
struct Switchable : NSObject, WBAudioInterruptProtocol {
    bool mute() const override { return muted; }
    void setMute(bool m) override {
        muted = m;
        log.push_back(m ? "mute" : "unmute");
    }
    bool enabled() const override { return on; }
    void setEnabled(bool e) override {
        on = e;
        log.push_back(e ? "enable" : "disable");
    }
    bool muted = false, on = true;
    std::vector<std::string> log;
};

TEST(WBAudioInterruptTargetGroup, FansSwitchesOutToItsMembers) {
    auto group = Ref<WBAudioInterruptTargetGroup>::adopt(new WBAudioInterruptTargetGroup());
    group->init();
    auto a = Ref<Switchable>::adopt(new Switchable());
    auto b = Ref<Switchable>::adopt(new Switchable());
    // Muted before any member joins: a target added later is sent the group's current state, mute
    // then enable.
    group->setMute(true);
    group->addAudioInterruptTarget(a.get());
    EXPECT_EQ(a->log, (std::vector<std::string>{"mute", "enable"}));
    group->addAudioInterruptTarget(b.get());
    group->setMute(true);  // unchanged: nothing sent
    EXPECT_EQ(a->log.size(), 2u);
    // Unmuting reaches both members.
    group->setMute(false);
    EXPECT_FALSE(a->muted);
    EXPECT_FALSE(b->muted);
    // After removal `a` is no longer sent switches, so disabling reaches only `b`.
    group->removeAudioInterruptTarget(a.get());
    group->setEnabled(false);
    EXPECT_TRUE(a->on);
    EXPECT_FALSE(b->on);
}

}  // namespace

#include "engine/actions/QNActionManager.h"
#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBXPropertyModifierAction.h"

namespace {

// Runs modifier actions on the shared QNActionManager against the engine PropertyModifierTest
// builds.
class ModifierActionTest : public PropertyModifierTest {
protected:
    // Removed actions go to the autorelease pool; they hold their targets (and so the device).
    void TearDown() override {
        NSAutoreleasePool pool;
        QNActionManager::sharedManager()->removeAllActions();
    }
    // One second in steps of a tenth.
    void run(int steps) {
        // Each update advances running actions by 0.1 s, so run(10) is one second.
        for (int i = 0; i < steps; ++i) QNActionManager::sharedManager()->update(0.1f);
    }
};

TEST_F(ModifierActionTest, AFadeRunsToItsEndAndStopsTheSource) {
    NSAutoreleasePool pool;
    WBSoundSource* source = engine->soundSourceForSound(0, 0);
    source->setLooping(true);
    source->play();
    // One-second linear fade from 1 to 0 with stop-when-complete, registered as one running action
    // on the source.
    WBXPropertyModifierAction::fadeSoundEffect(1.0f, 0.0f, kIT_Linear, true, source);
    EXPECT_EQ(QNActionManager::sharedManager()->numberOfRunningActionsInTarget(source), 1u);
    run(5);
    // After five tenths the gain is near 0.5; the 0.11 tolerance allows about one step of slack.
    EXPECT_NEAR(source->gain(), 0.5f, 0.11f);
    EXPECT_TRUE(source->isPlaying());
    // Eleven tenths in all pass the one-second duration: gain 0, source stopped and the action
    // gone.
    run(6);
    EXPECT_EQ(source->gain(), 0.0f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(QNActionManager::sharedManager()->numberOfRunningActionsInTarget(source), 0u);
}

TEST_F(ModifierActionTest, AFadeStopsWhenSomeoneElseChangesTheProperty) {
    NSAutoreleasePool pool;
    WBSoundSource* source = engine->soundSourceForSound(0, 0);
    WBXPropertyModifierAction::fadeSoundEffect(1.0f, 0.0f, kIT_Linear, false, source);
    run(3);
    // After three steps the gain is near 0.7; setting 0.9 from outside makes the next step end the
    // action instead of overwriting the value.
    source->setGain(0.9f);
    run(1);
    EXPECT_EQ(QNActionManager::sharedManager()->numberOfRunningActionsInTarget(source), 0u);
    // Ten more steps leave the outside value in place.
    run(10);
    EXPECT_EQ(source->gain(), 0.9f);
}

TEST_F(ModifierActionTest, EngineAndMusicFadesStartFromTheCurrentValue) {
    NSAutoreleasePool pool;
    // The fixture's engine is released, so the fades below act on the shared manager's engine and
    // music.
    engine = nullptr;
    WBAudioManager* manager = WBAudioManager::sharedManager();
    manager->soundEngine()->setMasterGain(0.8f);
    manager->backgroundMusic()->setVolume(0.4f);
    // These fades start from the current values, 0.8 for master gain and 0.4 for music volume,
    // with no start value given.
    WBXPropertyModifierAction::fadeSoundEffects(1.0f, 0.0f, kIT_Linear, false);
    WBXPropertyModifierAction::fadeBackgroundMusic(1.0f, 1.0f, kIT_SCurve, false);
    run(1);  // the first step starts at t = 0
    EXPECT_NEAR(manager->soundEngine()->masterGain(), 0.8f, 0.1f);
    // Twelve steps in all are past both one-second fades, so each sits at its end value.
    run(11);
    EXPECT_EQ(manager->soundEngine()->masterGain(), 0.0f);
    EXPECT_EQ(manager->backgroundMusic()->volume(), 1.0f);
    // TearDown is called here so the actions, which hold the manager's engine and music, are
    // removed before end(); the automatic TearDown afterwards finds nothing left.
    TearDown();
    WBAudioManager::end();
}

TEST_F(ModifierActionTest, ACopySharesTheModifier) {
    // Declared before the pool, so the pool is destroyed first and lets go of the action while the
    // fader still exists.
    auto fader = Ref<WBSoundEngineFader>::adopt(new WBSoundEngineFader());
    fader->init(engine.get(), kIT_Linear, 1, 0);
    NSAutoreleasePool pool;
    WBXPropertyModifierAction* action = WBXPropertyModifierAction::actionWithDuration(2.0f, fader.get());
    // The copy is adopted by the test and refers to the same modifier object, not a copy of it.
    auto copy = Ref<WBXPropertyModifierAction>::adopt(action->copy());
    EXPECT_EQ(copy->modifier(), fader.get());
    EXPECT_EQ(copy->duration(), 2.0f);
    // No modifier, no action.
    EXPECT_EQ(WBXPropertyModifierAction::actionWithDuration(1.0f, nullptr), nullptr);
}

}  // namespace
