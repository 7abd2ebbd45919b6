#pragma once
// Tilt input. This platform has no accelerometer: readings come from whatever source calls
// accelerometerDidAccelerate, through the engine's accelerometer slot while started. Nothing in
// the game creates it.
#include <cstdint>

#include "engine/layers/QNLayer.h"
#include "platform/foundation/NSObject.h"

struct GameEngineAccelData {
    float accelX = 0;
    float accelY = 0;
};

class GameEngineAccelerometer : public NSObject, public QNAccelerometerDelegate {
public:
    // First call: creates it into gameEngineAccelerometer.
    static GameEngineAccelerometer* Instance();

    bool init();
    // A reading, turned by the interface orientation: 3 keeps it, 4 turns y over, others are ignored.
    void accelerometerDidAccelerate(float x, float y, float z);
    // 1/30 s on the slowest devices, else 1/60 s.
    void setUpdateIntervalToDevicePerformance();
    void setUpdateInterval(double seconds);
    void start();
    void stop();
    GameEngineAccelData data() const { return _dataAccel; }
    float getDataY() const { return _dataAccel.accelY; }
    void reset();
    void rotationChanged();

    bool active() const { return _active; }
    int32_t deviceRotation() const { return _deviceRotation; }
    // The interface orientation the readings are turned by (the window is landscape).
    int32_t interfaceOrientation() const { return _interfaceOrientation; }
    void setInterfaceOrientation(int32_t o) { _interfaceOrientation = o; }

protected:
    ~GameEngineAccelerometer() override;

private:
    GameEngineAccelData _dataAccel;
    bool _active = false;
    int32_t _deviceRotation = 0;
    int32_t _interfaceOrientation = 3;
};

extern GameEngineAccelerometer* gameEngineAccelerometer;
