#pragma once
// The data-driven menu layer: background, buttons, labels and sprites made from one layer entry of
// a menu data file. It shows and hides its nodes as a group, turns touches into button presses on
// touch down, and reports a press by sending itself the message named after the button
// ("<Name>Clicked:", and for list buttons "<Name>ClickedLeft:"/"<Name>ClickedRight:").
//
// Subclasses answer messages and receive nodes through closed tables filled in their constructor
// (before the file is read): addButtonHandler("playClicked:", &MyLayer::playClicked) and
// addPropertySlot("btnPlay", &_btnPlay). A message without a handler is not answered; a node name
// without a slot is dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/menus/GameEngineMenuData.h"
#include "platform/foundation/PropertyList.h"

class GameEngineImageButton;
class GameEngineScene;

class GameEngineMenuLayer : public QNLayer,
                            public GameEngineControllerKeyDelegate,
                            public GameEngineControllerConnectionDelegate {
public:
    // First call: creates gameEngineMenuLayer (a plain, empty layer) and the menu data cache.
    static GameEngineMenuLayer* Instance();
    static GameEngineMenuLayer* node();

    // Builds the layer from the entry named layerName of "<fileName>.menudata": invisible, touch
    // enabled. Also an empty layer when the file or the entry is missing.
    virtual bool initFromDict(const std::string& fileName, const std::string& layerName);
    // Called by the owning scene once the layer is loaded.
    virtual void initLayer() {}
    void parseFile(const std::string& fileName);
    void parseDict(const platform::PlistValue& root);
    void parseLayerDict();
    // Hands the node to the slot of that name; no slot: nothing.
    void setProperty(const std::string& name, QNNode* node);
    // The first node of `nodes` with that name, or nullptr.
    QNNode* getNodeWithName(const std::string& name) const;

    // ---- touches: a targeted handler at priority 0 that swallows what it claims ----
    void registerWithTouchDispatcher() override;
    bool qnTouchBegan(UITouch* touch, UIEvent* event) override;
    void qnTouchMoved(UITouch* touch, UIEvent* event) override;
    void qnTouchEnded(UITouch* touch, UIEvent* event) override;
    // Logical points. Down offers the point to the buttons in order; YES when one took it.
    virtual bool qnDown(CGPoint point);
    virtual void qnUp(CGPoint point) { (void)point; }
    virtual void qnMove(CGPoint point) { (void)point; }
    virtual void qnWheel(float delta) { (void)delta; }

    // ---- showing ----
    // Visible, and every node back to the place and scale the file gave it, then shown.
    virtual void show();
    virtual void hide();
    virtual void onMenuShow(bool shown) { (void)shown; }
    virtual void onPause(bool paused) { (void)paused; }
    virtual void onApplicationResume() {}
    virtual void onApplicationSuspend() {}

    // ---- controller ----
    bool onControllerKeyDown(int32_t key) override;
    bool onControllerKeyUp(int32_t key) override {
        (void)key;
        return false;
    }
    void gameControllerConnectionChanged() override {}

    // ---- button messages ----
    bool respondsToMessage(const std::string& message) const;
    // Sends the message when the layer answers it; the layer stays alive meanwhile.
    void sendMessage(const std::string& message, GameEngineImageButton* sender);

    // ---- fields ----
    const std::string& layerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    QNSprite* backgroundImage() const { return _backgroundImage; }
    void setBackgroundImage(QNSprite* sprite) { _backgroundImage = sprite; }
    // The owning scene; not retained, as the scene keeps its layers (it clears this when it lets
    // one go).
    GameEngineScene* sceneDelegate() const { return _sceneDelegate; }
    void setSceneDelegate(GameEngineScene* scene) { _sceneDelegate = scene; }
    bool isAdded() const { return _isAdded; }
    void setIsAdded(bool added) { _isAdded = added; }
    int initialZOrder() const { return _initialZOrder; }
    void setInitialZOrder(int z) { _initialZOrder = z; }
    double eventTimeStamp() const { return _eventTimeStamp; }
    // The layer entry (None when none was found) and the file's project dictionary (the cache
    // keeps it; nullptr when none).
    const platform::PlistValue& dictLayer() const { return _dictLayer; }
    const platform::PlistValue* dictFile() const { return _dictFile; }

    const std::vector<Ref<QNNode>>& nodes() const { return _nodes; }
    // The buttons; the controller service tells each about connection changes.
    const std::vector<Ref<QNNode>>& nodeButtons() const { return _nodeButtons; }
    const std::vector<Ref<QNNode>>& nodeLabels() const { return _nodeLabels; }
    const std::vector<Ref<QNNode>>& nodeSprites() const { return _nodeSprites; }
    // A button made by hand joins the buttons (not `nodes`).
    void addNodeButton(QNNode* button) {
        if (button) _nodeButtons.emplace_back(button);
    }

protected:
    ~GameEngineMenuLayer() override;

    using ButtonHandler = std::function<void(GameEngineImageButton*)>;
    void addButtonHandler(const std::string& message, ButtonHandler handler);
    template <class T>
    void addButtonHandler(const std::string& message, void (T::*handler)(GameEngineImageButton*)) {
        T* self = static_cast<T*>(this);
        addButtonHandler(message, [self, handler](GameEngineImageButton* sender) { (self->*handler)(sender); });
    }
    // A node of another kind than the slot's is dropped.
    template <class T>
    void addPropertySlot(const std::string& name, Ref<T>* slot) {
        _propertySlots[name] = [slot](QNNode* node) {
            if (T* typed = dynamic_cast<T*>(node)) *slot = typed;
        };
    }

    platform::PlistValue _dictLayer;
    const platform::PlistValue* _dictFile = nullptr;
    std::string _layerName;
    std::vector<Ref<QNNode>> _nodeButtons, _nodeLabels, _nodeSprites, _nodes;
    Ref<QNSprite> _backgroundImage;
    GameEngineScene* _sceneDelegate = nullptr;
    bool _isAdded = false;
    int _initialZOrder = 0;
    double _eventTimeStamp = 0;

private:
    CGPoint logicalPoint(UITouch* touch, UIEvent* event);

    std::map<std::string, ButtonHandler> _buttonHandlers;
    std::map<std::string, std::function<void(QNNode*)>> _propertySlots;
};

extern GameEngineMenuLayer* gameEngineMenuLayer;
