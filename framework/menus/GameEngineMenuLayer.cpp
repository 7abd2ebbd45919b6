/*
 * Builds a menu layer from one layer entry of a menu data file, then routes touches, controller
 * keys and button messages to the buttons it made. Construction runs initFromDict → parseFile →
 * parseDict, which finds the entry by its "Name", and then parseLayerDict, which makes the
 * background and one node per child. Each node goes into _nodes, into its kind list, and to the
 * property slot with its name. Subclasses must fill the handler and slot tables before
 * initFromDict runs, because parsing consults them at once. Entry points that can run user
 * handlers hold a Ref to the layer, so it survives being released during the call.
 */
#include "framework/menus/GameEngineMenuLayer.h"

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/input/QNTouchDispatcher.h"
#include "framework/menus/GameEngineImageButton.h"
#include "framework/menus/GameEngineLabel.h"
#include "framework/menus/GameEngineNodeProtocol.h"
#include "framework/menus/GameEngineSprite.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"

GameEngineMenuLayer* gameEngineMenuLayer = nullptr;

GameEngineMenuLayer* GameEngineMenuLayer::Instance() {
    if (!gameEngineMenuLayer) {
        // Instance uses plain init rather than initFromDict, so the shared layer has no nodes and
        // no layer entry.
        gameEngineMenuLayer = new GameEngineMenuLayer();
        gameEngineMenuLayer->init();
        if (!gameEngineMenuDataCache) gameEngineMenuDataCache = new platform::PlistValue(platform::PlistValue::makeDict());
    }
    return gameEngineMenuLayer;
}

GameEngineMenuLayer* GameEngineMenuLayer::node() {
    auto* l = new GameEngineMenuLayer();
    return autoreleasedIf(l, l->init());
}

GameEngineMenuLayer::~GameEngineMenuLayer() {
    // Clearing the global lets a later Instance call make a new layer instead of returning a dead
    // one.
    if (gameEngineMenuLayer == this) gameEngineMenuLayer = nullptr;
    // Nodes that outlive the layer must not message it.
    for (const Ref<QNNode>& n : _nodes) {
        // Each node type is tested separately, because the three kinds each keep their own target
        // pointer.
        if (auto* b = dynamic_cast<GameEngineImageButton*>(n.get())) b->setTargetLayer(nullptr);
        if (auto* s = dynamic_cast<GameEngineSprite*>(n.get())) s->setTargetLayer(nullptr);
        if (auto* l = dynamic_cast<GameEngineLabel*>(n.get())) l->setTargetLayer(nullptr);
    }
}

// ---- construction and parsing ----

bool GameEngineMenuLayer::initFromDict(const std::string& fileName, const std::string& layerName) {
    if (!QNLayer::init()) return false;
    _initialZOrder = 0;
    setTouchEnabled(true);
    _layerName = layerName;
    // A built layer starts hidden; show makes it visible and resets its nodes.
    setVisible(false);
    // The lists are emptied before parsing, so a second initFromDict does not keep the previous
    // nodes.
    _nodeButtons.clear();
    _nodeLabels.clear();
    _nodeSprites.clear();
    _nodes.clear();
    // The result is true even when parsing finds nothing, which leaves an empty, invisible layer.
    parseFile(fileName);
    return true;
}

void GameEngineMenuLayer::parseFile(const std::string& fileName) {
    const platform::PlistValue* root = gameEngineMenuDataFile(fileName);
    if (!root) {
        QNLog("initLayerFrom: invalid menudata file %s", _layerName.c_str());
        return;
    }
    parseDict(*root);
}

void GameEngineMenuLayer::parseDict(const platform::PlistValue& root) {
    // The expected shape is root["children"] as the project dictionary, its "children" array of
    // scenes, and each scene's "children" array of layers.
    const platform::PlistValue& project = root["children"];
    if (!project.isDict()) return;
    // This points into the cached file, which keeps entries once parsed, so the pointer does not
    // dangle.
    _dictFile = &project;
    const platform::PlistValue::Array* scenes = project["children"].array();
    if (!scenes) return;
    for (const platform::PlistValue& scene : *scenes) {
        const platform::PlistValue::Array* layers = scene["children"].array();
        if (!layers) continue;
        for (const platform::PlistValue& layer : *layers) {
            const std::string* name = gameEngineMenuString(layer["Name"]);
            // The first layer whose "Name" is a string equal to _layerName wins, and the search
            // stops there; the rest of the file is ignored.
            if (!name || *name != _layerName || !layer.isDict()) continue;
            // The entry is copied into _dictLayer, and parseLayerDict reads that copy.
            _dictLayer = layer;
            parseLayerDict();
            return;
        }
    }
}

