/*
 * Camera actions for nodes: QNActionCamera records the target node's camera centre, eye and up
 * vector when it starts, and QNOrbitCamera moves only the eye over a sphere around that recorded
 * centre. Angle deltas become radians at init and starting angles at start, so startWithTarget
 * must run before update. Radius and both angles grow linearly in t, with the radius scaled by
 * QNCamera::getZEye(). sphericalRadius reads the current eye back into that radius-and-angle form.
 */
#include "engine/actions/QNActionCamera.h"

#include <cfloat>
#include <cmath>

#include "engine/base/QNCamera.h"
#include "engine/base/QNNode.h"
#include "engine/actions/QNActionInterval.h"

namespace {
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kPi = 3.1415927f;

// Targets that are not a QNNode, and nodes without a camera, give nullptr, which each caller here
// turns into doing nothing.
QNCamera* cameraOf(NSObject* target) {
    auto* node = dynamic_cast<QNNode*>(target);
    return node ? node->camera() : nullptr;
}
}  // namespace

void QNActionCamera::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    QNCamera* camera = cameraOf(target);
    if (!camera) return;
    camera->centerX(&_centerXOrig, &_centerYOrig, &_centerZOrig);
    camera->eyeX(&_eyeXOrig, &_eyeYOrig, &_eyeZOrig);
    camera->upX(&_upXOrig, &_upYOrig, &_upZOrig);
}

QNActionInterval* QNActionCamera::reverse() const {
    // The wrapper keeps its own copy, so this action stays free to run elsewhere.
    return QNReverseTime::actionWithAction(autoreleased(copy()));
}

QNOrbitCamera* QNOrbitCamera::actionWithDuration(float t, float radius, float deltaRadius, float angleZ,
                                                 float deltaAngleZ, float angleX, float deltaAngleX) {
    auto* a = new QNOrbitCamera();
    return autoreleasedIf(a, a->initWithDuration(t, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX));
}

bool QNOrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                     float angleX, float deltaAngleX) {
    if (!QNActionInterval::initWithDuration(t)) return false;
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    _radDeltaZ = deltaAngleZ * kRadiansPerDegree;
    _radDeltaX = deltaAngleX * kRadiansPerDegree;
    return true;
}

QNOrbitCamera* QNOrbitCamera::copy() const {
    auto* a = new QNOrbitCamera();
    a->initWithDuration(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
    return a;
}

void QNOrbitCamera::startWithTarget(NSObject* target) {
    QNActionCamera::startWithTarget(target);
    _radZ = _angleZ * kRadiansPerDegree;
    _radX = _angleX * kRadiansPerDegree;
}

void QNOrbitCamera::update(float t) {
    QNCamera* camera = cameraOf(_target);
    if (!camera) return;
    // Example: radius 1, deltaRadius 0, angleZ 0, deltaAngleZ 180 and angleX 0 at t 0.5 give za =
    // pi/2 and xa = 0, so the eye sits at the centre plus (r, 0, about 0).
    const float r = (_radius + _deltaRadius * t) * QNCamera::getZEye();
    const float za = _radZ + _radDeltaZ * t;
    const float xa = _radX + _radDeltaX * t;
    const float i = std::sin(za) * std::cos(xa) * r + _centerXOrig;
    const float j = std::sin(za) * std::sin(xa) * r + _centerYOrig;
    const float k = std::cos(za) * r + _centerZOrig;
    camera->setEyeX(i, j, k);
}

void QNOrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth) const {
    QNCamera* camera = cameraOf(_target);
    if (!camera) return;
    float ex, ey, ez, cx, cy, cz;
    camera->eyeX(&ex, &ey, &ez);
    camera->centerX(&cx, &cy, &cz);
    const float x = ex - cx, y = ey - cy, z = ez - cz;
    float r = std::sqrt(x * x + y * y + z * z);
    float s = std::sqrt(x * x + y * y);
    // An eye on the z axis (s 0) or at the centre (r 0) would divide by zero below; with epsilon,
    // eye (0, 0, 10) over centre 0 gives zenith 0 and azimuth 0.
    if (s == 0) s = FLT_EPSILON;
    if (r == 0) r = FLT_EPSILON;
    if (zenith) *zenith = std::acos(z / r);
    // asin covers only -pi/2..pi/2, so a negative x is mirrored: x -1, y 0 gives pi.
    if (azimuth) *azimuth = x < 0 ? kPi - std::asin(y / s) : std::asin(y / s);
    if (newRadius) *newRadius = r / QNCamera::getZEye();
}
