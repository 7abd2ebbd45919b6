/*
 * Exercises the sprite animation classes against a 16x16 opaque white texture cut into four 4x4
 * sprite frames. Animations are built from weighted animation frames and wrapped in QNAnimate
 * actions. The tests then either step those actions by hand with update() on a normalized time or
 * run them on the sprite through tick(). The fixture's shown() maps whatever the sprite displays
 * back to an index into frames, so every check is phrased as a frame index. Later tests fill the
 * shared animation cache from plists, including a sprite sheet that the list loads itself.
 * TearDown purges both shared caches and removes the fixture's notification observer, so nothing
 * carries over between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/labels/LabelTestFixture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/sprites/QNAnimation.h"
#include "engine/sprites/QNAnimationCache.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/ImageFixtures.h"

namespace {

class AnimationTest : public LabelTest {
protected:
    void SetUp() override {
        LabelTest::SetUp();
        // Every byte is 255, so each RGBA8888 texel is opaque white; 16 * 16 * 4 = 1024 bytes
        // matches the 16x16 size passed below.
        std::vector<uint8_t> pixels(16 * 16 * 4, 255);
        texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        ASSERT_TRUE(texture->initWithData(pixels.data(), kQNTexture2DPixelFormat_RGBA8888, 16, 16, CGSizeMake(16, 16)));
        // Frame i covers x from 4i to 4i+3 in the top four rows, so frame 2 starts at x = 8. The
        // four rects differ, which lets shown() tell the frames apart.
        for (int i = 0; i < 4; ++i) frames.push_back(QNSpriteFrame::frameWithTexture(texture, CGRectMake(i * 4, 0, 4, 4)));
        // The sprite's own rect (0,8,8,8) equals none of the four frame rects, so a frame index
        // only appears once an animation or setter changes the display.
        sprite = QNSprite::spriteWithTexture(texture, CGRectMake(0, 8, 8, 8));
        sprite->onEnter();  // actions run only on running nodes
    }
    void TearDown() override {
        // Mirrors the onEnter in SetUp. The caches are purged after it so animations and frames
        // registered by one test are not found by the next.
        sprite->onExit();
        QNAnimationCache::purgeSharedAnimationCache();
        QNSpriteFrameCache::purgeSharedSpriteFrameCache();
        // Drops the observer added in FramesWithUserInfoAnnounceThemselves, whose callback
        // captures locals by reference and must not fire after that test ends.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        LabelTest::TearDown();
    }
    // Returns an autoreleased animation frame over frames[i], weighted by units delay units, with
    // optional user info; i must be in 0..3.
    QNAnimationFrame* frame(int i, float units, platform::PlistValue info = {}) {
        auto* f = autoreleased(new QNAnimationFrame());
        f->initWithSpriteFrame(frames[size_t(i)], units, info);
        return f;
    }
    // The index of the frame the sprite shows, -1 for none of them.
    int shown() const {
        // Linear scan in index order; the first frame the sprite reports as displayed wins.
        for (size_t i = 0; i < frames.size(); ++i)
            if (sprite->isFrameDisplayed(frames[i])) return int(i);
        return -1;
    }

    Ref<QNTexture2D> texture;
    std::vector<Ref<QNSpriteFrame>> frames;
    Ref<QNSprite> sprite;
};

}  // namespace

TEST_F(AnimationTest, FramesBeginAtTheirShareOfTheDelayUnits) {
    struct Case {
        std::vector<float> units;
        std::vector<float> splits;
    };
    // Each case lists delay units per frame and the expected start of each frame as a fraction of
    // one loop. For {1,2,1} the total is 4, so the frames start at 0, 1/4 and (1+2)/4 = 0.75; a
    // single frame always starts at 0.
    const Case cases[] = {
        {{1, 1, 1, 1}, {0, 0.25f, 0.5f, 0.75f}},
        {{1, 2, 1}, {0, 0.25f, 0.75f}},
        {{3}, {0}},
    };
    for (const Case& c : cases) {
        QNAnimation::AnimationFrames list;
        for (size_t i = 0; i < c.units.size(); ++i) list.push_back(frame(int(i), c.units[i]));
        // Uses 0.1 s per delay unit and 2 loops for every case.
        QNAnimation* a = QNAnimation::animationWithAnimationFrames(list, 0.1f, 2);
        QNAnimate* animate = QNAnimate::actionWithAnimation(a);
        ASSERT_EQ(animate->splitTimes().size(), c.splits.size());
        for (size_t i = 0; i < c.splits.size(); ++i) EXPECT_FLOAT_EQ(animate->splitTimes()[i], c.splits[i]);
        float total = 0;
        for (float u : c.units) total += u;
        // The duration covers all loops: for {1,2,1} it is 0.1 * 4 * 2 = 0.8 s.
        EXPECT_FLOAT_EQ(animate->duration(), 0.1f * total * 2);
    }

    // Sprite frames get one unit each.
    QNAnimation* plain = QNAnimation::animationWithSpriteFrames({frames[0], frames[1]}, 0.5f);
    EXPECT_FLOAT_EQ(plain->totalDelayUnits(), 2);
    // 0.5 s per unit times 2 units gives 1 s, and loops defaults to 1.
    EXPECT_FLOAT_EQ(plain->duration(), 1.0f);
    EXPECT_EQ(plain->loops(), 1u);
    // Adding a sprite frame adds one unit, so the duration grows to 3 * 0.5 = 1.5 s.
    plain->addSpriteFrame(frames[2]);
    EXPECT_FLOAT_EQ(plain->duration(), 1.5f);
}

TEST_F(AnimationTest, EveryLoopShowsTheFramesAgainFromTheFirst) {
    QNAnimation* a = QNAnimation::animationWithAnimationFrames({frame(0, 1), frame(1, 1)}, 0.1f, 2);
    QNAnimate* animate = QNAnimate::actionWithAnimation(a);
    // startWithTarget binds the sprite so that update can be driven by hand with t normalized over
    // the whole two-loop duration.
    animate->startWithTarget(sprite);
    struct Step {
        float t;
        int shown;
    };
    // Two equal frames over two loops split [0,1] into quarters. t = 0.25 starts frame 1 of the
    // first loop, and t = 0.5 begins the second loop back at frame 0. 0.8 falls in frame 1 of the
    // second loop, and t = 1.0 leaves the last frame shown.
    for (Step s : {Step{0, 0}, Step{0.2f, 0}, Step{0.25f, 1}, Step{0.5f, 0}, Step{0.8f, 1}, Step{1.0f, 1}}) {
        SCOPED_TRACE(s.t);
        animate->update(s.t);
        EXPECT_EQ(shown(), s.shown);
    }

    // Through the action manager: 0.4 s in steps of 0.1 s.
    sprite->setDisplayFrame(frames[3]);
    sprite->runAction(QNAnimate::actionWithAnimation(a));
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        tick(0.1f);
        seen.push_back(shown());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 1, 1, 1}));
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
}

TEST_F(AnimationTest, TheOriginalFrameComesBackOnlyWhenAsked) {
    // With restore on, the sprite returns to frames[3], the frame it had before the action. With
    // restore off, it keeps frames[1], the last animation frame.
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        sprite->setDisplayFrame(frames[3]);
        QNAnimation* a = QNAnimation::animationWithAnimationFrames({frame(0, 1), frame(1, 1)}, 0.1f, 1);
        a->setRestoreOriginalFrame(restore);
        sprite->runAction(QNAnimate::actionWithAnimation(a));
        tick(0.1f, 4);
        // By now the one-loop animation has finished and the action manager has dropped the
        // action.
        EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
        EXPECT_EQ(shown(), restore ? 3 : 1);
    }

    // The older form plays a copy with the flag it is given.
    QNAnimation* a = QNAnimation::animationWithAnimationFrames({frame(0, 1)}, 0.1f, 1);
    QNAnimate* animate = QNAnimate::actionWithAnimation(a, true);
    EXPECT_TRUE(animate->animation()->restoreOriginalFrame());
    EXPECT_FALSE(a->restoreOriginalFrame());

    // The reverse plays copies of the frames backwards with the same flag.
    QNAnimation* b = QNAnimation::animationWithAnimationFrames({frame(0, 1), frame(1, 3)}, 0.1f, 1);
    b->setRestoreOriginalFrame(true);
    QNAnimate* back = QNAnimate::actionWithAnimation(b)->reverse();
    ASSERT_EQ(back->animation()->frames().size(), 2u);
    EXPECT_FLOAT_EQ(back->animation()->frames()[0]->delayUnits(), 3);
    // Pointers are compared: the reversed animation holds new frame objects, not the ones in b.
    EXPECT_NE(back->animation()->frames()[0].get(), b->frames()[1].get());
    EXPECT_TRUE(back->animation()->restoreOriginalFrame());
    // The 3-unit frame now comes first, so the second frame starts at 3 / (3 + 1) = 0.75.
    EXPECT_FLOAT_EQ(back->splitTimes()[1], 0.75f);
}

TEST_F(AnimationTest, FramesWithUserInfoAnnounceThemselves) {
    std::vector<std::string> heard;
    // The observer is keyed by the fixture so TearDown can remove it. The lambda captures heard
    // and the fixture by reference.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QNAnimationFrameDisplayedNotification, [&](const platform::Notification& n) {
            // The sender is compared as the sprite's NSObject pointer converted to const void*.
            EXPECT_EQ(n.sender, static_cast<const void*>(static_cast<NSObject*>(sprite.get())));
            heard.push_back(n.userInfo["step"].stringValue());
        });
    platform::PlistValue first, third;
    first.set("step", "one");
    third.set("step", "three");
    QNAnimation* a =
        QNAnimation::animationWithAnimationFrames({frame(0, 1, first), frame(1, 1), frame(2, 1, third)}, 0.1f, 1);
    QNAnimate* animate = QNAnimate::actionWithAnimation(a);
    animate->startWithTarget(sprite);
    // t = 0.1 lies inside frame 0's third of the loop (0 to 1/3), so only frame 0 has been shown.
    animate->update(0.1f);
    EXPECT_EQ(heard, std::vector<std::string>{"one"});
    animate->update(0.9f);  // a jump shows both later frames, each announced
    EXPECT_EQ(heard, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(shown(), 2);
}

TEST_F(AnimationTest, ListsOfBothFormatsFillTheCache) {
    // A sheet of four 4x4 frames, loaded by the list itself.
    testsupport::writeSolidPng(bundle.file("sheet.png"), 16, 4, 255, 255, 255, 255);
    platform::PlistValue sheet;
    for (int i = 0; i < 4; ++i) {
        platform::PlistValue f;
        f.set("frame", "{{" + std::to_string(i * 4) + ",0},{4,4}}");
        f.set("offset", "{0,0}");
        f.set("rotated", false);
        f.set("sourceColorRect", "{{0,0},{4,4}}");
        f.set("sourceSize", "{4,4}");
        platform::PlistValue* frames = nullptr;
        // The frames dictionary is created on the first pass only; later passes reach it through
        // find and add to it.
        if (!sheet.contains("frames")) sheet.set("frames", platform::PlistValue::makeDict());
        frames = sheet.find("frames");
        frames->set("f" + std::to_string(i) + ".png", f);
    }
    platform::PlistValue meta;
    // Format 2 is the one whose frame, offset, rotated, sourceColorRect and sourceSize keys are
    // set above.
    meta.set("format", 2);
    meta.set("textureFileName", "sheet.png");
    sheet.set("metadata", meta);
    ASSERT_TRUE(platform::writePlistFile(bundle.file("sheet.plist"), sheet));

    testsupport::writeFile(bundle.file("anims.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>properties</key><dict>
    <key>format</key><integer>2</integer>
    <key>spritesheets</key><array><string>sheet.plist</string></array>
  </dict>
  <key>animations</key><dict>
    <key>walk</key><dict>
      <key>delayPerUnit</key><real>0.2</real>
      <key>loops</key><integer>3</integer>
      <key>restoreOriginalFrame</key><true/>
      <key>frames</key><array>
        <dict><key>spriteframe</key><string>f0.png</string><key>delayUnits</key><integer>2</integer>
              <key>notification</key><dict><key>step</key><string>left</string></dict></dict>
        <dict><key>spriteframe</key><string>missing.png</string><key>delayUnits</key><integer>1</integer></dict>
        <dict><key>spriteframe</key><string>f1.png</string></dict>
      </array>
    </dict>
    <key>nothing</key><dict><key>delayPerUnit</key><real>0.1</real></dict>
  </dict>
</dict></plist>)");
    QNAnimationCache* cache = QNAnimationCache::sharedAnimationCache();
    cache->addAnimationsWithFile("anims.plist");
    // walk names missing.png, which the sheet lacks, so that entry is dropped and walk keeps 2 of
    // its 3 frames. nothing has no frames and is not added, so the count is 1.
    EXPECT_EQ(cache->count(), 1u);
    QNAnimation* walk = cache->animationByName("walk");
    ASSERT_TRUE(walk);
    ASSERT_EQ(walk->frames().size(), 2u);
    EXPECT_FLOAT_EQ(walk->delayPerUnit(), 0.2f);
    EXPECT_EQ(walk->loops(), 3u);
    EXPECT_TRUE(walk->restoreOriginalFrame());
    EXPECT_FLOAT_EQ(walk->totalDelayUnits(), 2);  // the last frame has no units
    EXPECT_EQ(walk->frames()[0]->userInfo()["step"].stringValue(), "left");
    // The f1 entry had no notification dictionary, so its user info is None.
    EXPECT_TRUE(walk->frames()[1]->userInfo().isNone());

    // Format 1 (no properties): frame names and one delay; frames the cache lacks are left out,
    // an animation without any is not made.
    platform::PlistValue v1, anims, run, ghost;
    platform::PlistValue names = platform::PlistValue::makeArray();
    names.push("f2.png");
    names.push("nope.png");
    names.push("f3.png");
    run.set("frames", names);
    run.set("delay", 0.05);
    platform::PlistValue none = platform::PlistValue::makeArray();
    none.push("nope.png");
    ghost.set("frames", none);
    anims.set("run", run);
    anims.set("ghost", ghost);
    v1.set("animations", anims);
    cache->addAnimationsWithDictionary(v1);
    QNAnimation* runAnim = cache->animationByName("run");
    ASSERT_TRUE(runAnim);
    EXPECT_EQ(runAnim->frames().size(), 2u);
    // Two frames survive at the single delay of 0.05 s each: 2 * 0.05 = 0.1 s.
    EXPECT_FLOAT_EQ(runAnim->duration(), 0.1f);
    EXPECT_EQ(cache->animationByName("ghost"), nullptr);
    // The description reports the animation count, now 2 with walk and run.
    EXPECT_NE(cache->description().find("| num of animations =  2>"), std::string::npos);

    // A missing list is named in the log and adds nothing; a sheet outside the bundle is refused.
    testsupport::LogCapture log;
    cache->addAnimationsWithFile("absent.plist");
    EXPECT_EQ(cache->count(), 2u);
    ASSERT_EQ(log.lines().size(), 1u);
    // The line names the full bundle path of the file that was asked for.
    EXPECT_NE(log.lines()[0].find("could not read " + bundle.file("absent.plist") + ": file not found"), std::string::npos) << log.lines()[0];
    platform::PlistValue outside, props, sheets = platform::PlistValue::makeArray();
    sheets.push(bundle.file("sheet.plist"));  // absolute
    props.set("spritesheets", sheets);
    outside.set("properties", props);
    outside.set("animations", platform::PlistValue::makeDict());
    log.clear();
    // With the sheet refused and an empty animations dictionary, exactly one line is logged and
    // the count stays 2.
    cache->addAnimationsWithDictionary(outside);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("is outside the bundle"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(cache->count(), 2u);
    QNAnimationCache::purgeSharedAnimationCache();
    // The cache reached after the purge is empty.
    EXPECT_EQ(QNAnimationCache::sharedAnimationCache()->count(), 0u);
}

TEST_F(AnimationTest, SpriteShowsAFrameOfACachedAnimationByName) {
    QNAnimation* walk = QNAnimation::animationWithAnimationFrames({frame(0, 1), frame(1, 1), frame(2, 1)}, 0.1f, 1);
    QNAnimationCache::sharedAnimationCache()->addAnimation(walk, "walk");
    // Index 2 of walk is the frame built over frames[2].
    sprite->setDisplayFrameWithAnimationName("walk", 2);
    EXPECT_EQ(shown(), 2);
    testsupport::LogCapture log;
    // Index 3 is past the three frames, -1 is negative, and run is not cached. Each of the three
    // calls logs one line and leaves frame 2 displayed.
    for (auto [name, index] : {std::pair{"walk", 3}, std::pair{"walk", -1}, std::pair{"run", 0}})
        sprite->setDisplayFrameWithAnimationName(name, index);
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(log.lines().size(), 3u);
}
