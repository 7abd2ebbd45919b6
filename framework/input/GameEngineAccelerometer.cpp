/*
 * Singleton tilt reader. start makes it the engine's accelerometer delegate, and stop or the
 * destructor clears that slot only while it still holds this object. Each reading is stored in
 * _dataAccel according to the interface orientation. reset zeroes the reading and copies the
 * orientation into the device rotation.
 */
#include "framework/input/GameEngineAccelerometer.h"

#include "framework/services/GameEngineDevice.h"

GameEngineAccelerometer* gameEngineAccelerometer = nullptr;

GameEngineAccelerometer* GameEngineAccelerometer::Instance() {
    if (!gameEngineAccelerometer) {
        gameEngineAccelerometer = new GameEngineAccelerometer();
        gameEngineAccelerometer->init();
    }
    return gameEngineAccelerometer;
}

GameEngineAccelerometer::~GameEngineAccelerometer() {
    // Clears the engine's slot and the global only while they still point here, so a newer
    // delegate or instance is left in place.
    if (qnAccelerometerDelegate() == this) qnSetAccelerometerDelegate(nullptr);
    if (gameEngineAccelerometer == this) gameEngineAccelerometer = nullptr;
}

bool GameEngineAccelerometer::init() {
    setUpdateInterval(1.0 / 60);
    _active = false;
    reset();
    return true;
}

void GameEngineAccelerometer::accelerometerDidAccelerate(float x, float y, float) {
    // Under any orientation other than 3 or 4 the reading is dropped and _dataAccel keeps its last
    // value.
    if (_interfaceOrientation == 3)
        _dataAccel = {x, y};
    else if (_interfaceOrientation == 4)
        _dataAccel = {x, -y};
}

void GameEngineAccelerometer::setUpdateIntervalToDevicePerformance() {
    // Without the device service the level counts as 3, which gives 1/60 s; levels 1 and 2 give
    // 1/30 s.
    const uint32_t performance = gameEngineDevice ? gameEngineDevice->devicePerformance() : 3;
    setUpdateInterval(performance == 1 || performance == 2 ? 1.0 / 30 : 1.0 / 60);
}

void GameEngineAccelerometer::setUpdateInterval(double seconds) { qnSetAccelerometerUpdateInterval(seconds); }

void GameEngineAccelerometer::start() {
    qnSetAccelerometerDelegate(this);
    _active = true;
}

void GameEngineAccelerometer::stop() {
    if (qnAccelerometerDelegate() == this) qnSetAccelerometerDelegate(nullptr);
    _active = false;
}

void GameEngineAccelerometer::reset() {
    _dataAccel = {};
    rotationChanged();
}

void GameEngineAccelerometer::rotationChanged() { _deviceRotation = _interfaceOrientation; }
