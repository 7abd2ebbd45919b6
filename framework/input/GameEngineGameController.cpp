/*
 * Turns the input queue's controller and keyboard events into the program's key events.
 * notifyKeyEvent drops repeats and records which device was used, then dispatchKey hands the key
 * to a showing key owner or to the running scene's layers until one uses it. Connection changes
 * update the controller kind and are broadcast to visible layers and their buttons. The focus
 * mark's kind follows from the controller kind, whether any key has been pressed, and the last
 * device. Each entry point reads focusMarkImage before it acts and posts a notification when that
 * image differs afterwards.
 */
#include "framework/input/GameEngineGameController.h"

#include <cstring>
#include <optional>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/menus/GameEngineScene.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/input/InputQueue.h"

GameEngineGameController* gameEngineGameController = nullptr;

const char* const kGameEngineFocusMarkChangedNotification = "GameEngineFocusMarkChanged";

namespace {
QNScene* runningScene() {
    // With no current director there is no scene, and every key, wheel and broadcast is then
    // dropped.
    QNDirector* director = QNDirector::currentDirector();
    return director ? director->runningScene() : nullptr;
}

// The focus mark keeps its own colour and opacity: beside a button drawn faint (an unchosen
// option) it is drawn whole all the same.
class FocusMarkSprite final : public QNSprite {
public:
    // A failed load releases the new sprite and returns nullptr; on success the caller gets an
    // autoreleased mark.
    static QNSprite* withFile(const char* image) {
        auto* mark = new FocusMarkSprite();
        if (!mark->initWithFile(image)) {
            mark->release();
            return nullptr;
        }
        mark->autorelease();
        return mark;
    }
    // Whatever colour and opacity cascade from the parent, the mark is drawn white and fully
    // opaque.
    void updateDisplayedColor(_qnColor3B) override { QNSprite::updateDisplayedColor(qnWHITE); }
    void updateDisplayedOpacity(uint8_t) override { QNSprite::updateDisplayedOpacity(255); }

private:
    ~FocusMarkSprite() override = default;
};

// The scene's children as they are now, each kept alive while it is called.
std::vector<Ref<QNNode>> childrenOf(QNNode* node) {
    // Holding each child by Ref keeps the list valid even if a child removes itself or its
    // siblings while it is called.
    std::vector<Ref<QNNode>> list;
    if (QNArray* children = node->children())
        for (uint32_t i = 0; i < children->count(); ++i)
            list.emplace_back(static_cast<QNNode*>(children->objectAtIndex(i)));
    return list;
}

const char* imageForButton(int32_t code) {
    // Codes with no case here (10, 15 to 18, anything above 20) have no image, so callers get
    // nullptr.
    switch (code) {
        case 1: return "buttonA_iOS.png";
        case 2: return "buttonB_iOS.png";
        case 3: return "buttonX_iOS.png";
        case 4: return "buttonY_iOS.png";
        case 5: return "buttonR1_iOS.png";
        case 6: return "buttonR2_iOS.png";
        case 7: return "buttonL1_iOSa.png";
        case 8: return "buttonL2_iOS.png";
        case 9: return "buttonPause_iOS.png";
        case 11: return "buttonLeft_iOS.png";
        case 12: return "buttonUp_iOS.png";
        case 13: return "buttonDown_iOS.png";
        case 14: return "buttonRight_iOS.png";
        case 19:
        case 20: return "buttonStick_iOS.png";
        default: return nullptr;
    }
}
}  // namespace

GameEngineGameController* GameEngineGameController::Instance() {
    if (!gameEngineGameController) {
        gameEngineGameController = new GameEngineGameController();
        gameEngineGameController->init();
    }
    return gameEngineGameController;
}

// Registers as the queue's controller handler before picking up controllers, so no connection
// event is missed between the two.
bool GameEngineGameController::init() {
    QNLog("GameEngineGameController: Init....");
    _dictKeysDown.clear();
    _connectedController = kControllerNone;
    _connectedControllerLast = kControllerNone;
    platform::InputQueue::shared().setControllerHandler(this);
    _registered = true;
    _controllerSupportAvailable = true;
    configureConnectedControllers();
    return true;
}

GameEngineGameController::~GameEngineGameController() {
    // Leaves the handler alone when another object has replaced this one as the queue's handler.
    if (_registered && platform::InputQueue::shared().controllerHandler() == this)
        platform::InputQueue::shared().setControllerHandler(nullptr);
    if (gameEngineGameController == this) gameEngineGameController = nullptr;
}

void GameEngineGameController::configureConnectedControllers() {
    if (!_controllerSupportAvailable) return;
    // Controllers attached at start-up arrive as connection events; one already counted by the
    // input queue is taken now.
    if (platform::InputQueue::shared().isControllerConnected() && _connectedController == kControllerNone)
        gameControllerDidConnect();
}

void GameEngineGameController::gameControllerDidConnect() {
    const char* before = focusMarkImage();
    // Set to gamepad whatever the queue reports, since this call means a controller has just
    // arrived.
    _connectedController = kControllerGamepad;
    _keyboardLast = false;  // a controller just picked up is what the player holds
    notifyControllerChange();
    markMayHaveChanged(before);
}

