/*
 * Builds the plain game object and the camera mark from level descriptions. Each factory makes a
 * node, runs its initWithDict and answers nullptr when that refuses the description. Both kinds
 * read the shared position, size, rotation and opacity keys through readObjectKeys and parse tags
 * last. The camera then turns its rectangle into a view position and a zoom.
 */
#include "framework/levels/GameEngineLandscapeGameObject.h"

#include "framework/services/GameEngineDevice.h"

using platform::PlistValue;

GameEngineLandscapeGameObject* GameEngineLandscapeGameObject::nodeWithDict(const PlistValue& dict,
                                                                           GameEngineLandscape* landscape) {
    auto* node = new GameEngineLandscapeGameObject();
    return autoreleasedIf(node, node->initWithDict(dict, landscape));
}

void GameEngineLandscapeGameObject::readObjectKeys(const PlistValue& dict) {
    setPosition(CGPointMake(halvedInt(dict, "position.x"), halvedInt(dict, "position.y")));
    setSize(CGSizeMake(halvedInt(dict, "size.x"), halvedInt(dict, "size.y")));
    // The editor's rotation has the opposite sign of the node's.
    setRotation(-dict["rotation"].floatValue());
    _opacity = dict["opacity"].intValue();
}

bool GameEngineLandscapeGameObject::initWithDict(const PlistValue& dict, GameEngineLandscape* landscape) {
    if (!GameEngineLandscapeNode::initWithDict(dict, kTypeObject, landscape)) return false;
    readObjectKeys(dict);
    parseTags(dict);
    return true;
}

bool GameEngineLandscapeGameObject::setValueForKey(const std::string& name, const PlistValue& value) {
    // Only "opacity" is handled here; any other name goes to the base node, and its result is
    // answered.
    if (name == "opacity") setOpacity(value.intValue());
    else return GameEngineLandscapeNode::setValueForKey(name, value);
    return true;
}

GameEngineLandscapeCamera* GameEngineLandscapeCamera::nodeWithDict(const PlistValue& dict,
                                                                   GameEngineLandscape* landscape) {
    auto* node = new GameEngineLandscapeCamera();
    return autoreleasedIf(node, node->initWithDict(dict, landscape));
}

bool GameEngineLandscapeCamera::initWithDict(const PlistValue& dict, GameEngineLandscape* landscape) {
    // Calls the base node's init directly rather than the game object's, so the object keys are
    // read once and moveDuration is added before the tags.
    if (!GameEngineLandscapeNode::initWithDict(dict, kTypeObject, landscape)) return false;
    readObjectKeys(dict);
    _cameraMoveDuration = dict["moveDuration"].floatValue();
    parseTags(dict);
    return true;
}

CGPoint GameEngineLandscapeCamera::cameraPosition() const {
    // Centre minus half the size: a mark at (240, 160) sized 480 x 320 gives (0, 0), or (-88, 0)
    // on a 4-inch device.
    CGPoint p = CGPointMake(position_.x - size_.width / 2, position_.y - size_.height / 2);
    if (gameEngineDevice && gameEngineDevice->is4InchDevice()) p.x -= 88;
    return p;
}

// A mark 240 wide gives 2; one 960 wide gives 0.5.
float GameEngineLandscapeCamera::cameraScale() const { return 480 / size_.width; }
