#pragma once
// A node's optional camera: eye, centre and up vectors whose look-at matrix the node applies
// after its own transform. The matrix is rebuilt only after a setter changed something.
#include <string>

#include "engine/support/mxMat4.h"
#include "platform/foundation/NSObject.h"

class QNCamera : public NSObject {
public:
    // The single-precision epsilon: an untouched camera looks down z from just in front.
    static float getZEye();

    QNCamera() = default;
    bool init();
    void restore();
    std::string description() const override;

    void setEyeX(float x, float y, float z);
    void setCenterX(float x, float y, float z);
    void setUpX(float x, float y, float z);
    void eyeX(float* x, float* y, float* z) const;
    void centerX(float* x, float* y, float* z) const;
    void upX(float* x, float* y, float* z) const;
    bool dirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

    // Multiplies the current matrix by the look-at matrix.
    void locate();

private:
    float _eyeX = 0, _eyeY = 0, _eyeZ = 0;
    float _centerX = 0, _centerY = 0, _centerZ = 0;
    float _upX = 0, _upY = 0, _upZ = 0;
    bool _dirty = false;
    mxMat4 _lookupMatrix{};
};
