#include "game/screens/GameEngine.h"

#include <box2d/box2d.h>

#include <cmath>
#include <memory>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/gl/QNDrawingPrimitives.h"
#include "engine/layers/QNLayer.h"
#include "engine/base/QNScene.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/actions/QNActionEase.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenu.h"
#include "engine/menus/QNMenuItem.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "game/match/CGRolm.h"
#include "game/match/SpriteFromBatch.h"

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
        addSamples();
        addFigures();
        return true;
    }
    void onEnter() override {
        QNScene::onEnter();
        scheduleUpdate();
        // Sound check until the intro exists: a whistle and the menu music.
        if (GameEngineAudio* audio = GameEngineAudio::Instance()) {
            audio->playEffect("Whistle.wav");
            audio->playBackgroundMusic("soundtrack.mp3", true);
        }
    }
    void onExit() override {
        if (gameEngineAudio) gameEngineAudio->stopBackgroundMusic();
        QNScene::onExit();
    }
    void update(float dt) override {
        _time += dt;
        for (CGRolm& figure : _figures) {
            figure.updateCounters();
            figure.animate();
            figure.draw();
        }
    }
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
        primitiveDrawPoint({centre.x, centre.y + radius * std::sin(_time)});
        primitiveSetPointSize(1);
    }

private:
    // Sample content until the screens exist: a title, the flags, heads and a ball cut from the
    // match sheet through one batch, and a button that kicks.
    void addSamples() {
        const CGSize size = contentSize();
        if (QNLabelBMFont* title = QNLabelBMFont::labelWithString("BRONDIX", "Impact.fnt")) {
            title->setPosition({size.width / 2, size.height - 30});
            addChild(title, 2);
        }
        static const char* const kFlags[] = {"ARG", "AUS", "BRA", "ENG", "ESP", "FRA", "GER", "ITA", "NED", "POR", "USA"};
        const float step = size.width / (std::size(kFlags) + 1);
        for (size_t i = 0; i < std::size(kFlags); ++i) {
            if (QNSprite* flag = QNSprite::spriteWithFile(std::string("Flag") + kFlags[i] + ".png")) {
                flag->setScale(0.5f);
                flag->setPosition({step * float(i + 1), size.height - 70});
                addChild(flag, 1);
            }
        }
        if (QNSpriteBatchNode* sheet = QNSpriteBatchNode::batchNodeWithFile("Rolm_.png")) {
            addChild(sheet, 1);
            for (int i = 1; i <= 40; i += 3) {
                const int x = int(500 - 12.5f * float(i));
                if (QNSprite* head = spriteFromBatch(sheet, 0, 0, 12, 12)) {
                    setTextureRectScaled(head, x, 188, 12, 12);
                    head->setScale(2);
                    head->setPosition({40 + 30.f * float(i / 3), 60});
                    sheet->addChild(head);
                }
            }
            if (QNSprite* ball = spriteFromBatch(sheet, 7, 113, 10, 10)) {
                ball->setScale(2);
                ball->setPosition({size.width / 4, size.height / 2});
                sheet->addChild(ball);
                QNFiniteTimeAction* there = QNMoveBy::actionWithDuration(1.5f, {size.width / 2, 0});
                QNFiniteTimeAction* back = QNMoveBy::actionWithDuration(1.5f, {-size.width / 2, 0});
                auto* run = static_cast<QNActionInterval*>(QNSequence::actions({QNEaseInOut::actionWithAction(
                    static_cast<QNActionInterval*>(there), 2), back, nullptr}));
                ball->runAction(QNRepeatForever::actionWithAction(run));
            }
        }
        if (QNMenuItemImage* kick = QNMenuItemImage::itemWithNormalImage(
                "MenuButton_Resume.png", "MenuButton_Resume.png", [](NSObject*) {
                    if (gameEngineAudio) gameEngineAudio->playEffect("Kick.wav");
                })) {
            if (QNMenu* menu = QNMenu::menuWithItems({kick})) {
                menu->setPosition({size.width / 2, 110});
                addChild(menu, 2);
            }
        }
    }

    // Until the match scene exists: a few figures of both sides standing on the pitch around the
    // kickoff spot, on a world of their own that is never stepped.
    void addFigures() {
        const CGSize size = contentSize();
        QNNode* pitch = QNNode::node();
        pitch->setPosition({size.width / 2, size.height / 2 - 20});
        pitch->setScale(0.8f);
        addChild(pitch, 0);
        const float half = layoutDoubled() ? 840.0f : 420.0f;
        if (QNSprite* left = QNSprite::spriteWithFile("Field1L.jpg")) {
            left->setPosition(layoutDoubled() ? CGPoint{-half, -56} : CGPoint{-half, -28});
            pitch->addChild(left, 0);
        }
        if (QNSprite* right = QNSprite::spriteWithFile("Field1R.jpg")) {
            right->setPosition(layoutDoubled() ? CGPoint{half, -56} : CGPoint{half, -28});
            pitch->addChild(right, 0);
        }
        QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithFile("Rolm_.png", 20);
        if (!batch) return;
        pitch->addChild(batch, 1);
        _world = std::make_unique<b2World>(b2Vec2(0, 0));
        static const float kPlaces[kSampleFigures][2] = {{-60, 40}, {-110, -30}, {-40, -90}, {60, 60}, {100, -20}, {30, -80}};
        for (int i = 0; i < kSampleFigures; ++i) {
            CGRolm& r = _figures[i];
            r.defaults();
            r.team = i < kSampleFigures / 2 ? 1 : 2;
            r.KI = r.team == 1 ? i : 11 + i;
            r.life = i;
            r.create(batch, _world.get(), 50.0f * float(i + 1), 0);
            r.resetJoints();
            r.storeInitialPose();
            r.placeAt(800, 100);
            r.pos3d = b2Vec3(kPlaces[i][0], 0, kPlaces[i][1]);
            r.runTo = r.pos3d;
            r.rot3d = r.rot3dnow = r.team == 1 ? 30.0f : 150.0f;
        }
    }

    static constexpr int kSampleFigures = 6;
    float _time = 0;
    std::unique_ptr<b2World> _world;
    CGRolm _figures[kSampleFigures];
};
}  // namespace

void GameEngine::registerClasses() {
    GameEngineBase::setRegistryClass([]() -> GameEngineBase* { return new GameEngine(); });
    GameEngineAppDelegate::registerClass();
}

bool GameEngine::init() { return GameEngineBase::init(); }

void GameEngine::runGame() { QNDirector::sharedDirector()->runWithScene(PitchTestScene::node()); }

bool GameEngine::onBackKey() {
    QNDirector* director = QNDirector::currentDirector();
    QNScene* scene = director ? director->runningScene() : nullptr;
    if (!scene || !scene->children() || scene->children()->count() == 0) return false;
    NSObject* first = scene->children()->objectAtIndex(0);
    auto* receiver = dynamic_cast<GameEngineBackKeyDelegate*>(first);
    if (!dynamic_cast<QNLayer*>(first) || !receiver) return false;
    receiver->onBackKey();
    return true;
}
