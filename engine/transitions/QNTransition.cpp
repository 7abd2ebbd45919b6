/*
 * Scene transitions. A transition holds the incoming scene and, as the outgoing one, the scene the
 * director was running when the transition was initialized. Each frame it draws both in the order
 * sceneOrder chose. Its onEnter starts actions on the scenes or on an overlay layer, and these end
 * with finishAction. finish resets both scenes' transforms and cameras and schedules setNewScene,
 * which gives the incoming scene to the director through replaceScene. onEnter turns touch
 * dispatch off and onExit turns it back on, and both pass the matching enter and exit callbacks on
 * to the two scenes.
 */
#include "engine/transitions/QNTransition.h"

#include "engine/layers/QNLayer.h"
#include "engine/gl/QNRenderTexture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/input/QNTouchDispatcher.h"
#include "engine/actions/QNActionCamera.h"
#include "engine/actions/QNActionEase.h"
#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionInterval.h"
#include "platform/foundation/Log.h"

namespace {

CGSize winSize() { return QNDirector::sharedDirector()->winSize(); }

void setTouchDispatch(bool on) {
    // Only acts when the director has a touch dispatcher.
    if (QNTouchDispatcher* dispatcher = QNDirector::sharedDirector()->touchDispatcher())
        dispatcher->setDispatchEvents(on);
}

QNFiniteTimeAction* sequence(std::initializer_list<QNFiniteTimeAction*> actions) {
    return QNSequence::actions(actions);
}

}  // namespace

// ---- base ----

bool QNTransitionScene::initWithDuration(float t, QNScene* scene) {
    // A null incoming scene fails before the base scene is initialized.
    if (!scene) return false;
    if (!QNScene::init()) return false;
    _duration = t;
    _inScene = scene;
    // nullptr when no scene is running; the transitions check for that with
    // handOverWithoutOutScene or their own test.
    _outScene = QNDirector::sharedDirector()->runningScene();
    // Called from init rather than a constructor, so subclass overrides such as the slide ones
    // take effect.
    sceneOrder();
    return true;
}

QNTransitionScene::~QNTransitionScene() = default;

void QNTransitionScene::sceneOrder() { _inSceneOnTop = true; }

void QNTransitionScene::draw() {
    QNScene::draw();
    // With the in scene on top, the out scene is visited first and the in scene is drawn over it.
    QNScene* first = _inSceneOnTop ? _outScene.get() : _inScene.get();
    QNScene* second = _inSceneOnTop ? _inScene.get() : _outScene.get();
    if (first) first->visit();
    if (second) second->visit();
}

QNFiniteTimeAction* QNTransitionScene::finishAction() {
    // Appended as the last step of each transition's action sequence.
    return QNCallFunc::actionWithTarget(static_cast<QNTransitionScene*>(this), &QNTransitionScene::finish);
}

void QNTransitionScene::finish() {
    // Puts a scene back to no offset, scale 1, no rotation and its restored camera, with the given
    // visibility.
    auto reset = [](QNScene* scene, bool visible) {
        if (!scene) return;
        scene->setVisible(visible);
        scene->setPosition(CGPointZero);
        scene->setScale(1);
        scene->setRotation(0);
        scene->camera()->restore();
    };
    reset(_inScene, true);
    reset(_outScene, false);
    // Deferred to the scheduler instead of replacing the scene from inside the action that called
    // finish.
    schedule(&QNTransitionScene::setNewScene, 0);
}

void QNTransitionScene::setNewScene(float) {
    // Unscheduled first, so the handover runs once.
    unschedule(&QNTransitionScene::setNewScene);
    QNDirector* director = QNDirector::sharedDirector();
    // Whether this transition replaced the scene it leaves or was pushed over it.
    _sendCleanupToScene = director->sendCleanupToScene();
    director->replaceScene(_inScene);
    if (_outScene) _outScene->setVisible(true);
}

bool QNTransitionScene::handOverWithoutOutScene() {
    if (_outScene) return false;
    // Made while no scene ran: nothing to animate away, the incoming scene takes over at once.
    finish();
    return true;
}

void QNTransitionScene::hideOutShowIn() {
    if (_inScene) _inScene->setVisible(true);
    if (_outScene) _outScene->setVisible(false);
}

