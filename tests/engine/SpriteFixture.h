#pragma once
// Shared bits of the sprite tests: a GL context, textures of a known size with straight alpha, and
// premultiplied ones loaded from a PNG through the texture cache.
#include <gtest/gtest.h>

#include <vector>

#include "engine/QNFileUtils.h"
#include "engine/QNTexture2D.h"
#include "engine/QNTextureCache.h"
#include "platform/foundation/Paths.h"
#include "support/GLTestContext.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

extern float globalContentScale;

class SpriteTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext());
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(bundle.path());
        fu->buildSearchResolutionsOrder(kQNDeviceiPhone);
        fu->purgeCachedEntries();
    }
    void TearDown() override {
        pool.reset();
        globalContentScale = 1;
        QNTextureCache::purgeSharedTextureCache();
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(platform::bundlePath());
        fu->buildSearchResolutionsOrder();
        fu->purgeCachedEntries();
    }
    // Straight alpha, filled with `rgba` per pixel (or white when empty).
    QNTexture2D* texture(unsigned w, unsigned h, std::vector<uint8_t> rgba = {}) {
        if (rgba.empty()) rgba.assign(size_t(w) * h * 4, 255);
        auto* t = new QNTexture2D();
        EXPECT_TRUE(t->initWithData(rgba.data(), kQNTexture2DPixelFormat_RGBA8888, w, h, CGSizeMake(float(w), float(h))));
        t->setAliasTexParameters();
        return static_cast<QNTexture2D*>(t->autorelease());
    }
    // Premultiplied: a PNG with alpha through the cache.
    QNTexture2D* premultipliedTexture(unsigned w, unsigned h) {
        testsupport::writeSolidPng(bundle.file("p.png"), int(w), int(h), 255, 255, 255, 255);
        QNTexture2D* t = QNTextureCache::sharedTextureCache()->addImage("p.png");
        EXPECT_TRUE(t && t->hasPremultipliedAlpha());
        return t;
    }

    testsupport::TempDir bundle;
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
};
