#pragma once
// What every node of a menu data layer offers its layer: showing and hiding, opacity, and the
// place, scale and z order it was given by the file, so that the layer can put it back.
#include <cstdint>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/PropertyList.h"

class GameEngineNodeProtocol {
public:
    virtual ~GameEngineNodeProtocol() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setOpacity(uint8_t opacity) = 0;

    // Free for the owner; the factories leave it empty.
    const platform::PlistValue& properties() const { return _properties; }
    void setProperties(const platform::PlistValue& properties) { _properties = properties; }
    CGPoint initialPosition() const { return _initialPosition; }
    void setInitialPosition(CGPoint position) { _initialPosition = position; }
    // Not filled by the factories.
    CGSize initialSize() const { return _initialSize; }
    void setInitialSize(CGSize size) { _initialSize = size; }
    float initialScale() const { return _initialScale; }
    void setInitialScale(float scale) { _initialScale = scale; }
    // The entry's "Name", set by the layer.
    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int initialZOrder() const { return _initialZOrder; }
    void setInitialZOrder(int z) { _initialZOrder = z; }

protected:
    platform::PlistValue _properties;
    CGPoint _initialPosition{0, 0};
    CGSize _initialSize{0, 0};
    float _initialScale = 1.0f;
    std::string _name;
    int _initialZOrder = 0;
};