void QNTransitionScene::onEnter() {
    QNScene::onEnter();
    setTouchDispatch(false);
    // The out scene gets onExitTransitionDidStart now and onExit when the transition exits. The in
    // scene gets onEnter now and onEnterTransitionDidFinish on exit.
    if (_outScene) _outScene->onExitTransitionDidStart();
    if (_inScene) _inScene->onEnter();
}

void QNTransitionScene::onExit() {
    QNScene::onExit();
    setTouchDispatch(true);
    if (_outScene) _outScene->onExit();
    if (_inScene) _inScene->onEnterTransitionDidFinish();
}

void QNTransitionScene::cleanup() {
    QNScene::cleanup();
    // The out scene is cleaned up only if the director asked for cleanup at the handover in
    // setNewScene.
    if (_sendCleanupToScene && _outScene) _outScene->cleanup();
}

void QNTransitionScene::endScenes() {
    // Running scenes receive their exit callbacks before cleanup; stopped ones are only cleaned
    // up.
    for (QNScene* scene : {_inScene.get(), _outScene.get()}) {
        if (!scene) continue;
        if (scene->isRunning()) {
            scene->onExitTransitionDidStart();
            scene->onExit();
        }
        scene->cleanup();
    }
}

bool QNTransitionSceneOriented::initWithDuration(float t, QNScene* scene, int orientation) {
    if (!QNTransitionScene::initWithDuration(t, scene)) return false;
    _orientation = orientation;
    return true;
}

// ---- zooms ----

void QNTransitionRotoZoom::onEnter() {
    QNTransitionScene::onEnter();
    // The rest of onEnter dereferences _outScene, so it returns as soon as the handover has been
    // done.
    if (handOverWithoutOutScene()) return;
    // Starts almost invisible; the reversed action grows it back.
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    _inScene->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _outScene->setAnchorPoint(CGPointMake(0.5f, 0.5f));

    // The out scene shrinks by a factor of 0.001 while turning two full circles over half the
    // duration, then waits for the other half. The in scene runs the reverse of this, then
    // finishAction.
    QNFiniteTimeAction* rotoZoom =
        sequence({QNSpawn::actionOne(QNScaleBy::actionWithDuration(_duration / 2, 0.001f),
                                     QNRotateBy::actionWithDuration(_duration / 2, 360 * 2)),
                  QNDelayTime::actionWithDuration(_duration / 2)});
    _outScene->runAction(rotoZoom);
    _inScene->runAction(sequence({rotoZoom->reverse(), finishAction()}));
}

void QNTransitionJumpZoom::onEnter() {
    QNTransitionScene::onEnter();
    if (handOverWithoutOutScene()) return;
    // The out scene shrinks to half over a quarter of the duration and jumps one screen to the
    // left. The in scene starts at half size one screen to the right, waits half the duration,
    // jumps into place and grows to full size, for a total of one duration.
    const CGSize s = winSize();
    _inScene->setScale(0.5f);
    _inScene->setPosition(CGPointMake(s.width, 0));
    _inScene->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _outScene->setAnchorPoint(CGPointMake(0.5f, 0.5f));

    // A fresh action on each call, so each scene runs its own: a quarter of the duration, two
    // jumps a quarter of the screen width high.
    auto jump = [&] { return QNJumpBy::actionWithDuration(_duration / 4, CGPointMake(-s.width, 0), s.width / 4, 2); };
    _outScene->runAction(sequence({QNScaleTo::actionWithDuration(_duration / 4, 0.5f), jump()}));
    _inScene->runAction(sequence({QNDelayTime::actionWithDuration(_duration / 2), jump(),
                                  QNScaleTo::actionWithDuration(_duration / 4, 1.0f), finishAction()}));
}

// ---- move in ----

void QNTransitionMoveInL::onEnter() {
    // Only _inScene is touched, so this works with no out scene. The default order draws the in
    // scene on top.
    QNTransitionScene::onEnter();
    initScenes();
    _inScene->runAction(sequence({easeActionWithAction(action()), finishAction()}));
}

// Moves to the origin from wherever initScenes placed the scene, so one action serves every side.
QNActionInterval* QNTransitionMoveInL::action() { return QNMoveTo::actionWithDuration(_duration, CGPointZero); }

