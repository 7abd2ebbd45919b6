#pragma once
// Actions on a node's camera (made on first use): the orbit swings the eye around the centre on a
// sphere; the flip transitions turn scenes with it.
#include "engine/actions/QNAction.h"

class QNActionCamera : public QNActionInterval {
public:
    // Reads the camera's centre, eye and up vector.
    void startWithTarget(NSObject* target) override;
    // A time-reversed wrapper of this action.
    QNActionInterval* reverse() const override;

protected:
    float _centerXOrig = 0, _centerYOrig = 0, _centerZOrig = 0;
    float _eyeXOrig = 0, _eyeYOrig = 0, _eyeZOrig = 0;
    float _upXOrig = 0, _upYOrig = 0, _upZOrig = 0;
};

class QNOrbitCamera : public QNActionCamera {
public:
    // Radius in units of the camera's default eye distance; angles in degrees, angleZ from the
    // camera's z axis, angleX around it.
    static QNOrbitCamera* actionWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                             float angleX, float deltaAngleX);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);
    QNOrbitCamera* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    // The target camera's eye relative to its centre, in spherical form.
    void sphericalRadius(float* newRadius, float* zenith, float* azimuth) const;

protected:
    float _radius = 0, _deltaRadius = 0;
    float _angleZ = 0, _deltaAngleZ = 0;
    float _angleX = 0, _deltaAngleX = 0;
    float _radZ = 0, _radDeltaZ = 0;
    float _radX = 0, _radDeltaX = 0;
};
