/*
 * Stores eye, center and up vectors and turns them into a look-at matrix that locate multiplies
 * onto the current matrix. Each setter marks the cached matrix dirty, and locate rebuilds it only
 * then, so several changes between two locate calls cost one rebuild.
 */
#include "engine/base/QNCamera.h"

#include <cfloat>
#include <cstdio>

#include "engine/support/matrixStack.h"

float QNCamera::getZEye() { return FLT_EPSILON; }

bool QNCamera::init() {
    restore();
    return true;
}

void QNCamera::restore() {
    _eyeX = _eyeY = 0;
    // The eye sits FLT_EPSILON along z from the center at the origin, so the two never coincide.
    _eyeZ = getZEye();
    _centerX = _centerY = _centerZ = 0;
    _upX = 0;
    _upY = 1;
    _upZ = 0;
    matrixIdentity(&_lookupMatrix);
    // Left clean with an identity matrix, so locate multiplies by identity until a setter is
    // called.
    _dirty = false;
}

std::string QNCamera::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s = %p | center = (%.2f,%.2f,%.2f)>", className().c_str(),
                  static_cast<const void*>(this), _centerX, _centerY, _centerZ);
    return buf;
}

void QNCamera::setEyeX(float x, float y, float z) {
    _eyeX = x;
    _eyeY = y;
    _eyeZ = z;
    _dirty = true;
}

void QNCamera::setCenterX(float x, float y, float z) {
    _centerX = x;
    _centerY = y;
    _centerZ = z;
    _dirty = true;
}

void QNCamera::setUpX(float x, float y, float z) {
    _upX = x;
    _upY = y;
    _upZ = z;
    _dirty = true;
}

void QNCamera::eyeX(float* x, float* y, float* z) const {
    *x = _eyeX;
    *y = _eyeY;
    *z = _eyeZ;
}

void QNCamera::centerX(float* x, float* y, float* z) const {
    *x = _centerX;
    *y = _centerY;
    *z = _centerZ;
}

void QNCamera::upX(float* x, float* y, float* z) const {
    *x = _upX;
    *y = _upY;
    *z = _upZ;
}

void QNCamera::locate() {
    if (_dirty) {
        mxVec3 eye{_eyeX, _eyeY, _eyeZ}, center{_centerX, _centerY, _centerZ}, up{_upX, _upY, _upZ};
        matrixLookAtEye(&_lookupMatrix, &eye, &center, &up);
        _dirty = false;
    }
    multiplyCurrentMatrix(&_lookupMatrix);
}