QNActionInterval* QNTransitionMoveInL::easeActionWithAction(QNActionInterval* action) {
    return QNEaseOut::actionWithAction(action, 2.0f);
}

void QNTransitionMoveInL::initScenes() { _inScene->setPosition(CGPointMake(-winSize().width, 0)); }
void QNTransitionMoveInR::initScenes() { _inScene->setPosition(CGPointMake(winSize().width, 0)); }
void QNTransitionMoveInT::initScenes() { _inScene->setPosition(CGPointMake(0, winSize().height)); }
void QNTransitionMoveInB::initScenes() { _inScene->setPosition(CGPointMake(0, -winSize().height)); }

// ---- slide in ----

namespace {
// Keeps a hairline of overlap so no gap shows between the two scenes.
constexpr float kSlideAdjust = 0.5f;
}

// L and T slides draw the in scene under the out scene; R and B draw it on top.
void QNTransitionSlideInL::sceneOrder() { _inSceneOnTop = false; }
void QNTransitionSlideInR::sceneOrder() { _inSceneOnTop = true; }
void QNTransitionSlideInT::sceneOrder() { _inSceneOnTop = false; }
void QNTransitionSlideInB::sceneOrder() { _inSceneOnTop = true; }

void QNTransitionSlideInL::onEnter() {
    QNTransitionScene::onEnter();
    if (handOverWithoutOutScene()) return;
    initScenes();
    // Two separate instances, because each scene must run its own action.
    QNActionInterval* in = action();
    QNActionInterval* out = action();
    _inScene->runAction(easeActionWithAction(in));
    // Both scenes move by the same offset over the same duration; only the out scene's sequence
    // ends with finishAction.
    _outScene->runAction(sequence({easeActionWithAction(out), finishAction()}));
}

QNActionInterval* QNTransitionSlideInL::easeActionWithAction(QNActionInterval* action) {
    return QNEaseOut::actionWithAction(action, 2.0f);
}

// With a width of 480 the in scene starts at -479.5, and moving by +479.5 brings it to 0.
void QNTransitionSlideInL::initScenes() { _inScene->setPosition(CGPointMake(-(winSize().width - kSlideAdjust), 0)); }
void QNTransitionSlideInR::initScenes() { _inScene->setPosition(CGPointMake(winSize().width - kSlideAdjust, 0)); }
void QNTransitionSlideInT::initScenes() { _inScene->setPosition(CGPointMake(0, winSize().height - kSlideAdjust)); }
void QNTransitionSlideInB::initScenes() { _inScene->setPosition(CGPointMake(0, -(winSize().height - kSlideAdjust))); }

QNActionInterval* QNTransitionSlideInL::action() {
    return QNMoveBy::actionWithDuration(_duration, CGPointMake(winSize().width - kSlideAdjust, 0));
}
QNActionInterval* QNTransitionSlideInR::action() {
    return QNMoveBy::actionWithDuration(_duration, CGPointMake(-(winSize().width - kSlideAdjust), 0));
}
QNActionInterval* QNTransitionSlideInT::action() {
    return QNMoveBy::actionWithDuration(_duration, CGPointMake(0, -(winSize().height - kSlideAdjust)));
}
QNActionInterval* QNTransitionSlideInB::action() {
    return QNMoveBy::actionWithDuration(_duration, CGPointMake(0, winSize().height - kSlideAdjust));
}

// ---- shrink and grow ----

void QNTransitionShrinkGrow::onEnter() {
    QNTransitionScene::onEnter();
    if (handOverWithoutOutScene()) return;
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    // The in scene grows about a point two thirds across, while the out scene shrinks to 0.01
    // about a point one third across.
    _inScene->setAnchorPoint(CGPointMake(2 / 3.0f, 0.5f));
    _outScene->setAnchorPoint(CGPointMake(1 / 3.0f, 0.5f));
    _inScene->runAction(easeActionWithAction(QNScaleTo::actionWithDuration(_duration, 1.0f)));
    _outScene->runAction(
        sequence({easeActionWithAction(QNScaleTo::actionWithDuration(_duration, 0.01f)), finishAction()}));
}

QNActionInterval* QNTransitionShrinkGrow::easeActionWithAction(QNActionInterval* action) {
    return QNEaseOut::actionWithAction(action, 2.0f);
}

