#include "framework/menus/GameEngineMenuMoreGamesLayer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/base/QNDirector.h"
#include "engine/grids/QNGrid.h"
#include "engine/support/matrixStack.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/menus/GameEngineScene.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/services/GameEngineDevice.h"

namespace {
CGPoint sharedPreviousTouch;

CGSize logicalScreen() { return gameEngineDevice ? gameEngineDevice->logicalScreenSize() : CGSizeMake(480, 320); }

void forceHideBanner(bool hide) {
    if (gameEngineAds) gameEngineAds->setForceHide(hide);
}

// Draws clipped to a rectangle of the window (pixels) within the clip already on (the director's
// empty one for frames nobody sees), which it puts back.
class ScissorClip {
public:
    explicit ScissorClip(CGRect pixels) {
        _wasOn = glIsEnabled(GL_SCISSOR_TEST);
        glGetIntegerv(GL_SCISSOR_BOX, _before);
        GLint x0 = GLint(std::lround(pixels.origin.x)), y0 = GLint(std::lround(pixels.origin.y));
        GLint x1 = GLint(std::lround(pixels.origin.x + pixels.size.width));
        GLint y1 = GLint(std::lround(pixels.origin.y + pixels.size.height));
        if (_wasOn) {
            x0 = std::max(x0, _before[0]), y0 = std::max(y0, _before[1]);
            x1 = std::min(x1, _before[0] + _before[2]), y1 = std::min(y1, _before[1] + _before[3]);
        }
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    }
    ~ScissorClip() {
        glScissor(_before[0], _before[1], _before[2], _before[3]);
        if (!_wasOn) glDisable(GL_SCISSOR_TEST);
    }
    ScissorClip(const ScissorClip&) = delete;
    ScissorClip& operator=(const ScissorClip&) = delete;

private:
    bool _wasOn = false;
    GLint _before[4] = {0, 0, 0, 0};
};

// Points between the back button and the list's region, times the scale factor.
constexpr float kListGap = 2;
}  // namespace

CGPoint GameEngineMenuMoreGamesLayer::previousTouchPosition() { return sharedPreviousTouch; }
void GameEngineMenuMoreGamesLayer::setPreviousTouchPosition(CGPoint p) { sharedPreviousTouch = p; }

bool GameEngineMenuMoreGamesLayer::initFromDict(const std::string& fileName, const std::string& layerName) {
    if (!GameEngineMenuLayer::initFromDict(fileName, layerName)) return false;
    _nodeMoreGames.clear();
    _layerBackground = QNLayerColor::layerWithColor(_qnColor4B{0, 0, 0, 0});
    if (_layerBackground) addChild(_layerBackground.get(), 0);
    _spriteBack = QNSprite::spriteWithFile("buttonGameEngineBack.png");
    _spriteHeader = QNSprite::spriteWithFile("buttonMorvanta.png");
    if (_spriteBack) addChild(_spriteBack.get(), 1);
    if (_spriteHeader) addChild(_spriteHeader.get(), 1);
    if (_spriteBack)
        _spriteBack->setPosition(gameEngineDevice ? gameEngineDevice->fixAspectRatioPositionForPointX(CGPointMake(450, 7))
                                                  : CGPointMake(450, 7));
    _scaleFactor = gameEngineDevice && gameEngineDevice->isIPad() ? 2.0f : 1.0f;
    return true;
}

void GameEngineMenuMoreGamesLayer::addNode(GameEngineMoreGamesNode* node) {
    if (node) _nodeMoreGames.emplace_back(node);
}

