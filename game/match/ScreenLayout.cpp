#include "game/match/ScreenLayout.h"

#include <cstdint>

#include "engine/actions/QNActionEase.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/base/QNDirector.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "platform/display/DeviceProfile.h"

namespace {
bool isTablet() { return platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet; }
}  // namespace

void setupSceneLayer(QNLayer* layer) {
    if (!layer) return;
    if (isTablet() && globalContentScale == 2.0f) {
        layer->setScale(2);
        layer->setPosition(CGPointMake(512, 384));
    }
    layer->setTouchEnabled(true);
}

QNMenuItemSprite* slidingMenuButton(int tag, NSObject* target, SEL_MenuHandler selector, const char* image, float x,
                                    float y, float delay, int side) {
    QNSprite* normal = QNSprite::spriteWithFile(image);
    QNSprite* selected = QNSprite::spriteWithFile(image);
    QNSprite* disabled = QNSprite::spriteWithFile(image);
    if (!normal || !selected || !disabled) return nullptr;
    selected->setColor(_qnColor3B{200, 200, 200});
    selected->setUserData(reinterpret_cast<void*>(static_cast<intptr_t>(tag)));
    disabled->setOpacity(90);
    QNMenuItemSprite* item = QNMenuItemSprite::itemWithNormalSprite(normal, selected, disabled, target, selector);
    if (!item) return nullptr;

    const bool tablet = isTablet();
    const bool doubled = tablet && globalContentScale == 1.0f;
    float width = item->contentSize().width;
    if (doubled) width /= 2;
    const QNDirector* director = QNDirector::sharedDirector();
    const int screenWidth = tablet ? 512 : int(director->winSize().width);
    const float half = float(screenWidth / 2);
    float x0 = x - width - half;
    float move = float(int(x + 1.5f * width));
    if (side == 2 || side == 3) {
        x0 += float((screenWidth - 480) / 4);
        move += float((screenWidth - 480) / 4);
    }
    if (side == 1 || side == 3) {
        x0 = -x0;
        move = -move;
    }
    const float f = doubled ? 2.0f : 1.0f;
    item->setPosition(CGPointMake(x0 * f, y * f));
    QNMoveBy* slide = QNMoveBy::actionWithDuration(delay + 0.7f, CGPointMake(move * f, 0));
    item->runAction(QNEaseElasticOut::actionWithAction(slide, 1.5f));
    return item;
}
