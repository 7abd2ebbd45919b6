#pragma once
// A plain object of a level (the game decides what it means) and the camera mark, a game object
// that names a view of the level.
#include "framework/levels/GameEngineLandscapeNode.h"

class GameEngineLandscapeGameObject : public GameEngineLandscapeNode {
public:
    static GameEngineLandscapeGameObject* nodeWithDict(const platform::PlistValue& dict,
                                                       GameEngineLandscape* landscape);
    virtual bool initWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape);
    using GameEngineLandscapeNode::initWithDict;

    bool setValueForKey(const std::string& name, const platform::PlistValue& value) override;

    int32_t opacity() const { return _opacity; }
    void setOpacity(int32_t v) { _opacity = v; }

protected:
    ~GameEngineLandscapeGameObject() override = default;
    // The game-object keys without "Keys".
    void readObjectKeys(const platform::PlistValue& dict);

    int32_t _opacity = 0;
};

class GameEngineLandscapeCamera : public GameEngineLandscapeGameObject {
public:
    static GameEngineLandscapeCamera* nodeWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape);
    bool initWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape) override;
    using GameEngineLandscapeNode::initWithDict;

    // The camera position that shows the mark's rectangle: its lower-left corner, moved 88 points
    // further left on a 4-inch device (whose wider screen is centred on the same view).
    CGPoint cameraPosition() const;
    // The zoom that fits the mark's width into 480 points.
    float cameraScale() const;
    float cameraMoveDuration() const { return _cameraMoveDuration; }

protected:
    ~GameEngineLandscapeCamera() override = default;

    float _cameraMoveDuration = 0;
};