void GameEngineMenuMoreGamesLayer::relayout() {
    const float H = logicalScreen().height;
    const float sf = _scaleFactor;
    if (_spriteHeader) {
        const CGPoint header = CGPointMake(240, H - 8 * sf + float(_scrollOffset));
        _spriteHeader->setPosition(gameEngineDevice ? gameEngineDevice->fixAspectRatioPositionForPointX(header) : header);
    }
    int y = _scrollOffset + int(H - 20 * sf - 70 * sf);
    const std::vector<Ref<GameEngineMoreGamesNode>> nodes = _nodeMoreGames;
    for (const Ref<GameEngineMoreGamesNode>& node : nodes) {
        node->setYPosition(y);
        y = int(float(y) - 140 * sf);
    }
}

CGRect GameEngineMenuMoreGamesLayer::listRegion() {
    const CGSize screen = logicalScreen();
    const float bottom = _spriteBack ? std::max(0.0f, CGRectGetMaxY(_spriteBack->boundingBox()) + kListGap * _scaleFactor) : 0;
    return CGRectMake(0, bottom, screen.width, std::max(0.0f, screen.height - bottom));
}

// As a node's, with the entries drawn in the list's region only.
void GameEngineMenuMoreGamesLayer::visit() {
    if (!_visible) return;
    pushCurrentMatrix();
    Ref<QNGridBase> grid = _grid && _grid->active() ? _grid : nullptr;
    if (grid) grid->beforeDraw();
    transform();
    // The region in window pixels; a grid draws into a picture of its own, where it would not hold.
    std::optional<CGRect> clip;
    if (!grid) {
        const CGRect region = listRegion();
        const CGPoint a = convertToWorldSpace(region.origin);
        const CGPoint b = convertToWorldSpace(CGPointMake(CGRectGetMaxX(region), CGRectGetMaxY(region)));
        const float s = QNDirector::sharedDirector()->contentScaleFactor();
        clip = CGRectMake(std::min(a.x, b.x) * s, std::min(a.y, b.y) * s, std::fabs(b.x - a.x) * s, std::fabs(b.y - a.y) * s);
    }
    bool drawn = false;
    std::optional<ScissorClip> clipping;
    if (_children) {
        sortAllChildren();
        // Storage and count are read again each step: a child's visit may add or remove children.
        for (uint32_t i = 0; i < _children->count(); ++i) {
            Ref<QNNode> child(static_cast<QNNode*>(_children->objectAtIndex(i)));
            if (!drawn && child->zOrder() >= 0) {
                draw();
                drawn = true;
            }
            if (child->zOrder() == 0 && clip && !clipping) clipping.emplace(*clip);
            else if (child->zOrder() != 0) clipping.reset();
            child->visit();
        }
    }
    clipping.reset();
    if (!drawn) draw();
    _orderOfArrival = 0;
    if (grid) grid->afterDraw(this);
    popCurrentMatrix();
}

void GameEngineMenuMoreGamesLayer::show() {
    if (visible()) return;
    forceHideBanner(true);
    scheduleUpdate();
    _scrollOffset = 0;
    _touchDown = 0;
    const std::vector<Ref<GameEngineMoreGamesNode>> games = GameEngineMoreGamesManager::Instance()->gameNodes();
    for (const Ref<GameEngineMoreGamesNode>& node : games)
        if (node->enabled() && node->addToLayer(this)) addNode(node.get());
    relayout();
    GameEngineMenuLayer::show();
}

void GameEngineMenuMoreGamesLayer::hide() {
    const std::vector<Ref<GameEngineMoreGamesNode>> nodes = std::move(_nodeMoreGames);
    _nodeMoreGames.clear();
    for (const Ref<GameEngineMoreGamesNode>& node : nodes) node->removeFromLayer();
    unscheduleUpdate();
    forceHideBanner(false);
    GameEngineMenuLayer::hide();
}

// ---- touches ----

bool GameEngineMenuMoreGamesLayer::qnDown(CGPoint p) {
    if (!visible()) return false;
    if (p.x > logicalScreen().width / _scaleFactor - 70 && p.y < 40) {
        if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
        back();
        return true;
    }
    _touchDown = 1;
    _touchMovePos = _touchDownPos = _touchDownPosInitial = sharedPreviousTouch = p;
    _touchAdvance = 0;
    _touchMoved = false;
    return true;
}