void GameEngineGameController::gameControllerDidDisconnect(const std::vector<int>& releasedKeys) {
    // The keys stop being held first, so a later press is not taken for a repeat.
    for (int code : releasedKeys) _dictKeysDown.erase(code);
    const char* before = focusMarkImage();
    // A second controller still attached keeps the kind as gamepad, so notifyControllerChange sees
    // no none/some change.
    _connectedController =
        platform::InputQueue::shared().isControllerConnected() ? kControllerGamepad : kControllerNone;
    notifyControllerChange();
    markMayHaveChanged(before);
    // After the broadcast: a screen that paused on the change ignores these.
    for (int code : releasedKeys) notifyKeyEvent(code, false);
}

void GameEngineGameController::notifyKeyEvent(int32_t code, bool down, platform::KeySource source) {
    // Without a running scene the event is not even recorded: a key pressed then is not held, and
    // its later release simply erases nothing.
    if (!runningScene()) return;
    if (down) {
        if (!_dictKeysDown.insert(code).second) return;  // a repeat
    } else {
        _dictKeysDown.erase(code);
    }
    _keySource = source;
    const char* before = focusMarkImage();
    // Only presses change the recorded device, so a controller key let go after a keyboard press
    // leaves the keyboard as the last device.
    if (down) noteKeyDevice(source);
    dispatchKey(code, down);
    // A keyboard player sees the focus from the first press on, as a controller's does, and the
    // mark shows the key that presses on the device last used.
    markMayHaveChanged(before);
}

void GameEngineGameController::noteKeyDevice(platform::KeySource source) {
    _keysPressed = true;
    _keyboardLast = source == platform::KeySource::Keyboard;
}

void GameEngineGameController::controllerKeyCaptured(int, platform::KeySource source) {
    const char* before = focusMarkImage();
    noteKeyDevice(source);
    markMayHaveChanged(before);
}

void GameEngineGameController::markMayHaveChanged(const char* before) {
    // Compares image names rather than pointers, because focusMarkImage returns literals from two
    // places.
    if (std::strcmp(before, focusMarkImage()) != 0)
        platform::NotificationCenter::defaultCenter().postNotification(kGameEngineFocusMarkChangedNotification, this);
}

bool GameEngineGameController::keyPresses(int32_t code) {
    // Examples: a keyboard B (Return) presses; a controller B does not; without the service any B
    // does not.
    if (code == platform::kControllerKeyA) return true;
    return code == platform::kControllerKeyB && gameEngineGameController && gameEngineGameController->keyFromKeyboard();
}

bool GameEngineGameController::keyGoesBack(int32_t code) {
    // B goes back exactly when keyPresses says it does not press, so a single B is never both.
    return code == platform::kControllerKeyPause || (code == platform::kControllerKeyB && !keyPresses(code));
}

void GameEngineGameController::dispatchKey(int32_t code, bool down) {
    const Ref<QNScene> scene = runningScene();
    if (!scene) return;
    // The lambda returns true only when the receiver implements the key delegate and says it used
    // the key; that stops the walk over layers.
    auto send = [code, down](NSObject* receiver) {
        auto* r = dynamic_cast<GameEngineControllerKeyDelegate*>(receiver);
        if (!r) return false;
        return down ? r->onControllerKeyDown(code) : r->onControllerKeyUp(code);
    };
    // A release goes where its press went: a key held on the screen when an owner came up is let go
    // on the screen, and one pressed on an owner that has gone is let go nowhere.
    std::optional<bool> pressedOnOwner;
    if (down) {
        // Whether an owner showed at press time is recorded for every press, even one that no
        // owner takes.
        _pressedOnOwner[code] = shownKeyOwner() != nullptr;
    } else if (auto it = _pressedOnOwner.find(code); it != _pressedOnOwner.end()) {
        pressedOnOwner = it->second;
        _pressedOnOwner.erase(it);
    }
    // Cases: a press goes to the owner when one shows. A release of a press an owner took goes to
    // the owner showing now. A release with no record is also tried on an owner first. A release
    // of a screen press skips owners.
    if (QNNode* owner = pressedOnOwner.value_or(true) ? shownKeyOwner() : nullptr) {
        // Holds the owner alive through its handler, which may remove it from the scene. Its
        // return value is ignored: an owner takes the key alone.
        const Ref<QNNode> keep(owner);
        send(owner);
        return;
    }
    // A press an owner took, released after every owner has gone, stops here and reaches no layer.
    if (pressedOnOwner.value_or(false)) return;
    if (auto* framed = dynamic_cast<GameEngineScene*>(scene.get())) {
        const auto layers = framed->layers();  // a layer may change the scene's layers
        for (const auto& [name, layer] : layers)
            if (send(layer.get())) return;
        return;
    }
    for (const Ref<QNNode>& child : childrenOf(scene.get()))
        if (send(child.get())) return;
}

