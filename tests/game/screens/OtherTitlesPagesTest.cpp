// The other-titles list's font pages: read once, however often the list is opened.
#include <string>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/ScreenTestSupport.h"
#include "support/TestSupport.h"

namespace {

using screentest::ScreenTest;

class OtherTitlesPagesTest : public ScreenTest {};

// An entry with letters Latin-1 lacks takes the extended fonts, whose larger pages the list's
// second opening finds in the texture cache, though each screen lets go of unused textures.
TEST_F(OtherTitlesPagesTest, TheExtendedPagesAreReadOnceOverTwoOpenings) {
    standIns.standIn("MenuLayer");
    const Ref<GameEngineMoreGamesNode> entry = screentest::otherTitle();
    entry->setTextHeader("Łódź Derby");
    entry->setTextDescription("Mecz w Łodzi: strzel gola w finale");
    screentest::OtherTitlesScope titles({entry});

    std::vector<QNTexture2D*> pages;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        {
            NSAutoreleasePool turn;  // the screen is made in a turn of the game's loop, which drains its own
            show(OtherLayer::scene());
        }
        OtherLayer* other = screen<OtherLayer>();
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(entry->title() && entry->descriptionLabel());
        EXPECT_EQ(entry->title()->fntFile(), "americanPurposeBigExtended.fnt");
        EXPECT_EQ(entry->descriptionLabel()->fntFile(), "americanPurposeSmallExtended.fnt");
        const std::vector<QNTexture2D*> shown{entry->title()->texture(), entry->descriptionLabel()->texture()};
        if (opening == 0) pages = shown;
        else EXPECT_EQ(shown, pages) << "a page was read again";
        const Ref<QNBMFontConfiguration> fonts[] = {entry->title()->configuration(),
                                                    entry->descriptionLabel()->configuration()};
        {
            NSAutoreleasePool turn;
            other->back();  // lets go of the textures nothing shows
        }
        settle();
        for (size_t i = 0; i < 2; ++i) {
            const std::string key = QNFileUtils::sharedFileUtils()->standarizePath(fonts[i]->atlasName());
            EXPECT_EQ(QNTextureCache::sharedTextureCache()->textureForKey(key), pages[i]) << key;
        }
    }
}

}  // namespace
