/*
 * Holds what the game's screens share. ScreenMetrics turns the device and window into the logical
 * layout screen, logicalTouchPoint maps touches into it, and changeScreen builds a named screen's
 * scene and fades to it. ScreenLayer gives each screen buttons whose callback plays the click and
 * passes the tag to onButton, plus a controller key handler over the ButtonNavigation singleton.
 * Its helpers place pictures, captions, skill bars and pulsing glows at layout points. Free
 * functions compute shirt codes, random teams and the cut of the skill bar image.
 */
#include "game/screens/ScreenFlow.h"

#include "engine/actions/QNActionInterval.h"
#include "engine/base/QNDirector.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenu.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/transitions/QNTransition.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineInterstitial.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"
#include "game/match/SpriteFromBatch.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Random.h"
#include "platform/input/ControllerKeys.h"
#include "platform/input/UITouch.h"

// 0 means none of the four openers, and then OptionsLayer's Next and Back do nothing.
int optionsOrigin = 0;

// Each channel above 128 adds its digit: (200, 50, 130) gives 100 + 0 + 1 = 101.
int shirtCode(int r, int g, int b) { return 100 * (r > 128) + 10 * (g > 128) + (b > 128); }

int homeShirtCode(int team) {
    if (team < 0 || team >= kTeamCount) return 0;
    return shirtCode(teams[team].homeR, teams[team].homeG, teams[team].homeB);
}

// Multiplying by 1/2^31 maps random()'s 0 to 2^31 - 1 toward [0, 1). Float rounding, however,
// turns the largest draws into exactly 1.0.
float randomUnit() { return float(platform::qnRandom()) * (1.0f / 2147483648.0f); }

// Scaling by 21.99 keeps a draw of exactly 1.0 at int(21.99) = 21, so the index stays within 0 to
// 21.
int randomTeam() { return int(randomUnit() * 21.99f); }

// Integer division truncates toward zero, so negative values are handled apart to round down.
// Skill 50 gives 65, which becomes 64. Skill 120 gives -5, which becomes -((5 + 15) / 16 * 16) =
// -16.
int skillBarOffset(int skill) {
    const int x = 115 - skill;
    return x >= 0 ? x / 16 * 16 : -((-x + 15) / 16 * 16);
}

void showSkillBar(QNSprite* bar, int skill) { setTextureRectScaled(bar, skillBarOffset(skill), 0, 80, 15); }

ScreenMetrics ScreenMetrics::current() {
    ScreenMetrics m;
    m.tablet = platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet;
    // Only a tablet at content scale 1 doubles the computed layout values.
    m.doubled = m.tablet && globalContentScale == 1.0f;
    if (m.tablet) {
        m.W = 512;
        m.H = 384;
    } else if (QNDirector* director = QNDirector::currentDirector()) {
        const CGSize size = director->winSize();
        if (size.width > 0 && size.height > 0) {
            m.W = int(size.width);
            m.H = int(size.height);
        }
    }
    // A 568-wide window gives dx = (568 - 480) / 2 = 44. A tablet's 512 x 384 gives dx = 16 and dy
    // = 32.
    m.dx = (m.W - 480) / 2;
    m.dy = (m.H - 320) / 2;
    return m;
}

CGPoint logicalTouchPoint(UITouch* touch) {
    QNDirector* director = QNDirector::currentDirector();
    if (!touch || !director) return CGPointZero;
    CGPoint p = director->convertToGL(touch->locationInView(touch->view()));
    if (platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet) {
        p.x /= 2;
        p.y /= 2;
    }
    return p;
}

bool changeScreen(const std::string& name) {
    // The advertisement is hidden even when the lookup below fails.
    if (gameEngineInterstitial) gameEngineInterstitial->hide();
    QNScene* scene = screenScene(name);
    if (!scene) {
        QNLog("ScreenFlow: no screen '%s'", name.c_str());
        return false;
    }
    QNDirector* director = QNDirector::currentDirector();
    if (!director) return false;
    director->replaceScene(QNTransitionFade::transitionWithDuration(0.25f, scene));
    return true;
}

int ScreenLayer::buttonTag(NSObject* sender) { return slidingMenuButtonTag(sender); }

