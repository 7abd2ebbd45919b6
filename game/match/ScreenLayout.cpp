/*
 * Answers the layout's device questions and builds sliding menu buttons. Each button's tag rides
 * on its selected sprite's user data, so slidingMenuButtonTag can read it back from the sender a
 * menu callback receives.
 */
#include "game/match/ScreenLayout.h"

#include <cstdint>

#include "engine/actions/QNActionEase.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/base/QNDirector.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "game/match/SpriteFromBatch.h"
#include "platform/display/DeviceProfile.h"

bool layoutTablet() { return platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet; }

// The content scale must be exactly 2; layoutDoubled covers the tablet at exactly 1.
bool layoutRetinaTablet() { return layoutTablet() && globalContentScale == 2.0f; }

float layoutValue(float v) { return layoutDoubled() ? 2 * v : v; }

void setupSceneLayer(QNLayer* layer) {
    if (!layer) return;
    if (layoutRetinaTablet()) {
        layer->setScale(2);
        layer->setPosition(CGPointMake(512, 384));
    }
    layer->setTouchEnabled(true);
}

QNMenuItemSprite* slidingMenuButton(int tag, NSObject* target, SEL_MenuHandler selector, const std::string& image,
                                    int x, int y, float delay, int side) {
    QNSprite* normal = QNSprite::spriteWithFile(image);
    QNSprite* selected = QNSprite::spriteWithFile(image);
    QNSprite* disabled = QNSprite::spriteWithFile(image);
    // If any of the three sprites of the image cannot be made, no item is built at all.
    if (!normal || !selected || !disabled) return nullptr;
    selected->setColor(_qnColor3B{200, 200, 200});
    // The tag is stored as a pointer-sized integer in the user data of the selected sprite;
    // slidingMenuButtonTag casts it back.
    selected->setUserData(reinterpret_cast<void*>(static_cast<intptr_t>(tag)));
    disabled->setOpacity(90);
    QNMenuItemSprite* item = QNMenuItemSprite::itemWithNormalSprite(normal, selected, disabled, target, selector);
    if (!item) return nullptr;

    const bool tablet = layoutTablet();
    const float winWidth = QNDirector::sharedDirector()->winSize().width;
    int w = int(item->contentSize().width);
    // On a doubled tablet the item's width is halved into layout units like x and y, because
    // layoutValue doubles the results again.
    if (layoutDoubled()) w /= 2;
    const int half = tablet ? 256 : int(winWidth) / 2;
    // The end point is s + m = 2x + w/2 - half. On a 480 point phone with w = 100 and x = 0: s =
    // -340, m = 150, and the item ends at -190, 50 inside the left edge at -240.
    int s = x - w - half;
    int m = int(float(x) + 1.5f * float(w));
    if (side == 2 || side == 3) {
        // Wider phones leave a margin at the edge (a window of no width gives -120).
        const int e = tablet ? 8 : int((winWidth - 480) / 4);
        s += e;
        m += e;
    }
    // Negating both the start and the move mirrors the button, so it slides in from the right
    // edge.
    if (side == 1 || side == 3) {
        s = -s;
        m = -m;
    }
    item->setPosition(CGPointMake(layoutValue(float(s)), layoutValue(float(y))));
    // The delay only lengthens the slide, which starts at once; the elastic ease with period 1.5
    // gives the overshoot.
    QNMoveBy* slide = QNMoveBy::actionWithDuration(delay + 0.7f, CGPointMake(layoutValue(float(m)), 0));
    item->runAction(QNEaseElasticOut::actionWithAction(slide, 1.5f));
    return item;
}

int slidingMenuButtonTag(NSObject* sender) {
    // A sender that is not a QNMenuItemSprite, or one without a selected image, yields tag 0.
    auto* item = dynamic_cast<QNMenuItemSprite*>(sender);
    QNNode* selected = item ? item->selectedImage() : nullptr;
    return selected ? static_cast<int>(reinterpret_cast<intptr_t>(selected->userData())) : 0;
}
