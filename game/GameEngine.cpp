/*
 * Starts the game: registerClasses makes GameEngine the class the engine base builds and registers
 * the app delegate, and runGame hands the director a test scene. That scene draws white pitch
 * markings over a green layer each frame, with a large point swinging along the halfway line as
 * the time summed in update grows.
 */
#include "game/GameEngine.h"

#include <cmath>

#include "engine/QNDirector.h"
#include "engine/QNDrawingPrimitives.h"
#include "engine/QNLayer.h"
#include "engine/QNScene.h"
#include "framework/app/GameEngineAppDelegate.h"

namespace {
// The pitch's markings and a ball running along the halfway line, over a green colour layer.
class PitchTestScene : public QNScene {
public:
    static PitchTestScene* node() {
        auto* s = new PitchTestScene();
        return autoreleasedIf(s, s->init());
    }
    bool init() override {
        if (!QNScene::init()) return false;
        if (QNLayerColor* grass = QNLayerColor::layerWithColor(_qnColor4B{40, 140, 50, 255})) addChild(grass, -1);
        return true;
    }
    void onEnter() override {
        QNScene::onEnter();
        // Without scheduleUpdate, update never runs, _time stays 0 and the point in draw never
        // moves.
        scheduleUpdate();
    }
    void update(float dt) override { _time += dt; }
    void draw() override {
        const CGSize size = contentSize();
        const CGPoint centre{size.width / 2, size.height / 2};
        primitiveSetColor(255, 255, 255, 255);
        primitiveDrawLine({centre.x, 0}, {centre.x, size.height});
        constexpr int kSegments = 48;
        const float radius = size.height / 6;
        CGPoint circle[kSegments];
        for (int i = 0; i < kSegments; ++i) {
            const float a = 2 * float(M_PI) * float(i) / kSegments;
            circle[i] = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
        }
        primitiveDrawPoints(circle, kSegments);
        primitiveSetPointSize(8);
        // sin(_time) swings the point between the circle's top and bottom on the halfway line, a
        // full swing every 2π of summed dt; a 320-high scene gives radius 53.3.
        primitiveDrawPoint({centre.x, centre.y + radius * std::sin(_time)});
        primitiveSetPointSize(1);
    }

private:
    float _time = 0;
};
}  // namespace

void GameEngine::registerClasses() {
    GameEngineBase::setRegistryClass([]() -> GameEngineBase* { return new GameEngine(); });
    GameEngineAppDelegate::registerClass();
}

bool GameEngine::init() { return GameEngineBase::init(); }

void GameEngine::runGame() { QNDirector::sharedDirector()->runWithScene(PitchTestScene::node()); }

bool GameEngine::onBackKey() {
    // Screens with a back key come with the menus.
    return false;
}
