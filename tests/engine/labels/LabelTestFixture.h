#pragma once
// Label, menu and animation tests: the director with a 480 x 320 view on the headless GL context
// (sprites take their shader from the cache) and the shared file lookup pointed at a temporary bundle.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/fixtures/NodeFixture.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/labels/QNBMFontConfiguration.h"
#include "platform/foundation/Paths.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

class LabelTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320))) << "no headless GL context";
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(bundle.path());
        fu->buildSearchResolutionsOrder(kQNDeviceiPhone);
        fu->purgeCachedEntries();
        purgeFontConfigurationCache();
        QNTextureCache::purgeSharedTextureCache();
    }
    void TearDown() override {
        NodeTest::TearDown();
        purgeFontConfigurationCache();
        QNTextureCache::purgeSharedTextureCache();
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(platform::bundlePath());
        fu->buildSearchResolutionsOrder();
        fu->purgeCachedEntries();
    }
    void write(const std::string& rel, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(bundle.file(rel)).parent_path());
        testsupport::writeFile(bundle.file(rel), bytes);
    }
    testsupport::TempDir bundle;
};
