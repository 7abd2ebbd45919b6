// Keyframed characters from ".character" files: loading, poses between keyframes, images and
// their mapping, the clock, morphs, ghost records of every play, and what damaged files do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <cstring>
#include <functional>

#include "CharacterFixture.h"
#include "engine/fixtures/NodeFixture.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/characters/GameEngineAnimatedCharacter.h"
#include "framework/ghosts/GameEngineGhost.h"
#include "platform/foundation/Paths.h"
#include "support/ImageFixtures.h"
#include "support/PlistBuilders.h"

using namespace chartest;

namespace {

// Counts the character's restart and end callbacks, so ClockLoopsOrEndsOnce can check that each
// fires the expected number of times.
class Delegate : public NSObject, public GameEngineAnimatedCharacterDelegate {
public:
    void animationRestarted(GameEngineAnimatedCharacter*) override { ++restarted; }
    void animationEnded(GameEngineAnimatedCharacter*) override { ++ended; }
    int restarted = 0, ended = 0;
};

// Each test gets a fresh character and a bundle holding only its own files. The bundle also holds
// two images: arm.png, 40 by 20 red, and arm2.png, 30 by 30 green.
class AnimatedCharacterTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        ASSERT_TRUE(testsupport::ensureGLContext());
        // Until TearDown resets it, lookups and textures answer only from this bundle.
        lookup.emplace(bundle.path());
        // "-hd" twins too: a test before may leave the lookup searching for high-resolution files.
        for (const char* suffix : {"", "-hd"}) {
            testsupport::writeSolidPng(bundle.file(std::string("arm") + suffix + ".png"), 40, 20, 200, 0, 0, 255);
            testsupport::writeSolidPng(bundle.file(std::string("arm2") + suffix + ".png"), 30, 30, 0, 200, 0, 255);
        }
        character = Ref<GameEngineAnimatedCharacter>(GameEngineAnimatedCharacter::character());
        ASSERT_TRUE(character);
    }
    void TearDown() override {
        character = nullptr;
        // Resetting before NodeTest's TearDown restores the earlier search paths and purges the
        // caches before the base class runs.
        lookup.reset();
        NodeTest::TearDown();
    }
    // Writes name.character into the bundle, enciphered with the character key.
    void write(const std::string& name, const PlistValue& root) { writeCharacter(bundle.path(), name, root); }
    // Requires an active animation, because it uses the result of activeAnimation without checking
    // it.
    GameEngineAnimatedCharacterComponent* root() const { return character->activeAnimation()->root(); }

    testsupport::TempDir bundle;
    std::optional<BundleLookup> lookup;
    Ref<GameEngineAnimatedCharacter> character;
    NSAutoreleasePool pool;
};

TEST_F(AnimatedCharacterTest, PosesBlendBetweenKeyframesAndHoldAfterTheLast) {
    // With FrameTime 100, keyframe 4 sits at 0.4 s. Lengths in the file are twice the points, so x
    // 200 and y -40 arrive as 100 and -20.
    write("wave", animation(1000, 100,
                            component("body", {keyframe(0, {{"relativeImagePath", "images/arm-hd.png"}}),
                                               keyframe(4, {{"position.x", 200.0},
                                                            {"position.y", -40.0},
                                                            {"rotation", 30.0},
                                                            {"scale.x", 3.0},
                                                            {"userVal1", 8.0}})})));
    character->playAnimation("wave");
    ASSERT_TRUE(character->activeAnimation());
    EXPECT_EQ(root()->parent(), character.get());
    // Even with the file's directory and -hd suffix, the path leads to the texture cached for
    // arm.png.
    EXPECT_EQ(root()->texture(), QNTextureCache::sharedTextureCache()->addImage("arm.png"));
    // At 0.2 s the pose is halfway to keyframe 4. x is 0 + (100 - 0) / 2 = 50. The file's rotation
    // 30 shows as -30, so halfway is -15. Scale x goes from 1 to 3, so halfway is 2. userVal1 is
    // not a length and goes from 0 to 8, so halfway is 4. From 0.4 s on, the last pose holds.
    const struct {
        float seconds, x, y, rotation, scaleX, user;
    } cases[] = {
        {0.0f, 0, 0, 0, 1, 0},     {0.2f, 50, -10, -15, 2, 4}, {0.4f, 100, -20, -30, 3, 8},
        {0.45f, 100, -20, -30, 3, 8}, {1.0f, 100, -20, -30, 3, 8},
    };
    for (const auto& c : cases) {
        character->setAnimationTime(c.seconds);
        const std::string at = "at " + std::to_string(c.seconds);
        expectPoint(root()->position(), c.x, c.y, at);
        EXPECT_NEAR(root()->rotation(), c.rotation, 1e-4) << at;
        EXPECT_NEAR(root()->scaleX(), c.scaleX, 1e-4) << at;
        EXPECT_NEAR(root()->userVal1(), c.user, 1e-4) << at;
    }
}

