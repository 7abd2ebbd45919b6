// What the match keeps of the screens before it.
#include <gtest/gtest.h>

#include <string>

#include "engine/labels/QNBMFontConfiguration.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "tests/game/match/MatchSceneSupport.h"

using matchtest::MatchSceneTest;

namespace {

QNTexture2D* cachedPage(const std::string& fntFile) {
    QNBMFontConfiguration* font = loadFontConfiguration(fntFile);
    if (!font) return nullptr;
    return QNTextureCache::sharedTextureCache()->textureForKey(
        QNFileUtils::sharedFileUtils()->standarizePath(font->atlasName()));
}

// Cached fonts keep their pages between screens; once the match shows, those of fonts no label
// shows go with the screens' other pictures, and the match's own stay.
TEST_F(MatchSceneTest, TheMatchLetsGoOfThePagesOfFontsNoLabelShows) {
    ASSERT_TRUE(startMatch());
    {
        NSAutoreleasePool turn;  // a list of other titles shown before the match, and left
        ASSERT_NE(QNLabelBMFont::labelWithString("Łódź", "americanPurposeBigExtended.fnt"), nullptr);
    }
    ASSERT_NE(cachedPage("americanPurposeBigExtended.fnt"), nullptr);
    frame(2);
    EXPECT_EQ(cachedPage("americanPurposeBigExtended.fnt"), nullptr);
    EXPECT_NE(cachedPage("Tahoma.fnt"), nullptr);
}

}  // namespace