void GameEngineMenuLayer::parseLayerDict() {
    const platform::PlistValue& entry = _dictLayer;

    // Background: the device's own key at its own size, else the phone image scaled to the device.
    const GameEngineMenuDeviceClass device = gameEngineMenuDeviceClass();
    const platform::PlistValue* background = nullptr;
    float scale = 1.0f;
    // A plain phone never looks for a device key. Other devices fall back to
    // "backgroundImageIPhone" with the device's scale factor only when their own key is absent.
    // For example, a four-inch phone without "backgroundImageIPhone5" uses the phone image,
    // scaled.
    if (device != GameEngineMenuDeviceClass::Phone) {
        const std::string key = std::string("backgroundImage") + gameEngineMenuDeviceSuffix(device);
        if (entry.contains(key)) background = &entry[key];
    }
    if (!background) {
        background = &entry["backgroundImageIPhone"];
        scale = gameEngineDevice ? gameEngineDevice->backgroundImageScaleFactor() : 1.0f;
    }
    const std::string* backgroundName = gameEngineMenuString(*background);
    // There is no background when the name is missing, is not a string or is empty, or when
    // "editorOnly" reads nonzero.
    if (backgroundName && !backgroundName->empty() && gameEngineMenuInt(entry["editorOnly"]) == 0) {
        const std::string name = gameEngineMenuReducedName(*backgroundName);
        // "bg-hd.png" becomes "bg.png", so "bg.pvr" is tried first, then "bg.png" if that sprite
        // cannot be made. A name without ".png" is tried only as it is.
        const std::string pvr = gameEngineMenuReplacingAll(name, ".png", ".pvr");
        QNSprite* sprite = pvr != name ? QNSprite::spriteWithFile(pvr) : nullptr;
        if (!sprite) sprite = QNSprite::spriteWithFile(name);
        if (sprite) {
            _backgroundImage = sprite;
            // The sprite is centred on the logical screen width (x 240 without a device), with y
            // at half its unscaled content height.
            const float cx = gameEngineDevice ? gameEngineDevice->logicalScreenCenter().x : 240.0f;
            sprite->setPosition(CGPointMake(cx, sprite->contentSize().height / 2));
            addChild(sprite, 0);
            sprite->setScale(scale);
        }
    }

    // "z" only overrides the 0 set in initFromDict when the key exists.
    if (entry.contains("z")) _initialZOrder = gameEngineMenuInt(entry["z"]);

    const platform::PlistValue::Array* children = entry["children"].array();
    if (!children) return;
    for (const platform::PlistValue& child : *children) {
        if (!child.isDict()) continue;
        const std::string* typeValue = gameEngineMenuString(child["Type"]);
        const bool typePresent = child.contains("Type");
        const std::string type = typeValue ? *typeValue : std::string();
        QNNode* node = nullptr;
        std::vector<Ref<QNNode>>* kind = nullptr;
        // A child with no "Type" key is a button. A "Type" that is present but not a string reads
        // as empty, so it matches no kind and the child is skipped, as are unknown types.
        if (type == "Button" || !typePresent) {
            const std::string* className = gameEngineMenuString(child["class"]);
            GameEngineImageButton::Factory factory =
                className && !className->empty() ? GameEngineImageButton::buttonClassNamed(*className)
                                                 : &GameEngineImageButton::buttonFromDict;
            // A non-empty "class" selects its factory by name; a null factory, or a factory
            // returning null, skips the child.
            node = factory ? factory(child, this) : nullptr;
            kind = &_nodeButtons;
        } else if (type == "Label") {
            node = GameEngineLabel::labelFromDict(child, this);
            kind = &_nodeLabels;
        } else if (type == "Sprite") {
            node = GameEngineSprite::spriteFromDict(child, this);
            kind = &_nodeSprites;
        }
        if (!node) continue;
        const std::string* name = gameEngineMenuString(child["Name"]);
        // Only nodes implementing GameEngineNodeProtocol carry a name; an unnamed child gets the
        // empty string, which getNodeWithName can still match.
        if (auto* protocol = dynamic_cast<GameEngineNodeProtocol*>(node)) protocol->setName(name ? *name : std::string());
        _nodes.emplace_back(node);
        // Every parsed node is held twice, in _nodes and in its kind list; show walks the first,
        // and touches and controller keys walk the buttons.
        kind->emplace_back(node);
        // The slot runs after the node is stored, so the slot's Ref and both lists share
        // ownership.
        setProperty(name ? *name : std::string(), node);
    }
}

void GameEngineMenuLayer::setProperty(const std::string& name, QNNode* node) {
    auto it = _propertySlots.find(name);
    if (it != _propertySlots.end()) it->second(node);
}

QNNode* GameEngineMenuLayer::getNodeWithName(const std::string& name) const {
    for (const Ref<QNNode>& n : _nodes)
        if (auto* protocol = dynamic_cast<GameEngineNodeProtocol*>(n.get()); protocol && protocol->name() == name)
            return n.get();
    return nullptr;
}

