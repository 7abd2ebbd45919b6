#pragma once
// One object group of a tile map: named objects (each a dictionary of its attributes, its position
// counted up from the map's bottom edge, and its properties) and the group's own properties.
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

// Name to value, as the map file writes them.
using QNTMXProperties = std::map<std::string, std::string>;

class QNTMXObjectGroup : public NSObject {
public:
    QNTMXObjectGroup() = default;
    bool init() { return true; }

    // The first object whose "name" equals `name`; nullptr when none.
    const platform::PlistValue* objectNamed(const std::string& name) const;
    // The group property; "" when the group has none of that name.
    std::string propertyNamed(const std::string& name) const;

    const std::string& groupName() const { return _groupName; }
    void setGroupName(const std::string& name) { _groupName = name; }
    CGPoint positionOffset() const { return _positionOffset; }
    void setPositionOffset(CGPoint offset) { _positionOffset = offset; }
    // Each object is a dictionary.
    std::vector<platform::PlistValue>& objects() { return _objects; }
    const std::vector<platform::PlistValue>& objects() const { return _objects; }
    QNTMXProperties& properties() { return _properties; }
    const QNTMXProperties& properties() const { return _properties; }

protected:
    ~QNTMXObjectGroup() override = default;

private:
    std::string _groupName;
    CGPoint _positionOffset{};
    std::vector<platform::PlistValue> _objects;
    QNTMXProperties _properties;
};
