/*
 * Runs the more-games menu: show collects the enabled entries from the more-games manager onto a
 * list layer inside a clipping node, relayout stacks them 140 points (times the scale factor)
 * apart below the header, and hide takes them off again. The touch handlers only record finger
 * positions and flags. update, scheduled while the layer shows, turns those into the scroll offset
 * once per frame, lets flick momentum die away, clamps the offset and calls relayout. Keys go
 * through the shared button navigation, whose items focusEntries rebuilds on show and hide
 * removes. The previous-frame touch position is a single file-level value shared by every
 * instance.
 */
#include "framework/menus/GameEngineMenuMoreGamesLayer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/base/QNDirector.h"
#include "engine/nodes/QNClippingNode.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/menus/GameEngineScene.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAffiliate.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/input/ControllerKeys.h"

namespace {
// Finger position of the previous frame; update subtracts it from the current one to get the
// per-frame drag distance, which becomes the flick speed on release.
CGPoint sharedPreviousTouch;

// Falls back to 480 x 320 when no device service exists.
CGSize logicalScreen() { return gameEngineDevice ? gameEngineDevice->logicalScreenSize() : CGSizeMake(480, 320); }

void forceHideBanner(bool hide) {
    if (gameEngineAds) gameEngineAds->setForceHide(hide);
}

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
    // Doubled on iPad. qnUp multiplies touch points by it before testing listRegion, and
    // pressFocused divides node positions by it before handleTouch.
    _scaleFactor = gameEngineDevice && gameEngineDevice->isIPad() ? 2.0f : 1.0f;
    // The entries are drawn in the list's region only, so no row scrolls under the back button.
    _listStencil = QNLayerColor::layerWithColor(_qnColor4B{255, 255, 255, 255});
    _listClip = QNClippingNode::clippingNodeWithStencil(_listStencil.get());
    _listLayer = QNLayer::node();
    // Init fails if any clipping piece was not made, because fitListStencil and later code use
    // them without checking.
    if (!_listStencil || !_listClip || !_listLayer) return false;
    _listLayer->setTouchEnabled(false);
    _listClip->addChild(_listLayer.get());
    addChild(_listClip.get(), 0);
    // Must come after _spriteBack is placed, since listRegion starts just above its bounding box.
    fitListStencil();
    // What keys focus for back: the corner that takes its touch.
    _backCorner = QNNode::node();
    if (!_backCorner) return false;
    const CGSize screen = logicalScreen();
    _backCorner->setContentSize(CGSizeMake(70 * _scaleFactor, 40 * _scaleFactor));
    // Lower right corner: on a 480-wide screen at factor 1 it spans x 410 to 480 and y 0 to 40.
    _backCorner->setPosition(CGPointMake(screen.width - 70 * _scaleFactor, 0));
    addChild(_backCorner.get(), 1);
    return true;
}

void GameEngineMenuMoreGamesLayer::fitListStencil() {
    const CGRect region = listRegion();
    _listStencil->setPosition(region.origin);
    _listStencil->setContentSize(region.size);
}

void GameEngineMenuMoreGamesLayer::addNode(GameEngineMoreGamesNode* node) {
    if (node) _nodeMoreGames.emplace_back(node);
}

void GameEngineMenuMoreGamesLayer::relayout() {
    const float H = logicalScreen().height;
    const float sf = _scaleFactor;
    if (_spriteHeader) {
        // The header scrolls with the rows: at offset 0 it sits 8 points (scaled) below the screen
        // top and rises by the offset.
        const CGPoint header = CGPointMake(240, H - 8 * sf + float(_scrollOffset));
        _spriteHeader->setPosition(gameEngineDevice ? gameEngineDevice->fixAspectRatioPositionForPointX(header) : header);
    }
    // First row's y is 90 points (scaled) below the top plus the offset; on a 320-high screen at
    // offset 0 the rows sit at 230, 90, -50 and so on.
    int y = _scrollOffset + int(H - 20 * sf - 70 * sf);
    // Walks a copy, so changes to _nodeMoreGames during setYPosition do not affect the loop.
    const std::vector<Ref<GameEngineMoreGamesNode>> nodes = _nodeMoreGames;
    for (const Ref<GameEngineMoreGamesNode>& node : nodes) {
        node->setYPosition(y);
        y = int(float(y) - 140 * sf);
    }
}