// ---- messages ----

void GameEngineMenuLayer::addButtonHandler(const std::string& message, ButtonHandler handler) {
    // Passing an empty handler removes the message, so respondsToMessage then answers false.
    if (handler)
        _buttonHandlers[message] = std::move(handler);
    else
        _buttonHandlers.erase(message);
}

bool GameEngineMenuLayer::respondsToMessage(const std::string& message) const {
    return _buttonHandlers.count(message) != 0;
}

void GameEngineMenuLayer::sendMessage(const std::string& message, GameEngineImageButton* sender) {
    auto it = _buttonHandlers.find(message);
    if (it == _buttonHandlers.end()) return;
    const Ref<GameEngineMenuLayer> keep(this);
    // The handler is copied because it may replace or erase its own entry, which would destroy the
    // std::function while it runs; the Ref above keeps the layer alive for the same reason.
    const ButtonHandler handler = it->second;  // the handler may change the table
    handler(sender);
}

// ---- touches ----

void GameEngineMenuLayer::registerWithTouchDispatcher() {
    // Priority 0 with swallowing, so a touch this layer claims in qnTouchBegan is not offered to
    // lower handlers.
    if (QNTouchDispatcher* dispatcher = QNTouchDispatcher::sharedDispatcher())
        dispatcher->addTargetedDelegate(this, 0, true);
}

CGPoint GameEngineMenuLayer::logicalPoint(UITouch* touch, UIEvent* event) {
    // The timestamp changes only when an event is passed; otherwise it keeps the last one.
    if (event) _eventTimeStamp = event->timestamp();
    const CGPoint view = touch ? touch->locationInView(touch->view()) : CGPointZero;
    // Without a device every touch reads as the origin.
    return gameEngineDevice ? gameEngineDevice->convertTouchToLogical(view) : CGPointZero;
}

bool GameEngineMenuLayer::qnTouchBegan(UITouch* touch, UIEvent* event) {
    // A press may remove this layer or replace the scene: both stay alive until it is handled.
    const Ref<GameEngineMenuLayer> keep(this);
    QNDirector* director = QNDirector::currentDirector();
    // The running scene is held for the whole press, so a handler that replaces the scene does not
    // free it mid-call.
    const Ref<QNScene> scene(director ? director->runningScene() : nullptr);
    return qnDown(logicalPoint(touch, event));
}

void GameEngineMenuLayer::qnTouchMoved(UITouch* touch, UIEvent* event) {
    const Ref<GameEngineMenuLayer> keep(this);
    qnMove(logicalPoint(touch, event));
}

void GameEngineMenuLayer::qnTouchEnded(UITouch* touch, UIEvent* event) {
    const Ref<GameEngineMenuLayer> keep(this);
    qnUp(logicalPoint(touch, event));
}

bool GameEngineMenuLayer::qnDown(CGPoint point) {
    // A hidden layer claims nothing, so the dispatcher passes the touch on.
    if (!visible()) return false;
    // The copy keeps the loop valid if a button handler adds or removes buttons; the first button,
    // in file order, that accepts the point ends the search.
    const std::vector<Ref<QNNode>> buttons = _nodeButtons;  // a press may change the list
    for (const Ref<QNNode>& n : buttons)
        if (auto* button = dynamic_cast<GameEngineImageButton*>(n.get()); button && button->isPressed(point)) return true;
    return false;
}

// ---- showing ----

void GameEngineMenuLayer::show() {
    setVisible(true);
    // Nodes are reset to the file's position and scale before each is shown, so animations that
    // moved or scaled them last time start from the file values again.
    const std::vector<Ref<QNNode>> nodes = _nodes;
    for (const Ref<QNNode>& n : nodes) {
        auto* protocol = dynamic_cast<GameEngineNodeProtocol*>(n.get());
        if (!protocol) continue;
        n->setPosition(protocol->initialPosition());
        n->setScale(protocol->initialScale());
        protocol->show();
    }
}

// Hiding leaves node positions, scales and opacities as they are; show resets them.
void GameEngineMenuLayer::hide() { setVisible(false); }

// ---- controller ----

bool GameEngineMenuLayer::onControllerKeyDown(int32_t key) {
    // As with touches, a hidden layer ignores keys, and the first button that handles the key
    // stops the loop.
    if (!visible()) return false;
    const Ref<GameEngineMenuLayer> keep(this);
    const std::vector<Ref<QNNode>> buttons = _nodeButtons;
    for (const Ref<QNNode>& n : buttons)
        if (auto* button = dynamic_cast<GameEngineImageButton*>(n.get()); button && button->onControllerKeyDown(key))
            return true;
    return false;
}
