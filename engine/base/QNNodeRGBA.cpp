/*
 * Creates a plain node with colour, starting opaque white without cascading.
 */
#include "engine/base/QNNodeRGBA.h"

QNNodeRGBA* QNNodeRGBA::node() {
    auto* n = new QNNodeRGBA();
    return autoreleasedIf(n, n->init());
}

bool QNNodeRGBA::init() {
    if (!QNNode::init()) return false;
    resetColour();
    return true;
}