void ScreenLayer::playClick() {
    if (soundOn && gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
}

void ScreenLayer::startMenuMusic() {
    if (soundOn && gameEngineAudio && !gameEngineAudio->backgroundMusicPlaying())
        gameEngineAudio->playBackgroundMusic("soundtrack.mp3", true);
}

void ScreenLayer::prepareScreen(const std::string& bannerLocation) {
    QNTextureCache::sharedTextureCache()->removeUnusedTextures();
    if (gameEngineAds) gameEngineAds->setLocation(bannerLocation);
}

// Any earlier screen's items are dropped first, so the focus never reaches buttons that are no
// longer shown.
void ScreenLayer::focusButtons(std::initializer_list<std::pair<QNNode*, uint32_t>> buttons) {
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    navigation->clean();
    // addItems stops at the first missing button; a missing image must not hide the others.
    for (const auto& [node, align] : buttons)
        if (node) navigation->addItems({{node, align}});
}

void ScreenLayer::menuCallback(NSObject* sender) {
    const int tag = buttonTag(sender);
    playClick();
    onButton(tag);
}

// Back keys are checked first, then press keys, then the four directions. On a screen with no
// visible back button, a back key returns false and stays unhandled.
bool ScreenLayer::onControllerKeyDown(int32_t key) {
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    if (GameEngineGameController::keyGoesBack(key)) {
        QNMenuItem* back = backButton();
        if (!back || !back->visible()) return false;
        back->activate();
        return true;
    }
    if (GameEngineGameController::keyPresses(key)) {
        // An entry that is no button (a flag strip) is left for the next.
        if (QNNode* focused = navigation->focused(); focused && !dynamic_cast<QNMenuItem*>(focused))
            navigation->next();
        else
            navigation->fire();
        return true;
    }
    switch (key) {
        case platform::kControllerKeyLeft:
        case platform::kControllerKeyUp:
            navigation->prev();
            return true;
        case platform::kControllerKeyDown:
        case platform::kControllerKeyRight:
            navigation->next();
            return true;
        default:
            return false;
    }
}

void ScreenLayer::gameControllerConnectionChanged() { ButtonNavigation::Instance()->update(); }

void ScreenLayer::onEnter() {
    QNLayer::onEnter();
    ButtonNavigation::Instance()->update();
}

// Every button calls menuCallback through the same selector, so only the tag tells onButton which
// one was pressed.
QNMenuItemSprite* ScreenLayer::button(int tag, const char* image, int x, int y, float delay, int side) {
    return slidingMenuButton(tag, this, qnMenuSelector(&ScreenLayer::menuCallback), image, x, y, delay, side);
}

// Null items are dropped before the menu is made, because a missing image yields a null button.
QNMenu* ScreenLayer::addMenu(std::initializer_list<QNMenuItem*> items, int z) {
    std::vector<QNMenuItem*> present;
    for (QNMenuItem* item : items)
        if (item) present.push_back(item);
    QNMenu* menu = QNMenu::menuWithItems(present);
    if (!menu) return nullptr;
    menu->setPosition(ScreenMetrics::current().centre());
    addChild(menu, z);
    return menu;
}

QNSprite* ScreenLayer::addPicture(const char* image, float x, float y, int z, int tag) {
    QNSprite* sprite = QNSprite::spriteWithFile(image);
    if (!sprite) return nullptr;
    sprite->setPosition(ScreenMetrics::current().point(x, y));
    addChild(sprite, z, tag);
    return sprite;
}

QNLabelBMFont* ScreenLayer::addCaption(const char* text, float x, float y, int tag) {
    QNLabelBMFont* l = QNLabelBMFont::labelWithString(text, "Impact.fnt");
    if (!l) return nullptr;
    l->setAnchorPoint(CGPointMake(0, 0.5f));
    l->setScale(0.7f);
    l->setColor(_qnColor3B{0, 0, 0});
    l->setPosition(ScreenMetrics::current().point(x, y));
    addChild(l, 2, tag);
    return l;
}

QNSprite* ScreenLayer::makePulsingGlow(CGPoint anchor) {
    QNSprite* glow = QNSprite::spriteWithFile("MenuButton_Glow.png");
    if (!glow) return nullptr;
    glow->setAnchorPoint(anchor);
    glow->setScaleX(1.3f);
    glow->setScaleY(1.2f);
    // Each cycle fades to 50 and back to 255, taking 0.7 s in all, and the cast lets the sequence
    // repeat forever.
    auto* pulse = static_cast<QNActionInterval*>(
        QNSequence::actions({QNFadeTo::actionWithDuration(0.35f, 50), QNFadeTo::actionWithDuration(0.35f, 255)}));
    glow->runAction(QNRepeatForever::actionWithAction(pulse));
    return glow;
}

void ScreenLayer::moveGlowUnder(QNSprite* glow, QNNode* chosen) {
    if (!glow) return;
    const Ref<QNSprite> keep(glow);  // its parent may hold the last reference
    // Removing without cleanup keeps the glow's actions, so its pulse goes on under the new
    // button.
    glow->removeFromParentAndCleanup(false);
    if (chosen) chosen->addChild(glow, -1);
}

QNSprite* ScreenLayer::addSkillBar(float x, float y, int z) {
    QNSprite* bar = QNSprite::spriteWithFile("Bar.png");
    if (!bar) return nullptr;
    // The bar is cut 80 x 12 here, while showSkillBar later cuts it 80 x 15 at the skill's offset.
    setTextureRectScaled(bar, 0, 0, 80, 12);
    bar->setPosition(ScreenMetrics::current().point(x, y));
    addChild(bar, z);
    return bar;
}