CGRect GameEngineMenuMoreGamesLayer::listRegion() {
    const CGSize screen = logicalScreen();
    // The region's bottom is 2 points (scaled) above the back sprite's box and never below 0;
    // without the sprite the region is the whole screen.
    const float bottom = _spriteBack ? std::max(0.0f, CGRectGetMaxY(_spriteBack->boundingBox()) + kListGap * _scaleFactor) : 0;
    return CGRectMake(0, bottom, screen.width, std::max(0.0f, screen.height - bottom));
}

void GameEngineMenuMoreGamesLayer::show() {
    // Returns early when already visible, so entries are never added twice.
    if (visible()) return;
    forceHideBanner(true);
    scheduleUpdate();
    // Each show starts at the top with no finger down.
    _scrollOffset = 0;
    _touchDown = 0;
    const std::vector<Ref<GameEngineMoreGamesNode>> games = GameEngineMoreGamesManager::Instance()->gameNodes();
    for (const Ref<GameEngineMoreGamesNode>& node : games)
        if (node->enabled() && node->addToLayer(_listLayer.get())) addNode(node.get());
    fitListStencil();
    relayout();
    GameEngineMenuLayer::show();
    focusEntries();
}

// The keys' order: each row's buy and trailer buttons, then back; the mark stands left of each.
void GameEngineMenuMoreGamesLayer::focusEntries() {
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    // Clears the shared navigation first, so no items from another layer stay in the order.
    navigation->clean();
    for (const Ref<GameEngineMoreGamesNode>& node : _nodeMoreGames) {
        if (node->spriteGetIt()) navigation->addItems({{node->spriteGetIt(), kButtonAlignCenterY}});
        if (node->spriteTrailer()) navigation->addItems({{node->spriteTrailer(), kButtonAlignCenterX}});
    }
    navigation->addItems({{_backCorner.get(), kButtonAlignCenterY}});
}

void GameEngineMenuMoreGamesLayer::onEnter() {
    GameEngineMenuLayer::onEnter();
    // Refreshes the focus mark only while shown, since rows exist only then.
    if (visible()) ButtonNavigation::Instance()->update();
}

void GameEngineMenuMoreGamesLayer::hide() {
    // The list is moved out first, so entryOf and update find no rows while they are being
    // removed.
    const std::vector<Ref<GameEngineMoreGamesNode>> nodes = std::move(_nodeMoreGames);
    // A moved-from vector is valid but unspecified, so it is cleared explicitly.
    _nodeMoreGames.clear();
    if (buttonNavigation) {
        for (const Ref<GameEngineMoreGamesNode>& node : nodes) buttonNavigation->removeItems({node->spriteGetIt(), node->spriteTrailer()});
        buttonNavigation->removeItems({_backCorner.get()});
    }
    // Rows leave the list layer only after they leave the navigation.
    for (const Ref<GameEngineMoreGamesNode>& node : nodes) node->removeFromLayer();
    unscheduleUpdate();
    forceHideBanner(false);
    GameEngineMenuLayer::hide();
}

// ---- touches ----

bool GameEngineMenuMoreGamesLayer::qnDown(CGPoint p) {
    if (!visible()) return false;
    // Back corner in touch points: the rightmost 70 and the lowest 40, so x above 410 and y below
    // 40 on a 480-wide screen at factor 1. It acts at touch down, before any drag.
    if (p.x > logicalScreen().width / _scaleFactor - 70 && p.y < 40) {
        if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
        back();
        return true;
    }
    _touchDown = 1;
    // All positions, the shared previous one included, start at the touch, so the first update
    // sees no drag and no speed.
    _touchMovePos = _touchDownPos = _touchDownPosInitial = sharedPreviousTouch = p;
    _touchAdvance = 0;
    _touchMoved = false;
    return true;
}

