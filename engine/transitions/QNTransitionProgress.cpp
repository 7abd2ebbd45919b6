/*
 * Runs the progress wipes. onEnter first asks setupTransition which scene to snapshot and which
 * percentages to use. It draws that scene once into a window-sized render texture and asks the
 * subclass for a progress timer over the texture's sprite. The timer, tagged kQNSceneRadial at z
 * 2, runs from _from to _to over the duration and then calls finish; onExit removes it.
 */
#include "engine/transitions/QNTransitionProgress.h"

#include "engine/gl/QNRenderTexture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/transitions/QNActionProgressTimer.h"
#include "engine/transitions/QNProgressTimer.h"
#include "platform/foundation/Log.h"

void QNTransitionProgress::onEnter() {
    QNTransitionScene::onEnter();
    setupTransition();

    const CGSize size = QNDirector::sharedDirector()->winSize();
    QNRenderTexture* texture = QNRenderTexture::renderTextureWithWidth(int(size.width), int(size.height));
    QNProgressTimer* node = nullptr;
    if (texture) {
        texture->sprite()->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        texture->setPosition(CGPointMake(size.width / 2, size.height / 2));
        texture->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        // The texture is cleared to opaque black before the scene draws into it, so any area the
        // scene leaves undrawn is black in the snapshot.
        texture->clear(0, 0, 0, 1);
        texture->begin();
        if (_sceneToBeModified) _sceneToBeModified->visit();
        texture->end();
        node = progressTimerNodeWithRenderTexture(texture);
    }
    // When the snapshot stands in for the outgoing scene, the real scenes are swapped at once and
    // only the snapshot shows out. InOut snaps the incoming scene instead, which leaves out
    // visible under the growing snapshot.
    if (_sceneToBeModified == _outScene.get()) hideOutShowIn();
    if (!node) {
        // Nothing to wipe with: hand over after the duration all the same.
        QNLog("quarnel: QNTransitionProgress: no progress timer, switching without the wipe");
        // Reached when the texture could not be made, or when the class returns no timer, as the
        // base class does.
        runAction(QNSequence::actions({QNDelayTime::actionWithDuration(_duration), finishAction()}));
        return;
    }
    node->runAction(QNSequence::actions({QNProgressFromTo::actionWithDuration(_duration, _from, _to), finishAction()}));
    addChild(node, 2, kQNSceneRadial);
}

void QNTransitionProgress::onExit() {
    // The timer is removed with cleanup before the base exit, so it does not outlive the
    // transition.
    removeChildByTag(kQNSceneRadial, true);
    QNTransitionScene::onExit();
}

void QNTransitionProgress::sceneOrder() { _inSceneOnTop = false; }

void QNTransitionProgress::setupTransition() {
    _sceneToBeModified = _outScene;
    _from = 100;
    _to = 0;
}

QNProgressTimer* QNTransitionProgress::progressTimerNodeWithRenderTexture(QNRenderTexture*) { return nullptr; }

namespace {

// The snapshot through a timer at the window's centre; the texture is stored upside down.
QNProgressTimer* timerOver(QNRenderTexture* texture, QNProgressTimerType type, bool reverse, CGPoint midpoint,
                           CGPoint rate, float percentage) {
    QNProgressTimer* node = QNProgressTimer::progressWithSprite(texture->sprite());
    if (!node) return nullptr;
    node->sprite()->setFlipY(true);
    node->setType(type);
    node->setReverseDirection(reverse);
    node->setMidpoint(midpoint);
    node->setBarChangeRate(rate);
    // The timer starts at the percentage its action begins from, so the first frame already
    // matches: 100 for the wipes of out, 0 for InOut.
    node->setPercentage(percentage);
    const CGSize size = QNDirector::sharedDirector()->winSize();
    node->setPosition(CGPointMake(size.width / 2, size.height / 2));
    node->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    return node;
}

const CGPoint kCentre{0.5f, 0.5f};
const CGPoint kBoth{1, 1};

}  // namespace

QNProgressTimer* QNTransitionProgressRadialCCW::progressTimerNodeWithRenderTexture(QNRenderTexture* texture) {
    return timerOver(texture, kQNProgressTimerTypeRadial, false, kCentre, kBoth, 100);
}

QNProgressTimer* QNTransitionProgressRadialCW::progressTimerNodeWithRenderTexture(QNRenderTexture* texture) {
    // Same radial pie as CCW but reversed, so going from 100 to 0 it turns the other way.
    return timerOver(texture, kQNProgressTimerTypeRadial, true, kCentre, kBoth, 100);
}

QNProgressTimer* QNTransitionProgressHorizontal::progressTimerNodeWithRenderTexture(QNRenderTexture* texture) {
    // Only the width changes here (rate 1,0); the vertical wipe below changes only the height
    // (rate 0,1).
    return timerOver(texture, kQNProgressTimerTypeBar, false, CGPointMake(1, 0), CGPointMake(1, 0), 100);
}

QNProgressTimer* QNTransitionProgressVertical::progressTimerNodeWithRenderTexture(QNRenderTexture* texture) {
    return timerOver(texture, kQNProgressTimerTypeBar, false, CGPointMake(0, 0), CGPointMake(0, 1), 100);
}

QNProgressTimer* QNTransitionProgressInOut::progressTimerNodeWithRenderTexture(QNRenderTexture* texture) {
    // Starts at 0 to match setupTransition's _from, so nothing of the incoming snapshot shows
    // before the action runs.
    return timerOver(texture, kQNProgressTimerTypeBar, false, kCentre, kBoth, 0);
}

void QNTransitionProgressInOut::sceneOrder() { _inSceneOnTop = false; }

void QNTransitionProgressInOut::setupTransition() {
    _sceneToBeModified = _inScene;
    _from = 0;
    _to = 100;
}

QNProgressTimer* QNTransitionProgressOutIn::progressTimerNodeWithRenderTexture(QNRenderTexture* texture) {
    // Shrinks from the centre in both directions, from 100 to 0, using the base setup's snapshot
    // of out.
    return timerOver(texture, kQNProgressTimerTypeBar, false, kCentre, kBoth, 100);
}