TEST_F(AnimatedCharacterTest, ABodyBeforeItsFirstKeyframeShowsTheNeutralPose) {
    // The arm's only keyframe has index 3, so the arm has no pose of its own until 0.3 s.
    PlistValue child = component("arm", {keyframe(3, {{"position.x", 10.0}, {"rotation", 90.0}, {"scale.x", 2.0}})});
    write("late", animation(1000, 100,
                            component("body", {keyframe(0, {{"relativeImagePath", "arm.png"},
                                                            {"anchorPoint.x", 40.0},
                                                            {"anchorPoint.y", 20.0}})},
                                      {child})));
    character->playAnimation("late");
    ASSERT_TRUE(root()->texture());
    GameEngineAnimatedCharacterComponent* arm = character->activeAnimation()->findComponentByName("arm");
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->parent(), root());
    // 299 ms is still slot 2, before the arm's first keyframe, so the arm shows position 0,
    // rotation 0 and scale 1.
    character->setAnimationTime(0.299f);
    expectPoint(arm->position(), 0, 0, "before");
    EXPECT_FLOAT_EQ(arm->rotation(), 0);
    EXPECT_FLOAT_EQ(arm->scaleX(), 1);
    // From its keyframe on, file positions count from the parent's anchor (20, 10 points).
    character->setAnimationTime(0.3f);
    // x 10 file units is 5 points; added to the anchor's 20 it gives 25, and y stays at the
    // anchor's 10. Rotation 90 in the file shows as -90.
    expectPoint(arm->position(), 25, 10, "from keyframe 3");
    EXPECT_FLOAT_EQ(arm->rotation(), -90);
}

TEST_F(AnimatedCharacterTest, TheLastSlotIsNeverNextAndTimesPastTheTableHoldIt) {
    testsupport::LogCapture log;
    // The animation is 5000 ms at a 10 ms frame time, but as the log lines below show, the table
    // holds only slots 0 to 99. Keyframes 100 and -1 are therefore refused and skipped.
    write("edge", animation(5000, 10,
                            component("body", {keyframe(0), keyframe(99, {{"position.x", 20.0}}),
                                               keyframe(100, {{"position.x", 50.0}}),
                                               keyframe(-1, {{"position.x", 60.0}})})));
    character->playAnimation("edge");
    EXPECT_TRUE(log.contains("keyframe index 100 of 'body' outside 0..99"));
    EXPECT_TRUE(log.contains("keyframe index -1 of 'body' outside 0..99"));
    character->setAnimationTime(0.985f);  // slot 98: no blend towards 99
    expectPoint(root()->position(), 0, 0, "slot 98");
    // 990 ms divided by 10 is slot 99, the keyframe with x 20 file units, which is 10 points.
    character->setAnimationTime(0.99f);
    expectPoint(root()->position(), 10, 0, "slot 99");
    character->setAnimationTime(3.0f);  // slot 300 would be outside the table
    expectPoint(root()->position(), 10, 0, "past the table");
}