void GameEngineMenuMoreGamesLayer::qnMove(CGPoint p) {
    if (!visible()) return;
    _touchMovePos = p;
    // Moving more than 3 points from the starting point makes the touch a drag, so qnUp taps no
    // row.
    if (std::hypot(p.x - _touchDownPosInitial.x, p.y - _touchDownPosInitial.y) > 3) _touchMoved = true;
}

void GameEngineMenuMoreGamesLayer::qnUp(CGPoint p) {
    if (!visible()) return;
    _touchMovePos = p;
    _touchDown = 0;
    // Tells the next update to turn the last drag speed into momentum.
    _touchEnded = true;
    if (_touchMoved) return;
    // Rows are seen only in the list's region: a tap outside it (under the list, beside the back
    // corner) finds none, whatever row is scrolled there.
    if (!CGRectContainsPoint(listRegion(), CGPointMake(p.x * _scaleFactor, p.y * _scaleFactor))) return;
    const std::vector<Ref<GameEngineMoreGamesNode>> nodes = _nodeMoreGames;  // a tap may change the list
    // The first entry that takes the touch ends the search.
    for (const Ref<GameEngineMoreGamesNode>& node : nodes)
        if (node->handleTouch(p)) break;
}

void GameEngineMenuMoreGamesLayer::qnWheel(float delta) {
    if (!visible()) return;
    // Handled as a one-frame drag: a delta of 20 lowers the offset by 10 in the next update, and
    // _touchMoved keeps a later release from tapping.
    _touchDownPos = _touchMovePos;
    _touchDown = 1;
    _touchAdvance = 0;
    _touchMovePos.y -= delta / 2;
    _touchMoved = true;
}

// ---- one frame ----

void GameEngineMenuMoreGamesLayer::update(float) {
    // While the finger is down, the offset follows it exactly and the frame's movement is kept as
    // the speed.
    if (_touchDown) {
        _scrollOffset += int(_touchMovePos.y - _touchDownPos.y);
        _touchDownPos = _touchMovePos;
        _touchDiff = _touchDownPos.y - sharedPreviousTouch.y;
        sharedPreviousTouch = _touchDownPos;
    } else if (_touchEnded) {
        _touchDownPos = _touchMovePos;
        // The release speed is whichever is larger in size, the last held frame's movement or the
        // movement since then, keeping the held sign. A held -4 with x -6 gives -6; a held 5 with
        // x 3 stays 5.
        const float x = _touchDownPos.y - sharedPreviousTouch.y;
        float d = _touchDiff;
        if (d <= 0 && x < d) d = x;
        if (d >= 0 && x > d) d = x;
        _touchDiff = d;
        _touchAdvance = d;
        _touchEnded = false;
    }
    if (_touchAdvance != 0) {
        // Momentum shrinks by a factor of 1.2 each frame and stops below 0.1 in size: 12 becomes
        // 10, 8.33, 6.94 and so on, stopping after about 27 frames.
        _touchAdvance = float(double(_touchAdvance) / 1.2);
        if (_touchAdvance > -0.1f && _touchAdvance < 0.1f) _touchAdvance = 0;
        _scrollOffset = int(float(_scrollOffset) + _touchAdvance);
    }
    // Clamped at the top before and after the bottom clamp, because most is negative for a short
    // list.
    if (_scrollOffset < 0) _scrollOffset = 0;
    const float sf = _scaleFactor;
    const float rows = 140 * sf * float(_nodeMoreGames.size()) - logicalScreen().height;
    // Rows' height beyond the screen plus 40·sf²: 4 rows at factor 1 on a 320-high screen give 560
    // - 320 + 40 = 280.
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
    // Keeps this layer and its scene alive through the show and hide calls below.
    const Ref<GameEngineMenuLayer> keep(this);
    const Ref<GameEngineScene> keepScene(scene);
    // The target shows before this layer hides. The name is cleared afterwards, so the next visit
    // falls back to "LrMenu" unless it is set again.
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
    if (!visible()) return false;
    // Keeps the layer alive while back or a press runs.
    const Ref<GameEngineMenuLayer> keep(this);
    if (GameEngineGameController::keyGoesBack(key)) {
        back();
        return true;
    }
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    // A press that had to scroll only moves the mark; a second press then acts.
    if (GameEngineGameController::keyPresses(key)) {
        // A row the mouse scrolled out of the list's region is brought back first: a press acts
        // only on what shows.
        if (scrollToShow(navigation->focused())) navigation->update();
        else pressFocused(navigation->focused());
        return true;
    }
    switch (key) {
        case platform::kControllerKeyLeft:
        case platform::kControllerKeyUp:
            navigation->prev();
            break;
        case platform::kControllerKeyDown:
        case platform::kControllerKeyRight:
            navigation->next();
            break;
        default:
            // Other keys are left to other handlers.
            return false;
    }
    // Moves the focus first, then scrolls to the newly focused row, and only then places the mark.
    scrollToShow(navigation->focused());
    navigation->update();  // the mark placed where the row now stands
    return true;
}

