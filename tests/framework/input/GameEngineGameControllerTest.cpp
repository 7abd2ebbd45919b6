// Controller key events: held keys, dispatch order, connection broadcasts, what a disconnect does
// to held keys, the keyboard's codes, and one real SDL (virtual) controller end to end.
#include <gtest/gtest.h>

#include <SDL.h>

#include "ControllerTestSupport.h"
#include "engine/sprites/QNSprite.h"
#include "framework/menus/GameEngineScene.h"
#include "platform/display/DeviceProfile.h"
#include "platform/input/SDLInput.h"
#include "platform/input/TouchInjector.h"
#include "support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

class RecordingButton : public QNNode, public GameEngineControllerConnectionDelegate {
public:
    static RecordingButton* make(const std::string& name, Strings* log) {
        auto* b = new RecordingButton();
        b->init();
        b->_name = name;
        b->_log = log;
        b->autorelease();
        return b;
    }
    void gameControllerConnectionChanged() override { _log->push_back(_name + " changed"); }

private:
    std::string _name;
    Strings* _log = nullptr;
};

class RecordingMenuLayer : public GameEngineMenuLayer {
public:
    RecordingMenuLayer(const std::string& name, Strings* log, bool consumes) : _name(name), _log(log), _consumes(consumes) {}
    // The layer class of that name in framework scenes.
    static void registerClass(const std::string& name, Strings* log, bool consumes) {
        GameEngineScene::registerLayerClass(name, [name, log, consumes]() -> GameEngineMenuLayer* {
            return new RecordingMenuLayer(name, log, consumes);
        });
    }
    void initLayer() override {
        if (_name == "shown") {
            addNodeButton(RecordingButton::make("shown.button1", _log));
            addNodeButton(RecordingButton::make("shown.button2", _log));
        } else if (_name == "hidden") {
            addNodeButton(RecordingButton::make("hidden.button", _log));
        }
    }
    bool onControllerKeyDown(int32_t key) override {
        _log->push_back(_name + " down " + std::to_string(key));
        return _consumes;
    }
    bool onControllerKeyUp(int32_t key) override {
        _log->push_back(_name + " up " + std::to_string(key));
        return _consumes;
    }
    void gameControllerConnectionChanged() override { _log->push_back(_name + " changed"); }

private:
    std::string _name;
    Strings* _log = nullptr;
    bool _consumes = false;
};


using GameControllerTest = ControllerFixture;

TEST_F(GameControllerTest, KeysReachTheSceneChildrenUntilOneTakesThem) {
    controller->notifyKeyEvent(1, true);  // no running scene yet: dropped, not held
    EXPECT_FALSE(controller->isKeyDown(1));

    QNScene* scene = QNScene::node();
    scene->addChild(QNNode::node());  // answers nothing
    scene->addChild(RecordingLayer::make("a", &log, false));
    scene->addChild(RecordingLayer::make("b", &log, true));
    scene->addChild(RecordingLayer::make("c", &log, false));
    run(scene);

    controller->notifyKeyEvent(1, true);
    controller->notifyKeyEvent(1, true);  // a second pressed value of a held key
    EXPECT_TRUE(controller->isKeyDown(1));
    controller->notifyKeyEvent(1, false);
    controller->notifyKeyEvent(4, false);  // never held: still sent
    EXPECT_EQ(log, (Strings{"a down 1", "b down 1", "a up 1", "b up 1", "a up 4", "b up 4"}));
    EXPECT_FALSE(controller->isKeyDown(1));

    // No controller: no stick, no button images.
    EXPECT_EQ(controller->leftStickX(), 0.0f);
    EXPECT_EQ(controller->getImageForButton(1), nullptr);
    controller->setConnectedController(GameEngineGameController::kControllerGamepad);
    QNSprite* image = controller->getImageForButton(1);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->contentSize().width, 0);
    EXPECT_EQ(controller->getImageForButton(10), nullptr);
}

TEST_F(GameControllerTest, FrameworkScenesHearConnectionsThroughTheirVisibleLayersAndButtons) {
    RecordingMenuLayer::registerClass("shown", &log, false);
    RecordingMenuLayer::registerClass("hidden", &log, true);
    RecordingMenuLayer::registerClass("taker", &log, true);
    GameEngineScene* scene = GameEngineScene::node();
    {
        testsupport::LogCapture quiet;  // the test has no menu data file
        scene->showLayerWithName("shown");
        scene->hideLayerWithName("hidden");
        scene->showLayerWithName("taker");
    }
    for (const char* name : {"shown", "hidden", "taker"}) GameEngineScene::registerLayerClass(name, nullptr);
    run(scene);

    controller->gameControllerDidConnect();
    const Strings told = {"shown changed", "shown.button1 changed", "shown.button2 changed", "taker changed"};
    EXPECT_EQ(log, told);
    log.clear();
    controller->gameControllerDidDisconnect({});
    EXPECT_EQ(log, told);
    log.clear();
    controller->gameControllerDidDisconnect({});  // no change: only the buttons hear it
    EXPECT_EQ(log, (Strings{"shown.button1 changed", "shown.button2 changed"}));

    // Keys go to every loaded layer in load order, hidden or not, until one takes them.
    log.clear();
    controller->notifyKeyEvent(2, true);
    EXPECT_EQ(log, (Strings{"shown down 2", "hidden down 2"}));
}

