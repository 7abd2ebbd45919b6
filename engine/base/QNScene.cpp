/*
 * Creates a scene through the create-then-init pattern, and at init takes its content size from
 * the director's window size.
 */
#include "engine/base/QNScene.h"

#include "engine/base/QNDirector.h"

QNScene* QNScene::node() {
    auto* s = new QNScene();
    return autoreleasedIf(s, s->init());
}

bool QNScene::init() {
    if (!QNNode::init()) return false;
    _ignoreAnchorPointForPosition = true;
    _anchorPoint = {0.5f, 0.5f};
    setContentSize(QNDirector::sharedDirector()->winSize());
    return true;
}
