/*
 * Maps property names to setter functions and interpolates one float between two values over an
 * interval action's duration. The name is resolved to a setter when the action starts, and each
 * update writes the interpolated value through it. Names missing from the table leave the setter
 * empty, and updates then do nothing.
 */
#include "engine/actions/QNActionTween.h"

#include <map>

#include "engine/base/QNNode.h"
#include "engine/base/QNNodeRGBA.h"
#include "engine/actions/QNActionInterval.h"
#include "platform/foundation/Log.h"

namespace {
template <void (QNNode::*Set)(float)>
void nodeSetter(NSObject* target, float value) {
    // A target that is not a QNNode is skipped without a message.
    if (auto* n = dynamic_cast<QNNode*>(target)) (n->*Set)(value);
}

void opacitySetter(NSObject* target, float value) {
    if (auto* c = dynamic_cast<QNRGBAProtocol*>(target)) c->setOpacity(qnColorByte(value));
}

const std::map<std::string, void (*)(NSObject*, float)>& setters() {
    // Built once, on the first call, and shared by every tween.
    static const std::map<std::string, void (*)(NSObject*, float)> table = {
        {"rotation", &nodeSetter<&QNNode::setRotation>},
        {"rotationX", &nodeSetter<&QNNode::setRotationX>},
        {"rotationY", &nodeSetter<&QNNode::setRotationY>},
        {"scale", &nodeSetter<&QNNode::setScale>},
        {"scaleX", &nodeSetter<&QNNode::setScaleX>},
        {"scaleY", &nodeSetter<&QNNode::setScaleY>},
        {"skewX", &nodeSetter<&QNNode::setSkewX>},
        {"skewY", &nodeSetter<&QNNode::setSkewY>},
        {"vertexZ", &nodeSetter<&QNNode::setVertexZ>},
        {"opacity", &opacitySetter},
    };
    return table;
}
}  // namespace

QNActionTween::Setter QNActionTween::setterForKey(const std::string& key) {
    auto it = setters().find(key);
    if (it == setters().end()) return {};
    return it->second;
}

QNActionTween* QNActionTween::actionWithDuration(float aDuration, const std::string& key, float from, float to) {
    auto* a = new QNActionTween();
    return autoreleasedIf(a, a->initWithDuration(aDuration, key, from, to));
}

bool QNActionTween::initWithDuration(float aDuration, const std::string& key, float from, float to) {
    if (!QNActionInterval::initWithDuration(aDuration)) return false;
    _key = key;
    _from = from;
    _to = to;
    return true;
}

QNActionTween* QNActionTween::copy() const {
    auto* a = new QNActionTween();
    a->initWithDuration(_duration, _key, _from, _to);
    return a;
}

void QNActionTween::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // Delta and setter are fixed at start from the stored key and values.
    _delta = _to - _from;
    _setter = setterForKey(_key);
    if (!_setter) QNLog("quarnel: QNActionTween: no property \"%s\" to tween on %s", _key.c_str(),
                        target ? target->className().c_str() : "(null)");
}

void QNActionTween::update(float t) {
    // Written as to minus the remaining share, so t = 1 gives exactly to; for 10 to 30 the delta
    // is 20, and t = 0.25 gives 30 - 20 * 0.75 = 15.
    if (_setter && _target) _setter(_target, _to - _delta * (1 - t));
}

QNActionTween* QNActionTween::reverse() const { return actionWithDuration(_duration, _key, _to, _from); }