TEST_F(AnimatedCharacterTest, SpriteMappingSwapsImageAndAnchorAndClearingRestores) {
    write("arm", animation(1000, 100,
                           component("arm", {keyframe(0, {{"relativeImagePath", "gfx/arm-hd.png"},
                                                          {"anchorPoint.x", 8.0},
                                                          {"anchorPoint.y", 4.0}})})));
    character->playAnimation("arm");
    ASSERT_TRUE(root()->texture());
    QNTextureCache* cache = QNTextureCache::sharedTextureCache();
    EXPECT_EQ(root()->texture(), cache->addImage("arm.png"));
    // The file's anchor of 8, 4 is in file units, so it becomes 4, 2 points.
    expectPoint(root()->anchorPointInPoints(), 4, 2, "file anchor");

    // Keyed by the plain image name. The mapped anchor string is in file units too, so {20, 10}
    // gives 10, 5 points.
    PlistValue mappings = dict({{"arm.png", dict({{"Sprite", "arm2.png"}, {"AnchorPoint", "{20, 10}"}})}});
    character->applySpriteMappingByDict(&mappings);
    EXPECT_EQ(root()->texture(), cache->addImage("arm2.png"));
    expectPoint(root()->anchorPointInPoints(), 10, 5, "mapped anchor");

    // Clearing brings back both the file's image and its anchor.
    character->clearSpriteMapping();
    EXPECT_EQ(root()->texture(), cache->addImage("arm.png"));
    expectPoint(root()->anchorPointInPoints(), 4, 2, "restored anchor");
}

TEST_F(AnimatedCharacterTest, ImagePathsFromTheFileStayInsideTheBundle) {
    testsupport::LogCapture log;
    // The last part of the path is "..", which is refused as an image name.
    write("odd", animation(1000, 100, component("body", {keyframe(0, {{"relativeImagePath", "images/.."}})})));
    character->playAnimation("odd");
    // The animation still loads and plays; only the image is left out.
    ASSERT_TRUE(character->activeAnimation());
    EXPECT_FALSE(root()->texture());
    EXPECT_TRUE(log.contains("image name '..' of 'body' is not a plain name"));
}

TEST_F(AnimatedCharacterTest, ClockLoopsOrEndsOnce) {
    write("run", animation(1000, 100, component("body", {keyframe(0)})));
    for (const bool loop : {true, false}) {
        // A fresh delegate for each pass keeps the loop and no-loop counts apart.
        auto* delegate = new Delegate();
        character->setDelegate(delegate);
        delegate->release();
        // Each pass starts the clock again, so the first tick below reaches 300 ms.
        character->playAnimation("run");
        character->setLoopAnimation(loop);
        for (const int expected : {300, 600, 900}) {
            character->tick(0.3f);
            EXPECT_EQ(character->internalAnimationTime(), expected);
        }
        // The fourth tick reaches 1200 ms, past the 1000 ms length.
        character->tick(0.3f);
        if (loop) {
            // A looping clock goes back to 0, not on to 200. It counts one finish and calls
            // animationRestarted once.
            EXPECT_EQ(character->internalAnimationTime(), 0);
            EXPECT_EQ(character->animationFinishCount(), 1);
            EXPECT_EQ(delegate->restarted, 1);
            EXPECT_EQ(delegate->ended, 0);
        } else {
            // Without looping, the clock stays at 1200 and animationEnded is called only once,
            // however many ticks follow.
            EXPECT_EQ(character->internalAnimationTime(), 1200);
            EXPECT_TRUE(character->animationEnded());
            character->tick(0.3f);
            character->tick(0.3f);
            EXPECT_EQ(character->internalAnimationTime(), 1200);
            EXPECT_EQ(delegate->ended, 1);
            EXPECT_EQ(delegate->restarted, 0);
        }
    }
    // Backwards: below 0 moves up by one length.
    character->playAnimation("run");
    character->setPlaybackSpeed(-1);
    character->tick(0.25f);
    // 0 - 250 = -250, and adding the 1000 ms length gives 750.
    EXPECT_EQ(character->internalAnimationTime(), 750);
}

