// Numbered frame runs of the animation provider: where a run starts and ends, caching, single frames.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/sprites/QNAnimation.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "framework/render/GameEngineAnimationProvider.h"

namespace {

using platform::PlistValue;

class AnimationProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider is made by hand and released in TearDown. init must load a frame list that
        // is not empty.
        provider = new GameEngineAnimationProvider();
        provider->init();
        EXPECT_NE(provider->dictFrames().dict()->size(), 0u);  // the default sheet's list
    }
    void TearDown() override {
        for (const std::string& name : added) QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName(name);
        provider->release();
    }
    // Frames of the prefix with these numbers, listed and cached.
    void frames(const std::string& prefix, std::initializer_list<int> numbers) {
        // Takes a copy of the current frame list, adds the new names, and installs it again with
        // setDictFrames. Each frame's rect x is its number, so `xs` can read the numbers back.
        PlistValue::Dict dict = *provider->dictFrames().dict();
        for (int n : numbers) {
            const std::string name = prefix + std::to_string(n) + ".png";
            dict[name] = PlistValue::makeDict();
            QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
                QNSpriteFrame::frameWithTexture(nullptr, CGRectMake(float(n), 0, 4, 4)), name);
            added.push_back(name);
        }
        provider->setDictFrames(PlistValue(dict));
    }
    std::vector<float> xs(QNAnimation* animation) {
        std::vector<float> out;
        for (QNAnimationFrame* f : animation->frames()) out.push_back(f->spriteFrame()->rect().origin.x);
        return out;
    }

    NSAutoreleasePool pool;
    GameEngineAnimationProvider* provider = nullptr;
    std::vector<std::string> added;
};

TEST_F(AnimationProviderTest, OneMissingNumberIsPassedOverASecondEndsTheRun) {
    frames("run", {1, 2, 3, 4, 5, 6, 7, 8});
    // Walk skips the missing 4 and keeps going, then stops at the missing 8, so 9 is never
    // reached. Jump has two misses in a row, 1 and 2, after 0, so only frame 0 is returned.
    frames("walk", {0, 1, 2, 3, 5, 6, 7, 9});
    frames("jump", {0, 3});
    QNAnimation* run = provider->getAnimation("run");
    EXPECT_EQ(xs(run), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Without a delay, getAnimation uses 0.05 s per frame.
    EXPECT_FLOAT_EQ(run->delayPerUnit(), 0.05f);
    EXPECT_EQ(xs(provider->getAnimationWithDelay("walk", 0.1f)), (std::vector<float>{0, 1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(xs(provider->getAnimation("jump")), (std::vector<float>{0}));
    // An unknown prefix gives an animation with no frames rather than null.
    EXPECT_TRUE(provider->getAnimation("none")->frames().empty());

    // A second request uses the frames collected the first time.
    provider->setDictFrames(PlistValue::makeDict());
    EXPECT_EQ(xs(provider->getAnimation("run")).size(), 8u);

    frames("ball", {});
    PlistValue::Dict dict = *provider->dictFrames().dict();
    dict["ball.png"] = PlistValue::makeDict();
    provider->setDictFrames(PlistValue(dict));
    QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
        QNSpriteFrame::frameWithTexture(nullptr, CGRectMake(1, 2, 3, 4)), "ball.png");
    added.push_back("ball.png");
    EXPECT_EQ(provider->loadSingleFrame("ball"), CGRectMake(1, 2, 3, 4));
    // A name not in the frame list gives the zero rect.
    EXPECT_EQ(provider->loadSingleFrame("goal"), CGRect{});
}

}  // namespace