void GameEngineMenuMoreGamesLayer::qnMove(CGPoint p) {
    if (!visible()) return;
    _touchMovePos = p;
    if (std::hypot(p.x - _touchDownPosInitial.x, p.y - _touchDownPosInitial.y) > 3) _touchMoved = true;
}

void GameEngineMenuMoreGamesLayer::qnUp(CGPoint p) {
    if (!visible()) return;
    _touchMovePos = p;
    _touchDown = 0;
    _touchEnded = true;
    if (_touchMoved) return;
    const std::vector<Ref<GameEngineMoreGamesNode>> nodes = _nodeMoreGames;  // a tap may change the list
    for (const Ref<GameEngineMoreGamesNode>& node : nodes)
        if (node->handleTouch(p)) break;
}

void GameEngineMenuMoreGamesLayer::qnWheel(float delta) {
    if (!visible()) return;
    _touchDownPos = _touchMovePos;
    _touchDown = 1;
    _touchAdvance = 0;
    _touchMovePos.y -= delta / 2;
    _touchMoved = true;
}

// ---- one frame ----

void GameEngineMenuMoreGamesLayer::update(float) {
    if (_touchDown) {
        _scrollOffset += int(_touchMovePos.y - _touchDownPos.y);
        _touchDownPos = _touchMovePos;
        _touchDiff = _touchDownPos.y - sharedPreviousTouch.y;
        sharedPreviousTouch = _touchDownPos;
    } else if (_touchEnded) {
        _touchDownPos = _touchMovePos;
        const float x = _touchDownPos.y - sharedPreviousTouch.y;
        float d = _touchDiff;
        if (d <= 0 && x < d) d = x;
        if (d >= 0 && x > d) d = x;
        _touchDiff = d;
        _touchAdvance = d;
        _touchEnded = false;
    }
    if (_touchAdvance != 0) {
        _touchAdvance = float(double(_touchAdvance) / 1.2);
        if (_touchAdvance > -0.1f && _touchAdvance < 0.1f) _touchAdvance = 0;
        _scrollOffset = int(float(_scrollOffset) + _touchAdvance);
    }
    if (_scrollOffset < 0) _scrollOffset = 0;
    const float sf = _scaleFactor;
    const float rows = 140 * sf * float(_nodeMoreGames.size()) - logicalScreen().height;
    float most = rows + 40 * sf * sf;
    // At the end the last row shows whole in the list's region: it rises above the back button.
    if (!_nodeMoreGames.empty()) most = std::max(most, rows - 50 * sf + _nodeMoreGames.back()->depth() + listRegion().origin.y);
    if (float(_scrollOffset) > most) _scrollOffset = int(most);
    if (_scrollOffset < 0) _scrollOffset = 0;
    relayout();
}

// ---- leaving ----

void GameEngineMenuMoreGamesLayer::back() {
    forceHideBanner(false);
    backToMenu();
}

void GameEngineMenuMoreGamesLayer::backToMenu() {
    GameEngineScene* scene = sceneDelegate();
    if (!scene) return;
    const Ref<GameEngineMenuLayer> keep(this);
    const Ref<GameEngineScene> keepScene(scene);
    scene->showLayerWithName(_backNavigationLayer.empty() ? std::string("LrMenu") : _backNavigationLayer);
    scene->hideLayerWithName(layerName());
    _backNavigationLayer.clear();
}

bool GameEngineMenuMoreGamesLayer::onBackKey() {
    if (!visible()) return false;
    back();
    return true;
}

bool GameEngineMenuMoreGamesLayer::onControllerKeyDown(int32_t key) {
    if (!visible() || (key != 2 && key != 9)) return false;
    const Ref<GameEngineMenuLayer> keep(this);
    back();
    return true;
}