// A key's release goes where its press went: a key held on the screen when a key owner (the news
// picture) comes up is let go on the screen (a shot button held in a match would stay held), and a
// key pressed on the owner is not let go on the screen once the owner has gone.
TEST_F(GameControllerTest, AKeysReleaseGoesWhereItsPressWentAcrossAKeyOwner) {
    QNScene* scene = QNScene::node();
    scene->addChild(RecordingLayer::make("screen", &log, true));
    RecordingLayer* owner = RecordingLayer::make("owner", &log, true);
    scene->addChild(owner);
    run(scene);

    controller->notifyKeyEvent(1, true);
    controller->addKeyOwner(owner);
    controller->notifyKeyEvent(2, true);
    controller->notifyKeyEvent(1, false);
    EXPECT_EQ(log, (Strings{"screen down 1", "owner down 2", "screen up 1"}));

    log.clear();
    owner->removeFromParentAndCleanup(true);  // the picture goes while 2 is held on it
    controller->removeKeyOwner(owner);
    controller->notifyKeyEvent(2, false);
    controller->notifyKeyEvent(3, true);
    controller->notifyKeyEvent(3, false);
    EXPECT_EQ(log, (Strings{"screen down 3", "screen up 3"}));
    EXPECT_FALSE(controller->isKeyDown(2));
}

TEST_F(GameControllerTest, ADisconnectReleasesTheControllersKeysAfterTheChangeIsTold) {
    QNScene* scene = QNScene::node();
    scene->addChild(RecordingLayer::make("screen", &log, true));
    run(scene);
    platform::InputQueue& queue = platform::InputQueue::shared();
    auto push = [&queue](platform::InputEvent::Type type, int key, std::vector<int> keys = {}) {
        platform::InputEvent e;
        e.type = type;
        e.key = key;
        e.keys = std::move(keys);
        queue.push(e);
    };
    using T = platform::InputEvent::Type;
    push(T::ControllerConnected, 0);
    push(T::KeyDown, 1);   // A on the controller
    push(T::KeyDown, 12);  // up on the keyboard
    push(T::ControllerDisconnected, 0, {1});
    queue.dispatchPending();
    EXPECT_EQ(log, (Strings{"screen changed", "screen down 1", "screen down 12", "screen changed", "screen up 1"}));
    EXPECT_FALSE(controller->isKeyDown(1));
    EXPECT_TRUE(controller->isKeyDown(12));
    EXPECT_EQ(controller->connectedController(), 0);

    // The next press of A is a press, not a repeat.
    log.clear();
    push(T::ControllerConnected, 0);
    push(T::KeyDown, 1);
    queue.dispatchPending();
    EXPECT_EQ(log, (Strings{"screen changed", "screen down 1"}));
    push(T::ControllerDisconnected, 0, {1});
    push(T::KeyUp, 12);
    queue.dispatchPending();
}

TEST_F(GameControllerTest, KeyboardGivesTheControllerCodesAndPauseAsDownThenUp) {
    QNScene* scene = QNScene::node();
    scene->addChild(RecordingLayer::make("screen", &log, true));
    run(scene);
    platform::InputQueue& queue = platform::InputQueue::shared();
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"));
    inject.keyDown(SDLK_ESCAPE);
    inject.keyUp(SDLK_ESCAPE);
    inject.keyDown(SDLK_SPACE);
    inject.keyUp(SDLK_SPACE);
    inject.keyDown(SDLK_RETURN);
    inject.keyUp(SDLK_RETURN);
    queue.dispatchPending();
    EXPECT_EQ(log, (Strings{"screen down 9", "screen up 9", "screen down 1", "screen up 1", "screen down 2",
                            "screen up 2"}));
}

// A virtual SDL controller: connection, a held button, the stick and a disconnect that releases
// the button, through the platform's SDL translation into the service.
TEST_F(GameControllerTest, VirtualSDLController) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "Brondix test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();

    QNScene* scene = QNScene::node();
    scene->addChild(RecordingLayer::make("screen", &log, true));
    run(scene);
    platform::InputQueue& queue = platform::InputQueue::shared();
    {
        platform::SDLInput input(queue);
        platform::WindowMetrics window;
        auto pump = [&] {
            SDL_PumpEvents();
            SDL_Event e;
            while (SDL_PollEvent(&e)) input.handle(e, window, 0);
            queue.dispatchPending();
        };
        pump();
        EXPECT_EQ(controller->connectedController(), GameEngineGameController::kControllerGamepad);

        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
        SDL_JoystickUpdate();
        SDL_Event arrow{};
        arrow.type = SDL_KEYDOWN;
        arrow.key.keysym.sym = SDLK_UP;  // up is held on the keyboard too
        input.handle(arrow, window, 0);
        pump();
        EXPECT_TRUE(controller->isKeyDown(1));
        EXPECT_EQ(controller->leftStickY(), 1.0f);  // pushed away is up

        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(index);
        pump();
        input.closeControllers();
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    EXPECT_EQ(log, (Strings{"screen changed", "screen down 12", "screen down 1", "screen changed", "screen up 1"}));
    EXPECT_FALSE(controller->isKeyDown(1));
    EXPECT_TRUE(controller->isKeyDown(12));  // still held on the keyboard
    EXPECT_EQ(controller->connectedController(), 0);
    EXPECT_EQ(controller->leftStickY(), 0.0f);
}

}  // namespace
