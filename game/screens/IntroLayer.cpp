#include "game/screens/IntroLayer.h"

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/transitions/QNTransition.h"
#include "game/screens/MenuLayer.h"
#include "platform/display/DeviceProfile.h"

QNScene* IntroLayer::scene() {
    QNScene* scene = QNScene::node();
    IntroLayer* layer = IntroLayer::node();
    if (!scene || !layer) return nullptr;
    scene->addChild(layer);
    return scene;
}

IntroLayer* IntroLayer::node() {
    auto* layer = new IntroLayer();
    return autoreleasedIf(layer, layer->init());
}

const char* IntroLayer::pictureFile() {
    if (platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet) return "Default~ipad.png";
    return QNDirector::sharedDirector()->winSize().width == 568 ? "Default-568h@2x.png" : "Default.png";
}

void IntroLayer::decodePictureAhead() {
    QNDirector* director = QNDirector::sharedDirector();
    if (!director->runningScene() && director->openGLView())
        QNTextureCache::sharedTextureCache()->decodeAhead(pictureFile());
}

bool IntroLayer::init() {
    if (!QNLayer::init()) return false;
    const CGSize size = QNDirector::sharedDirector()->winSize();
    QNSprite* picture = QNSprite::spriteWithFile(pictureFile());
    if (picture) {
        // The phone launch images are portrait.
        if (platform::currentDeviceProfile().idiom != platform::DeviceIdiom::Tablet) picture->setRotation(-90);
        picture->setPosition(CGPointMake(size.width / 2, size.height / 2));
        addChild(picture);
    }
    return true;
}

void IntroLayer::onEnter() {
    QNLayer::onEnter();
    // The menu is made in the next frame's update, which comes before that frame's scene switch:
    // the fade starts in the same frame as when made here, and the first frame does not wait for
    // the menu's pictures.
    scheduleUpdate();
}

void IntroLayer::update(float) {
    unscheduleUpdate();
    if (QNScene* menu = MenuLayer::scene())
        QNDirector::sharedDirector()->replaceScene(QNTransitionFade::transitionWithDuration(0.05f, menu));
}
