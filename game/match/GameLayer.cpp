#include "game/match/GameLayer.h"

#include <box2d/b2_world.h>

#include "engine/base/QNScene.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/online/GameEngineAds.h"
#include "game/match/CGOptions.h"
#include "game/match/HudLayer.h"
#include "game/match/ScreenLayout.h"
#include "platform/display/SeedTime.h"
#include "platform/foundation/Random.h"

QNScene* GameLayer::scene() {
    QNScene* scene = QNScene::node();
    GameLayer* layer = GameLayer::node();
    HudLayer* hud = HudLayer::node();
    if (!scene || !layer || !hud) return nullptr;
    setupSceneLayer(layer);
    setupSceneLayer(hud);
    // The camera takes the scale and position over from the first frame.
    layer->setScale(layoutRetinaTablet() ? 1.6f : 0.8f);
    layer->setAnchorPoint(CGPointMake(0, 0));
    scene->addChild(layer, 0, 0);
    scene->addChild(hud, 1, 0);
    scene->setPosition(CGPointMake(0, 0));
    hud->setGame(layer->game());
    layer->game()->hudLayer = hud;
    return scene;
}

GameLayer* GameLayer::node() {
    auto* layer = new GameLayer();
    return autoreleasedIf(layer, layer->init());
}

bool GameLayer::init() {
    if (!QNLayer::init()) return false;
    QNTextureCache::sharedTextureCache()->removeUnusedTextures();
    // The screens before have built every program a match draws with: the shader compiler's tables
    // (about 6 MB of the heap here) go now, so the match's own blocks take their room rather than
    // growing the heap. A program first needed later still builds.
    QNShaderCache::sharedShaderCache()->releaseCompiler();
    if (gameEngineAds) gameEngineAds->setLocation("Game");
    glClearColor(75.0f / 255, 80.0f / 255, 88.0f / 255, 0);
    platform::qnSrandom(static_cast<unsigned>(platform::seedTime()));
    setTouchEnabled(true);
    setAccelerometerEnabled(false);

    if (soundOn && !demoMode && gameEngineAudio) {
        if (streetMode || trainingMode) {
            gameEngineAudio->stopBackgroundMusic(false);
        } else {
            gameEngineAudio->setBackgroundMusicVolume(0.15f);
            gameEngineAudio->playBackgroundMusic("Crowd.wav", true);
        }
    }

    _game.reset();
    _gamePtr = &_game;
    _world = _gamePtr->setupMatch(this);
    // Installed for debugging; the match never asks the world to draw it.
    m_debugDraw = std::make_unique<GLESDebugDraw>(32.0f);
    m_debugDraw->SetFlags(b2Draw::e_shapeBit);
    _world->SetDebugDraw(m_debugDraw.get());

    scheduleUpdate();
    return true;
}

void GameLayer::onEnterTransitionDidFinish() {
    QNLayer::onEnterTransitionDidFinish();
    // The fade still holds the loading screen now; it lets go before the next frame.
    scheduleOnce(&GameLayer::removeTexturesLeftBehind, 0);
}

void GameLayer::removeTexturesLeftBehind(float) {
    // Cached fonts hold their pages: the screens' fonts are let go first, so that their pages go
    // too (the extended fonts' pages are megabytes). The match's labels keep theirs.
    QNLabelBMFont::purgeCachedData();
    QNTextureCache::sharedTextureCache()->removeUnusedTextures();
}

GameLayer::~GameLayer() {
    if (gameEngineAudio) {
        gameEngineAudio->stopBackgroundMusic(false);
        if (soundOn) {
            gameEngineAudio->setBackgroundMusicVolume(1.0f);
            gameEngineAudio->playBackgroundMusic("soundtrack.mp3", true);
        }
    }
    // The world (with its bodies and joints) before its debug renderer.
    delete _game.world;
    _game.world = nullptr;
    _world = nullptr;
    m_debugDraw.reset();
}

void GameLayer::draw() { QNLayer::draw(); }

void GameLayer::update(float dt) {
    (void)dt;
    _gamePtr->step();
    if (auto* hud = dynamic_cast<HudLayer*>(_gamePtr->hudLayer)) hud->tick();
}