QNNode* GameEngineGameController::shownKeyOwner() const {
    // Searches from the newest owner down, so the last one added that shows takes the keys.
    for (auto it = _keyOwners.rbegin(); it != _keyOwners.rend(); ++it) {
        bool showing = (*it)->isRunning();
        // An owner shows only while it is running and it and every ancestor are visible; a hidden
        // parent hides it.
        for (QNNode* n = *it; n && showing; n = n->parent()) showing = n->visible();
        if (showing) return *it;
    }
    return nullptr;
}

void GameEngineGameController::addKeyOwner(QNNode* owner) {
    if (!owner) return;
    // Removing first means adding an owner again moves it to the top instead of listing it twice.
    removeKeyOwner(owner);
    _keyOwners.push_back(owner);
}

void GameEngineGameController::removeKeyOwner(QNNode* owner) { std::erase(_keyOwners, owner); }

void GameEngineGameController::notifyControllerChange() {
    QNLog("GameEngineGameController: New controller connection : %d", _connectedController);
    // Only a switch between no controller and some controller counts. For example, a second
    // gamepad joining (3 to 3) leaves changed false.
    const bool changed = (_connectedControllerLast == 0) != (_connectedController == 0);
    if (const Ref<QNScene> scene = runningScene()) {
        auto tell = [](NSObject* receiver) {
            if (auto* r = dynamic_cast<GameEngineControllerConnectionDelegate*>(receiver))
                r->gameControllerConnectionChanged();
        };
        if (auto* framed = dynamic_cast<GameEngineScene*>(scene.get())) {
            const auto layers = framed->layers();
            for (const auto& [name, layer] : layers) {
                if (!layer->visible()) continue;
                // Layers hear of a change only when it counts, but buttons of visible layers below
                // are told on every call. Hidden layers and their buttons are skipped.
                if (changed) tell(layer.get());
                const std::vector<Ref<QNNode>> buttons = layer->nodeButtons();
                for (const Ref<QNNode>& button : buttons) tell(button.get());
            }
        } else if (changed) {
            for (const Ref<QNNode>& child : childrenOf(scene.get())) tell(child.get());
        }
    }
    // Updated even when there is no scene, so the next call compares against this kind.
    _connectedControllerLast = _connectedController;
}

float GameEngineGameController::leftStickX() const {
    if (_connectedController == kControllerNone) return 0;
    return platform::InputQueue::shared().leftStick().x;
}

float GameEngineGameController::leftStickY() const {
    if (_connectedController == kControllerNone) return 0;
    return platform::InputQueue::shared().leftStick().y;
}

QNSprite* GameEngineGameController::getImageForButton(int32_t code) const {
    // Only the gamepad kind has button images.
    if (_connectedController != kControllerGamepad) return nullptr;
    const char* image = imageForButton(code);
    return image ? QNSprite::spriteWithFile(image) : nullptr;
}

const char* GameEngineGameController::focusMarkImage() const {
    // A gamepad gives the A image unless the last key pressed came from the keyboard. Without one,
    // the Return image appears only after a first key, and "" before that.
    if (_connectedController == kControllerGamepad && !(_keysPressed && _keyboardLast))
        return imageForButton(platform::kControllerKeyA);
    return _keysPressed ? "keyReturn.png" : "";
}

QNSprite* GameEngineGameController::focusMark() const {
    const char* image = focusMarkImage();
    // An empty image name means no mark, and the caller gets nullptr.
    QNSprite* mark = *image ? FocusMarkSprite::withFile(image) : nullptr;
    // A controller's button is drawn larger than the Return key: as a mark it is no taller.
    if (mark && std::strcmp(image, "keyReturn.png") != 0)
        if (QNTexture2D* key = QNTextureCache::sharedTextureCache()->addImage("keyReturn.png"))
            if (const float high = mark->contentSize().height; high > key->contentSize().height)
                mark->setScale(key->contentSize().height / high);
    // Only shrinks: for example, an 80-point-high A image beside a 40-point Return texture gets
    // scale 0.5, while a smaller image keeps scale 1.
    return mark;
}

void GameEngineGameController::wheelMoved(float steps) {
    const Ref<QNScene> scene = runningScene();
    if (!scene) return;
    std::vector<Ref<QNNode>> receivers;
    if (auto* framed = dynamic_cast<GameEngineScene*>(scene.get())) {
        // The receiver list is filled before any layer is called, so a layer that changes the
        // scene does not disturb the walk.
        for (const auto& [name, layer] : framed->layers()) receivers.emplace_back(layer.get());
    } else {
        receivers = childrenOf(scene.get());
    }
    for (const Ref<QNNode>& node : receivers)
        if (auto* layer = dynamic_cast<GameEngineMenuLayer*>(node.get()); layer && layer->visible())
            layer->qnWheel(steps * kWheelPointsPerStep);
}

void GameEngineGameController::controllerStickMoved(int stick, float x, float y) {
    (void)stick, (void)y;
    if (!_emulateDigitalPads) return;
    // Each call reports both directions with a 0.5 threshold. A held direction's repeated down is
    // dropped by notifyKeyEvent, while the other direction's release is dispatched again.
    notifyKeyEvent(platform::kControllerKeyLeft, x <= -0.5f);
    notifyKeyEvent(platform::kControllerKeyRight, x >= 0.5f);
}
