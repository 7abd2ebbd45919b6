/*
 * Finds an object by its "name" entry and a group property by key; neither search changes the
 * group.
 */
#include "engine/tilemaps/QNTMXObjectGroup.h"

const platform::PlistValue* QNTMXObjectGroup::objectNamed(const std::string& name) const {
    for (const platform::PlistValue& object : _objects) {
        // An object without a string "name" is skipped, so it never matches even an empty name.
        const std::string* n = object["name"].string();
        if (n && *n == name) return &object;
    }
    return nullptr;
}

std::string QNTMXObjectGroup::propertyNamed(const std::string& name) const {
    auto it = _properties.find(name);
    return it == _properties.end() ? std::string() : it->second;
}
