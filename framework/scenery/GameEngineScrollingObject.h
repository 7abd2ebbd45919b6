#pragma once
// Endless side-scrolling decoration: a manager keeps a pool of objects (sprites of the default
// sprite sheet) and, while the camera moves right, spawns the next free one whenever the screen's
// right edge comes within a chosen distance of the last spawned object's right end. Both classes
// are bases: placement, frame choice, the pool and the distances come from subclasses' hooks.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNSprite;

class GameEngineScrollingObject : public NSObject {
public:
    // A new object of class T, autoreleased.
    template <class T = GameEngineScrollingObject>
    static T* scrollingObject() {
        T* object = new T();
        return autoreleasedIf(object, object->init());
    }
    virtual bool init();

    // Shows the frame from the shared frame cache in the default sprite sheet; an unknown frame is
    // logged and leaves the object inactive.
    void activateWithFrameName(const std::string& frameName);
    void activateWithFrameName(const std::string& frameName, CGPoint p);
    // Hooks.
    virtual void activate() {}
    virtual void activateAt(CGPoint) {}
    virtual void tick(float) {}

    // The right edge of the sprite, anchored at its centre, in the world.
    float getWorldEndX() const;
    // Detaches the sprite, which is kept for the next activation.
    void deactivate();

    QNSprite* sprite() const { return _sprite; }
    void setSprite(QNSprite* sprite);
    bool isActive() const { return _isActive; }
    void setIsActive(bool active) { _isActive = active; }
    CGPoint worldPos() const { return _worldPos; }
    void setWorldPos(CGPoint p) { _worldPos = p; }
    CGSize size() const { return _size; }
    int zOrder() const { return _zOrder; }
    void setZOrder(int z) { _zOrder = z; }

protected:
    ~GameEngineScrollingObject() override;

    CGPoint _worldPos{};
    Ref<QNSprite> _sprite;
    bool _isActive = false;
    CGSize _size{};
    int32_t _zOrder = 0;

private:
    bool activateFrame(const std::string& frameName);
};

class GameEngineScrollingObjectManager : public NSObject {
public:
    virtual bool init();

    // Appends pattern(1), pattern(2), ... while the frame cache knows them. The pattern holds one
    // integer placeholder (%d or %i, optionally with a width such as %02d).
    void addFrameNamesFromPattern(const std::string& pattern);
    void spawnObject();
    void spawnObjectAt(CGPoint p);
    void tick(float dt);
    void reset(bool hard);

    float getRightestObjectX() const;
    GameEngineScrollingObject* getRightestActiveObject() const;
    GameEngineScrollingObject* getInactiveObject() const;

    // Hooks.
    virtual void populateFrames() {}
    virtual void populateObjects() {}
    virtual void activateObject(GameEngineScrollingObject*) {}
    virtual void activateObject(GameEngineScrollingObject*, CGPoint) {}
    virtual void updateNextObjectDistance() {}

    const std::vector<std::string>& frameNames() const { return _frameNames; }
    void setFrameNames(const std::vector<std::string>& names) { _frameNames = names; }
    const std::vector<Ref<GameEngineScrollingObject>>& objects() const { return _objects; }
    void setObjects(const std::vector<Ref<GameEngineScrollingObject>>& objects) { _objects = objects; }
    float rightestObjectX() const { return _rightestObjectX; }
    float nextObjectDistance() const { return _nextObjectDistance; }
    void setNextObjectDistance(float d) { _nextObjectDistance = d; }
    int maxObjects() const { return _maxObjects; }
    void setMaxObjects(int n) { _maxObjects = n; }

protected:
    ~GameEngineScrollingObjectManager() override = default;
    void initFrameNames();
    void initObjects();

    std::vector<std::string> _frameNames;
    std::vector<Ref<GameEngineScrollingObject>> _objects;
    // -1000: nothing spawned since reset.
    float _rightestObjectX = 0;
    float _nextObjectDistance = 0;
    int32_t _maxObjects = 0;
};