TEST_F(AnimatedCharacterTest, MorphsBlendIntoTheNewAnimationAndEveryPlayIsRecorded) {
    // walk's keyframe 9, at 900 ms, holds x 180 file units (90 points) up to its 1000 ms end.
    write("stand", animation(1000, 100, component("body", {keyframe(0, {{"position.x", 0.0}})})));
    write("walk", animation(1000, 100, component("body", {keyframe(0), keyframe(9, {{"position.x", 180.0}})})));
    write("jump", animation(800, 100, component("body", {keyframe(0)}, {component("arm", {keyframe(0)})})));
    auto ghost = Ref<GameEngineGhost>::adopt(new GameEngineGhost());
    ghost->init();
    // Every play call below adds one record with identifier 33 to this ghost.
    character->setGhostRecord(ghost);
    character->setGhostRecordIdentifier(33);

    // Nothing active: the morph is dropped and the animation plays at once.
    character->blendAnimationTo("stand", 0.5f, 1.0f);
    EXPECT_EQ(character->internalAnimationTime(), 0);
    EXPECT_EQ(character->transition().morphTime, 0);

    // A 0.5 s morph into walk's pose at 1.0 s. The clock starts at 1000 - 500 = 500 ms and reaches
    // 1000 just as the morph ends.
    character->blendAnimationTo("walk", 0.5f, 1.0f);
    EXPECT_TRUE(character->isMorphing());
    EXPECT_EQ(character->internalAnimationTime(), 500);
    character->tick(0.25f);  // halfway from x 0 to walk's pose at 1000 ms (x 90)
    expectPoint(root()->position(), 45, 0, "mid-morph");
    character->tick(0.25f);
    EXPECT_FALSE(character->isMorphing());
    EXPECT_EQ(character->internalAnimationTime(), 1000);
    expectPoint(root()->position(), 90, 0, "morph end");

    character->setAnimationTime(0.7f);
    character->blendAnimationBy("jump", 0.25f);  // jump has a component more than walk
    EXPECT_EQ(character->transition().morphTarget, 150);
    EXPECT_EQ(character->internalAnimationTime(), 700);
    character->tick(0.1f);
    character->blendAnimationBy("walk", 0.25f);  // and walk one fewer than jump
    EXPECT_TRUE(character->isMorphing());

    character->playAnimationFrom("stand", 2.0f);
    EXPECT_EQ(character->internalAnimationTime(), 0);

    // One expected record for each play call above, in order, including the first blend that
    // played at once.
    struct Expected {
        const char* name;
        GameEngineAnimatedCharacterTransition t;
    } expected[] = {{"stand", {2, 500, 500, 1000, 0, 0, 500}},
                    {"walk", {2, 500, 500, 1000, 0, 0, 500}},
                    {"jump", {2, 250, 250, -1, 0, 0, 700}},
                    {"walk", {2, 250, 250, -1, 0, 0, 800}},
                    {"stand", {0, 0, 0, 0, 0, 0, 2000}}};
    // Records lie back to back, and each head.size gives the step to the next one.
    const uint8_t* at = ghost->data();
    for (const Expected& e : expected) {
        ASSERT_LT(at, ghost->data() + ghost->dataSize());
        GameEngineGhostRecordAnimationChange r;
        // Copied out because the bytes in the buffer need not be aligned for the struct.
        std::memcpy(&r, at, sizeof r);
        EXPECT_EQ(r.head.type, GameEngineGhostRecordTypeAnimationChange);
        EXPECT_EQ(r.head.identifier, 33u);
        EXPECT_STREQ(r.name, e.name);
        // Compared as raw bytes, so every field of the transition has to match.
        EXPECT_EQ(std::memcmp(&r.transition, &e.t, sizeof e.t), 0) << e.name;
        at += r.head.size;
    }
    // Ending exactly at the end of the data shows that no further record was written.
    EXPECT_EQ(at, ghost->data() + ghost->dataSize());
}

