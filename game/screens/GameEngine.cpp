#include "game/screens/GameEngine.h"

#include <cmath>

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
                const float x = std::trunc(500 - 12.5f * float(i));
                if (QNSprite* head = QNSprite::spriteWithBatchNode(sheet, CGRectMake(x, 188, 12, 12))) {
                    head->setScale(2);
                    head->setPosition({40 + 30.f * float(i / 3), 60});
                    sheet->addChild(head);
                }
            }
            if (QNSprite* ball = QNSprite::spriteWithBatchNode(sheet, CGRectMake(7, 113, 10, 10))) {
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
    QNDirector* director = QNDirector::currentDirector();
    QNScene* scene = director ? director->runningScene() : nullptr;
    if (!scene || !scene->children() || scene->children()->count() == 0) return false;
    NSObject* first = scene->children()->objectAtIndex(0);
    auto* receiver = dynamic_cast<GameEngineBackKeyDelegate*>(first);
    if (!dynamic_cast<QNLayer*>(first) || !receiver) return false;
    receiver->onBackKey();
    return true;
}