// ---- flips ----

namespace {

struct FlipAngles {
    // Starting z angle and z turn for each scene, plus each scene's x angle.
    float inAngleZ, inDeltaZ, outAngleZ, outDeltaZ, inAngleX, outAngleX;
};

// `turnOrientation` is the orientation value that starts in at z angle 270.
FlipAngles flipAngles(int orientation, int turnOrientation, float inAngleX, float outAngleX) {
    // On the matching orientation the in scene turns from 270 to 360 and the out scene from 0 to
    // 90. Otherwise the in scene turns from 90 to 0 and the out scene from 0 to -90.
    if (orientation == turnOrientation) return FlipAngles{270, 90, 0, 90, inAngleX, outAngleX};
    return FlipAngles{90, -90, 0, -90, inAngleX, outAngleX};
}

void runFlip(QNTransitionScene* transition, QNScene* in, QNScene* out, float d, const FlipAngles& a, bool zoom,
             QNFiniteTimeAction* finish) {
    // With no out scene the in scene only runs finish, without any flip.
    if (!out) {
        in->runAction(finish);
        return;
    }
    // Each orbit takes half the duration.
    QNFiniteTimeAction* inOrbit = QNOrbitCamera::actionWithDuration(d / 2, 1, 0, a.inAngleZ, a.inDeltaZ, a.inAngleX, 0);
    QNFiniteTimeAction* outOrbit =
        QNOrbitCamera::actionWithDuration(d / 2, 1, 0, a.outAngleZ, a.outDeltaZ, a.outAngleX, 0);
    (void)transition;
    // The out scene turns during the first half and is then hidden. The in scene stays hidden,
    // waits the first half, shows, turns, then finishes.
    in->setVisible(false);
    if (!zoom) {
        in->runAction(sequence({QNDelayTime::actionWithDuration(d / 2), QNShow::action(), inOrbit, finish}));
        out->runAction(sequence({outOrbit, QNHide::action(), QNDelayTime::actionWithDuration(d / 2)}));
        return;
    }
    // The zoom variant also shrinks the out scene to half while it turns and grows the in scene
    // from half while it turns.
    in->setScale(0.5f);
    in->runAction(sequence({QNDelayTime::actionWithDuration(d / 2),
                            QNSpawn::actions({inOrbit, QNScaleTo::actionWithDuration(d / 2, 1.0f), QNShow::action()}),
                            finish}));
    out->runAction(sequence({QNSpawn::actions({outOrbit, QNScaleTo::actionWithDuration(d / 2, 0.5f)}),
                             QNHide::action(), QNDelayTime::actionWithDuration(d / 2)}));
}

}  // namespace

void QNTransitionFlipX::onEnter() {
    QNTransitionSceneOriented::onEnter();
    // The turn orientation and x angles chosen in each flip's call select its axis.
    runFlip(this, _inScene, _outScene, _duration, flipAngles(_orientation, 1, 0, 0), false, finishAction());
}

void QNTransitionFlipY::onEnter() {
    QNTransitionSceneOriented::onEnter();
    runFlip(this, _inScene, _outScene, _duration, flipAngles(_orientation, 0, 90, 90), false, finishAction());
}

void QNTransitionFlipAngular::onEnter() {
    QNTransitionSceneOriented::onEnter();
    runFlip(this, _inScene, _outScene, _duration, flipAngles(_orientation, 1, -45, 45), false, finishAction());
}

void QNTransitionZoomFlipX::onEnter() {
    QNTransitionSceneOriented::onEnter();
    runFlip(this, _inScene, _outScene, _duration, flipAngles(_orientation, 1, 0, 0), true, finishAction());
}

void QNTransitionZoomFlipY::onEnter() {
    QNTransitionSceneOriented::onEnter();
    runFlip(this, _inScene, _outScene, _duration, flipAngles(_orientation, 0, 90, 90), true, finishAction());
}

void QNTransitionZoomFlipAngular::onEnter() {
    QNTransitionSceneOriented::onEnter();
    runFlip(this, _inScene, _outScene, _duration, flipAngles(_orientation, 0, -45, 45), true, finishAction());
}

// ---- fade through a colour ----