// Finds the row that owns a buy or trailer button; the back corner and unknown nodes give nullptr.
GameEngineMoreGamesNode* GameEngineMenuMoreGamesLayer::entryOf(QNNode* node) const {
    if (!node) return nullptr;
    for (const Ref<GameEngineMoreGamesNode>& entry : _nodeMoreGames)
        if (entry->spriteGetIt() == node || entry->spriteTrailer() == node) return entry.get();
    return nullptr;
}

// A key on a row's button does what a tap on it does; on back, goes back.
void GameEngineMenuMoreGamesLayer::pressFocused(QNNode* focused) {
    if (!focused) return;
    if (focused == _backCorner.get()) {
        if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
        back();
        return;
    }
    GameEngineMoreGamesNode* entry = entryOf(focused);
    if (!entry) return;
    // Keeps the row alive while its action runs.
    const Ref<GameEngineMoreGamesNode> keep(entry);
    if (focused == entry->spriteGetIt()) {
        // The store page, whether or not the preview has come yet.
        if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
        GameEngineAffiliate::Instance()->openAffiliateFor(entry->iTunesPath(), "MOREGAMES");
        return;
    }
    // The trailer button acts through the row's touch handler at the button's position, converted
    // to touch points by dividing by the scale factor.
    const CGPoint p = focused->position();
    entry->handleTouch(CGPointMake(p.x / _scaleFactor, p.y / _scaleFactor));
}

// Scrolls the least that shows the focused row whole in the list's region: from its top edge to the
// lowest thing it draws. The first row brings the list's head with it, its header whole.
bool GameEngineMenuMoreGamesLayer::scrollToShow(QNNode* focused) {
    GameEngineMoreGamesNode* entry = entryOf(focused);
    if (!entry) return false;
    const CGRect region = listRegion();
    // A row spans from 70 points (scaled) above its y down to its depth below it.
    const float top = float(entry->yPos()) + 70 * _scaleFactor;
    const float bottom = float(entry->yPos()) - entry->depth();
    const int before = _scrollOffset;
    // The first row always goes to offset 0 so the header shows. Other rows move by the fewest
    // whole points: a top 12.5 above the region lowers the offset by 13.
    if (entry == _nodeMoreGames.front().get())
        _scrollOffset = 0;
    else if (top > CGRectGetMaxY(region))
        _scrollOffset -= int(std::ceil(top - CGRectGetMaxY(region)));
    else if (bottom < region.origin.y)
        _scrollOffset += int(std::ceil(region.origin.y - bottom));
    if (_scrollOffset < 0) _scrollOffset = 0;
    // Drops momentum and any pending release, so the next update does not scroll the row away
    // again.
    _touchAdvance = 0;
    _touchEnded = false;
    relayout();
    return _scrollOffset != before;
}