TEST_F(AnimatedCharacterTest, FilesThatAreNoAnimationLeaveTheCharacterAsItWas) {
    const PlistValue good = animation(1000, 100, component("body", {keyframe(0)}));
    write("good", good);
    // The same content, enciphered with a different key.
    writeCharacter(bundle.path(), "wrongkey", good, "another-k1");
    const std::string whole = encode(platform::serializePlist(good));
    // Half of a valid file, cut off inside the compressed stream.
    testsupport::writeFile(bundle.file("truncated.character"), whole.substr(0, whole.size() / 2));
    // A dictionary with times but no component key.
    write("rootless", dict({{"AnimationTime", 1000}, {"FrameTime", 100}}));
    // A frame time of 0.
    write("notime", animation(1000, 0, component("body", {keyframe(0)})));
    // A valid list whose root is an array, not a dictionary.
    write("notadict", PlistValue(PlistValue::Array{1, 2}));
    testsupport::writeFile(bundle.file("empty.character"), "");
    testsupport::writeFile(bundle.file("shared.character"), encode(testsupport::sharedTextDict("component")));
    // A byte-order mark placed in front of a binary list.
    testsupport::writeFile(bundle.file("marked.character"),
                           encode("\xEF\xBB\xBF" + platform::serializePlist(good, platform::PlistFormat::Binary)));

    character->playAnimation("good");
    GameEngineAnimatedCharacterAnimation* active = character->activeAnimation();
    // Each damaged file logs an invalid-animation line, leaves "good" as the active animation, and
    // is not kept in dictAnimations.
    for (const char* name : {"wrongkey", "truncated", "rootless", "notime", "notadict", "empty", "shared", "marked"}) {
        testsupport::LogCapture log;
        character->playAnimation(name);
        EXPECT_TRUE(log.contains(std::string("GameEngineAnimationCharacterAnimation: Invalid animation '") + name + "'"))
            << name;
        EXPECT_EQ(character->activeAnimation(), active) << name;
        EXPECT_EQ(character->dictAnimations().count(name), 0u) << name;
        // Binary lists are refused before they unfold, whatever they share.
        if (std::string(name) == "shared" || std::string(name) == "marked") {
            EXPECT_TRUE(log.contains(std::string("'") + name + "' (a binary property list, not XML)"));
        }
    }
    // 9 MiB of spaces in a 9 kB file: inflating stops at the budget.
    testsupport::writeFile(bundle.file("bomb.character"), encode(std::string(9u << 20, ' ')));
    {
        testsupport::LogCapture log;
        character->playAnimation("bomb");
        EXPECT_TRUE(log.contains("Invalid animation 'bomb' (inflates to more than 8388608 bytes)"));
        EXPECT_EQ(character->activeAnimation(), active);
    }
    testsupport::LogCapture log;
    // There is no file at all for this name, which gives its own message.
    character->playAnimation("missing");
    EXPECT_TRUE(log.contains("Could not load animation with name: missing"));
    EXPECT_EQ(character->activeAnimation(), active);
}

// The largest character the budget is sized for: 31 components, each with all 100 keyframes and
// every key the format has, written as XML (about 7 MB, under the 8 MiB budget).
TEST_F(AnimatedCharacterTest, ACharacterAtTheRealMaximumLoads) {
    // Counts parts as they are made. The recursion builds a full binary tree with depths 0 to 4,
    // so 1 + 2 + 4 + 8 + 16 = 31 components.
    int made = 0;
    std::function<PlistValue(int)> part = [&](int depth) {
        const int id = made++;
        std::vector<PlistValue> keyframes;
        for (int i = 0; i < 100; ++i) {
            PlistValue k = keyframe(i, {{"physicType", 2}, {"hasJoint", true}, {"hasLimit", true},
                                        {"categoryBits", 1}, {"maskBits", 65535}, {"groupIndex", -1},
                                        {"relativeImagePath", "characters/hero/arm-hd.png"}});
            // Every numeric key is set to a long decimal, so the XML comes out near its largest.
            for (const char* key : {"position.x", "position.y", "rotation", "scale.x", "scale.y", "anchorPoint.x",
                                    "anchorPoint.y", "userVal1", "userVal2", "physicSize.x", "physicSize.y",
                                    "physicPosition.x", "physicPosition.y", "restitution", "density", "friction",
                                    "jointPosition.x", "jointPosition.y", "lowerLimit", "upperLimit"})
                k.set(key, 123.456789 + i);
            keyframes.push_back(k);
        }
        std::vector<PlistValue> children;
        if (depth < 4)
            for (int c = 0; c < 2; ++c) children.push_back(part(depth + 1));
        return component("part" + std::to_string(id), keyframes, children);
    };
    // 3300 ms over a 33 ms frame time gives exactly the 100 slots the keyframes fill.
    const PlistValue big = animation(3300, 33, part(0));
    ASSERT_EQ(made, 31);
    const std::string xml = testsupport::xmlPlist(big);
    // Keeps the XML between 6 million bytes and the 8 MiB budget, so the load runs near the limit
    // but under it.
    EXPECT_GT(xml.size(), 6'000'000u);
    EXPECT_LT(xml.size(), 8u << 20);
    testsupport::writeFile(bundle.file("largest.character"), encode(xml));
    testsupport::LogCapture log;
    character->playAnimation("largest");
    ASSERT_NE(character->activeAnimation(), nullptr);
    // All 31 components load into the animation.
    EXPECT_EQ(character->activeAnimation()->components().size(), 31u);
}

}  // namespace