QNTransitionFade* QNTransitionFade::transitionWithDuration(float t, QNScene* scene, _qnColor3B color) {
    auto* transition = new QNTransitionFade();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene, color));
}

bool QNTransitionFade::initWithDuration(float t, QNScene* scene) {
    // Black by default.
    return initWithDuration(t, scene, _qnColor3B{0, 0, 0});
}

bool QNTransitionFade::initWithDuration(float t, QNScene* scene, _qnColor3B color) {
    if (!QNTransitionScene::initWithDuration(t, scene)) return false;
    // Alpha 0, so the overlay starts clear and QNFadeIn brings it up.
    _color = _qnColor4B{color.r, color.g, color.b, 0};
    return true;
}

void QNTransitionFade::onEnter() {
    QNTransitionScene::onEnter();
    QNLayerColor* layer = QNLayerColor::layerWithColor(_color);
    if (_inScene) _inScene->setVisible(false);
    // The overlay sits at z 2, above both scenes.
    addChild(layer, 2, kSceneFade);
    QNNode* fade = getChildByTag(kSceneFade);
    if (!fade) return;
    // The overlay fades in over the first half and the scenes swap visibility while it covers
    // them. It then fades out over the second half, and the transition finishes.
    fade->runAction(sequence({QNFadeIn::actionWithDuration(_duration / 2),
                              QNCallFunc::actionWithTarget(static_cast<QNTransitionScene*>(this),
                                                           &QNTransitionScene::hideOutShowIn),
                              QNFadeOut::actionWithDuration(_duration / 2), finishAction()}));
}

void QNTransitionFade::onExit() {
    QNTransitionScene::onExit();
    // Removes the overlay with cleanup.
    removeChildByTag(kSceneFade, true);
}

// ---- cross-fade ----

void QNTransitionCrossFade::onEnter() {
    QNTransitionScene::onEnter();
    const CGSize size = winSize();
    QNLayerColor* layer = QNLayerColor::layerWithColor(_qnColor4B{0, 0, 0, 0});
    QNRenderTexture* inTexture = QNRenderTexture::renderTextureWithWidth(int(size.width), int(size.height));
    QNRenderTexture* outTexture = QNRenderTexture::renderTextureWithWidth(int(size.width), int(size.height));
    // Without both render textures the scenes switch after the duration with no fade.
    if (!inTexture || !outTexture) {
        // No offscreen pictures: still hand over after the duration.
        QNLog("quarnel: QNTransitionCrossFade: no render texture, switching without the fade");
        addChild(layer, 2, kSceneFade);
        layer->runAction(sequence({QNDelayTime::actionWithDuration(_duration),
                                   QNCallFunc::actionWithTarget(static_cast<QNTransitionScene*>(this),
                                                                &QNTransitionScene::hideOutShowIn),
                                   finishAction()}));
        return;
    }
    const CGPoint centre = CGPointMake(size.width / 2, size.height / 2);
    // Centres a texture on the window and renders the scene into it.
    auto record = [&](QNRenderTexture* texture, QNScene* scene) {
        texture->sprite()->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        texture->setPosition(centre);
        texture->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        texture->begin();
        if (scene) scene->visit();
        texture->end();
    };
    record(inTexture, _inScene);
    record(outTexture, _outScene);

    // The out picture uses normal alpha blending and is added after the in picture, so it is drawn
    // over it. As it fades from 255 to 0 over the duration, the additively blended in picture
    // shows through.
    inTexture->sprite()->setBlendFunc(_qnBlendFunc{GL_ONE, GL_ONE});
    outTexture->sprite()->setBlendFunc(_qnBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    layer->addChild(inTexture);
    layer->addChild(outTexture);
    inTexture->sprite()->setOpacity(255);
    outTexture->sprite()->setOpacity(255);

    outTexture->sprite()->runAction(sequence({QNFadeTo::actionWithDuration(_duration, 0),
                                              QNCallFunc::actionWithTarget(static_cast<QNTransitionScene*>(this),
                                                                           &QNTransitionScene::hideOutShowIn),
                                              finishAction()}));
    addChild(layer, 2, kSceneFade);
}

void QNTransitionCrossFade::onExit() {
    // The overlay is removed before the base onExit runs.
    removeChildByTag(kSceneFade, true);
    QNTransitionScene::onExit();
}
