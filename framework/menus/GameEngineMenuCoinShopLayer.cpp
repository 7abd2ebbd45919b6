/*
 * Runs the coin-shop menu layer. initFromDict gathers the numbered row nodes into lines. show()
 * resets to the first group, and updateCategory then calls updateLines, which fills each row from
 * the selected group's items starting at _firstVisibleIndex. updateItemState decides which of a
 * row's nodes are visible for its line type. A press on a row only records where it started;
 * qnMove turns it into a drag that scrolls one row per 31 units, and a release that never became a
 * drag goes to lineClickedEnded. That method reveals the buy button, buys, jumps to the coins
 * group or selects the item. The shop state lives in the global gameEngineCoinShop, and every use
 * checks it for null. A refused purchase marks the row out of coins and sets a countdown;
 * tickCoinShop runs it down and redraws the rows when it ends.
 */
#include "framework/menus/GameEngineMenuCoinShopLayer.h"

#include <cmath>

#include "engine/actions/QNActionInterval.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/menus/GameEngineNodeProtocol.h"
#include "framework/shop/GameEngineCoinShop.h"
#include "platform/foundation/Paths.h"
#include "platform/input/ControllerKeys.h"

namespace {
// Nodes that implement GameEngineNodeProtocol, such as GameEngineLabel, go through their own show
// and hide; others just toggle visibility. A null node is ignored.
void showNode(QNNode* node, bool shown) {
    if (!node) return;
    if (auto* protocol = dynamic_cast<GameEngineNodeProtocol*>(node))
        shown ? protocol->show() : protocol->hide();
    else
        node->setVisible(shown);
}

void setText(QNLabelBMFont* label, const std::string& text) {
    if (label) label->setString(text);
}

void setButtonOpacity(GameEngineImageButton* button, uint8_t opacity) {
    if (button) button->setOpacity(opacity);
}

bool isShown(QNNode* node) { return node && node->visible(); }
}  // namespace

// ---- rows ----

GameEngineCoinShopLine* GameEngineCoinShopLine::line() {
    auto* l = new GameEngineCoinShopLine();
    // Passing true means the new row is always handed back.
    return autoreleasedIf(l, true);
}

// Only the row's own flag and its non-null nodes change; missing parts of a row are skipped.
void GameEngineCoinShopLine::setVisible(bool visible) {
    _visible = visible;
    for (QNNode* node : {static_cast<QNNode*>(_btnFrame.get()), static_cast<QNNode*>(_spItem.get()),
                         static_cast<QNNode*>(_btnBuy.get()), static_cast<QNNode*>(_lblText.get()),
                         static_cast<QNNode*>(_lblPrice.get()), static_cast<QNNode*>(_spPriceIcon.get()),
                         static_cast<QNNode*>(_lblPriceText.get()), static_cast<QNNode*>(_btnGetCoins.get())})
        showNode(node, visible);
}

// ---- construction ----

GameEngineMenuCoinShopLayer::GameEngineMenuCoinShopLayer() {
    using L = GameEngineMenuCoinShopLayer;
    // The selector names here must match the strings that initFromDict gives to each row's
    // buttons.
    addButtonHandler("btnShopCategoryPrevClicked:", &L::btnShopCategoryPrevClicked);
    addButtonHandler("btnShopCategoryNextClicked:", &L::btnShopCategoryNextClicked);
    addButtonHandler("btnShopListUpClicked:", &L::btnShopListUpClicked);
    addButtonHandler("btnShopListDownClicked:", &L::btnShopListDownClicked);
    addButtonHandler("btnGetCoinsClicked:", &L::btnGetCoinsClicked);
    addButtonHandler("buyClicked:", &L::buyClicked);
    addButtonHandler("lineClicked:", &L::lineClicked);
    addPropertySlot("btnShopCategoryPrev", &_btnShopCategoryPrev);
    addPropertySlot("btnShopCategoryNext", &_btnShopCategoryNext);
    addPropertySlot("lblShopCategoryName", &_lblShopCategoryName);
    addPropertySlot("lblDescription", &_lblDescription);
    addPropertySlot("btnShopListUp", &_btnShopListUp);
    addPropertySlot("btnShopListDown", &_btnShopListDown);
    addPropertySlot("btnGetCoins", &_btnGetCoins);
    addPropertySlot("lblYourCoinsVal", &_lblYourCoinsVal);
}

// The base layer has to load the nodes first, because the rows are looked up by name from them.
bool GameEngineMenuCoinShopLayer::initFromDict(const std::string& fileName, const std::string& layerName) {
    if (!GameEngineMenuLayer::initFromDict(fileName, layerName)) return false;
    _lines.clear();
    // Rows are numbered from 1 and stop at the first missing or non-button frame; with frames 1, 2
    // and 4, only two rows are made. The other parts of a row may be absent and stay null.
    for (int n = 1;; ++n) {
        const std::string k = std::to_string(n);
        auto* frame = dynamic_cast<GameEngineImageButton*>(getNodeWithName("spShopLine" + k));
        if (!frame) break;
        GameEngineCoinShopLine* line = GameEngineCoinShopLine::line();
        line->setBtnFrame(frame);
        line->setSpItem(dynamic_cast<QNSprite*>(getNodeWithName("spShopItem" + k)));
        line->setBtnBuy(dynamic_cast<GameEngineImageButton*>(getNodeWithName("btnShopBuyIcon" + k)));
        line->setBtnGetCoins(dynamic_cast<GameEngineImageButton*>(getNodeWithName("btnShopGetCoinsIcon" + k)));
        line->setLblText(dynamic_cast<QNLabelBMFont*>(getNodeWithName("spShopText" + k)));
        line->setLblPrice(dynamic_cast<QNLabelBMFont*>(getNodeWithName("spShopPrice" + k)));
        line->setSpPriceIcon(dynamic_cast<QNSprite*>(getNodeWithName("spShopPriceIcon" + k)));
        line->setLblPriceText(dynamic_cast<QNLabelBMFont*>(getNodeWithName("lblShopPriceText" + k)));
        // The row's click plays on release, not on the press that may become a drag.
        _lineDownAudio = frame->audioClickPath();
        // Each row overwrites _lineDownAudio, so the sound kept is the last row's, and it is
        // played by lineClickedEnded.
        frame->setAudioClickPath("");
        frame->setSelectorOnTouch("lineClicked:");
        if (line->btnBuy()) line->btnBuy()->setSelectorOnTouch("buyClicked:");
        if (line->btnGetCoins()) line->btnGetCoins()->setSelectorOnTouch("btnGetCoinsClicked:");
        _lines.emplace_back(line);
    }
    // The description starts with the placeholder text until a row is released.
    updateDescriptionForItem(nullptr, nullptr);
    return true;
}

// ---- the selected group ----

int32_t GameEngineMenuCoinShopLayer::groupCount() const {
    return gameEngineCoinShop ? int32_t(gameEngineCoinShop->groups().size()) : 0;
}

int32_t GameEngineMenuCoinShopLayer::itemCount() const {
    return _selectedGroup ? int32_t(_selectedGroup->items().size()) : 0;
}

GameEngineCoinShopItem* GameEngineMenuCoinShopLayer::itemAt(int32_t index) const {
    // Negative or past-the-end indices give nullptr, which updateLines shows as an empty row.
    if (!_selectedGroup || index < 0 || index >= itemCount()) return nullptr;
    return _selectedGroup->items()[size_t(index)].get();
}

void GameEngineMenuCoinShopLayer::updateAvailableCoins() {
    setText(_lblYourCoinsVal, std::to_string(gameEngineCoinShop ? gameEngineCoinShop->availableCoins() : 0));
}

void GameEngineMenuCoinShopLayer::updateDescriptionForItem(GameEngineCoinShopItem* item, GameEngineCoinShopLine* line) {
    (void)line;
    if (!_lblDescription) return;
    if (!item) {
        _lblDescription->setString("Select and item above for detailed description");
        return;
    }
    const std::string* text = item->dict()["DetailedDescription"].string();
    // An item without a DetailedDescription string clears the description.
    _lblDescription->setString(text ? *text : std::string());
}

void GameEngineMenuCoinShopLayer::updateItemState(GameEngineCoinShopItem* item, GameEngineCoinShopLine* line) {
    if (!line) return;
    auto showPrice = [line](bool shown) {
        showNode(line->lblPrice(), shown);
        showNode(line->spPriceIcon(), shown);
        showNode(line->lblPriceText(), shown);
    };
    // Each case first shows the whole row and then hides parts of it, so that order must stay.
    switch (line->lineType()) {
        case kGameEngineCoinShopLineEmpty: line->setVisible(false); break;
        case kGameEngineCoinShopLineOutOfCoins:
            line->setVisible(true);
            showNode(line->btnBuy(), false);
            showNode(line->spItem(), false);
            showPrice(false);
            // The row text stays visible with "Out of coins". The get-coins button appears only
            // when the shop has a primary coins group to jump to.
            showNode(line->btnGetCoins(), gameEngineCoinShop && gameEngineCoinShop->primaryCoinsGroup());
            break;
        case kGameEngineCoinShopLineWatchVideo:
        case kGameEngineCoinShopLineFacebookLike:
            line->setVisible(true);
            showNode(line->btnBuy(), false);
            showNode(line->btnGetCoins(), false);
            // spItem is left shown by setVisible(true).
            showPrice(true);
            break;
        default: {
            line->setVisible(true);
            // The buy button always starts hidden here; lineClickedEnded reveals it on the first
            // release.
            showNode(line->btnBuy(), false);
            showNode(line->btnGetCoins(), false);
            showNode(line->spItem(), true);
            const bool bought = item && gameEngineCoinShop && gameEngineCoinShop->itemPurchased(item->itemName());
            // The price is hidden for items that are already bought or cost 0.
            showPrice(item && !bought && item->price() != 0);
            break;
        }
    }
}

void GameEngineMenuCoinShopLayer::updateLines() {
    // Any refresh cancels a pending out-of-coins countdown, because this redraw already restores
    // the rows.
    _qnUpdateLinesCounter = 0;
    for (size_t i = 0; i < _lines.size(); ++i) {
        GameEngineCoinShopLine* line = _lines[i];
        // Row i shows item _firstVisibleIndex + i. With 4 rows, a first index of 2 and 5 items,
        // the rows show items 2 to 4 and the last row is empty.
        GameEngineCoinShopItem* item = itemAt(_firstVisibleIndex + int32_t(i));
        if (item) {
            line->setLineType(kGameEngineCoinShopLineItem);
            setText(line->lblText(), item->description());
            setText(line->lblPrice(), std::to_string(item->price()));
            // If the path is empty or the image does not load, the sprite keeps its previous
            // texture.
            if (line->spItem() && !item->imagePath().empty())
                if (QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(item->imagePath())) {
                    line->spItem()->setTexture(texture);
                    const CGSize size = texture->contentSize();
                    line->spItem()->setTextureRect(CGRectMake(0, 0, size.width, size.height));
                }
            setText(line->lblPriceText(), item->currency());
            // The subclass hook runs after the default texts are set, and before the video and
            // like rows replace the type, so "Watch an Ad" wins over any text it sets.
            adjustItem(item, line, _selectedGroup);
            if (item->itemName() == "WatchVideo") {
                setText(line->lblText(), "Watch an Ad");
                line->setLineType(kGameEngineCoinShopLineWatchVideo);
            } else if (item->itemName() == "FacebookLike") {
                line->setLineType(kGameEngineCoinShopLineFacebookLike);
            }
        } else {
            line->setLineType(kGameEngineCoinShopLineEmpty);
        }
        updateItemState(item, line);
    }
    setButtonOpacity(_btnShopListUp, _firstVisibleIndex != 0 ? 255 : 128);
    // Dimmed whenever the last item is already on screen, also when the group fills fewer rows.
    setButtonOpacity(_btnShopListDown, _firstVisibleIndex + int32_t(_lines.size()) >= itemCount() ? 128 : 255);
}

void GameEngineMenuCoinShopLayer::updateCategory() {
    const int32_t count = groupCount();
    // Any index that is out of range falls back to the first group, not the nearest one.
    if (_selectedGroupIndex >= count || _selectedGroupIndex < 0) _selectedGroupIndex = 0;
    // Without groups nothing is indexed: every row empty, no name, both group buttons dimmed.
    _selectedGroup = count > 0 ? gameEngineCoinShop->groups()[size_t(_selectedGroupIndex)].get() : nullptr;
    setText(_lblShopCategoryName, _selectedGroup ? _selectedGroup->groupName() : std::string());
    _firstVisibleIndex = 0;
    updateLines();
    GameEngineCoinShopGroup* coins = gameEngineCoinShop ? gameEngineCoinShop->primaryCoinsGroup() : nullptr;
    // The get-coins button is shown only while some other group is selected.
    showNode(_btnGetCoins, coins && _selectedGroup != coins);
    setButtonOpacity(_btnShopCategoryPrev, _selectedGroupIndex == 0 ? 128 : 255);
    // With no groups, Next is dimmed, and Prev is dimmed too because the index was reset to 0.
    setButtonOpacity(_btnShopCategoryNext, count == 0 || _selectedGroupIndex == count - 1 ? 128 : 255);
}

// ---- buttons ----

void GameEngineMenuCoinShopLayer::btnShopCategoryPrevClicked(GameEngineImageButton*) {
    // At the first group the click still redraws, and updateCategory scrolls back to the top.
    if (_selectedGroupIndex > 0) --_selectedGroupIndex;
    updateCategory();
    updateDescriptionForItem(nullptr, nullptr);
}

void GameEngineMenuCoinShopLayer::btnShopCategoryNextClicked(GameEngineImageButton*) {
    // With no groups the bound is -1, so the index stays 0.
    if (_selectedGroupIndex < groupCount() - 1) ++_selectedGroupIndex;
    updateCategory();
    updateDescriptionForItem(nullptr, nullptr);
}

void GameEngineMenuCoinShopLayer::btnShopListUpClicked(GameEngineImageButton*) {
    if (_firstVisibleIndex > 0) --_firstVisibleIndex;
    updateLines();
}

void GameEngineMenuCoinShopLayer::btnShopListDownClicked(GameEngineImageButton*) {
    // The list scrolls only while items remain below the last row; with 4 rows and 6 items the
    // first index stops at 2.
    if (_firstVisibleIndex + int32_t(_lines.size()) < itemCount()) ++_firstVisibleIndex;
    updateLines();
}

bool GameEngineMenuCoinShopLayer::onControllerKeyDown(int32_t key) {
    if (visible() && (key == platform::kControllerKeyUp || key == platform::kControllerKeyDown)) {
        const int32_t before = _firstVisibleIndex;
        if (key == platform::kControllerKeyUp) btnShopListUpClicked(nullptr);
        else btnShopListDownClicked(nullptr);
        // The key is consumed only when the list actually moved, so at either end the base layer's
        // key handling still runs.
        if (_firstVisibleIndex != before) return true;
    }
    return GameEngineMenuLayer::onControllerKeyDown(key);
}

void GameEngineMenuCoinShopLayer::btnGetCoinsClicked(GameEngineImageButton*) { showPrimaryCoinsGroup(); }

void GameEngineMenuCoinShopLayer::showPrimaryCoinsGroup() {
    GameEngineCoinShopGroup* coins = gameEngineCoinShop ? gameEngineCoinShop->primaryCoinsGroup() : nullptr;
    if (!coins) return;
    const auto& groups = gameEngineCoinShop->groups();
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get() == coins) {
            _selectedGroupIndex = int32_t(i);
            updateCategory();
            return;
        }
}

void GameEngineMenuCoinShopLayer::showGroup(const std::string& groupName) {
    if (!gameEngineCoinShop) return;
    const auto& groups = gameEngineCoinShop->groups();
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i]->groupName() == groupName) {
            _selectedGroupIndex = int32_t(i);
            updateCategory();
            return;
        }
}

void GameEngineMenuCoinShopLayer::buyClicked(GameEngineImageButton* sender) {
    for (size_t i = 0; i < _lines.size(); ++i) {
        GameEngineCoinShopLine* line = _lines[i];
        // Rows are matched by their buy button; a null sender matches no row and the click does
        // nothing.
        if (!sender || line->btnBuy() != sender) continue;
        GameEngineCoinShopItem* item = itemAt(_firstVisibleIndex + int32_t(i));
        if (!item || !gameEngineCoinShop) return;
        // The reference keeps the item alive while buyItem, itemSelected and updateLines run.
        const Ref<GameEngineCoinShopItem> keep(item);
        if (gameEngineCoinShop->coinsAvailable(item->price())) {
            // Item and coins change together or not at all; a refused purchase leaves the rows as they were.
            if (gameEngineCoinShop->buyItem(item->itemName(), item->price())) {
                updateAvailableCoins();
                itemSelected(item, _selectedGroup);
            }
            updateLines();
        } else {
            // The row turns into an out-of-coins row without changing the list. The countdown
            // restores it once tickCoinShop has used up 1.5 of its dt.
            line->setLineType(kGameEngineCoinShopLineOutOfCoins);
            setText(line->lblText(), "Out of coins");
            updateItemState(item, line);
            _qnUpdateLinesCounter = 1.5f;
        }
        return;
    }
}

// ---- row touches ----

void GameEngineMenuCoinShopLayer::lineClicked(GameEngineImageButton* sender) {
    if (!sender) return;
    // This runs on the press. Whether it becomes a tap or a drag is only settled in qnMove and
    // qnUp.
    _touchLineDown = true;
    _lastTouchDown = sender->lastTouch();
    _lineMib = sender;
}

void GameEngineMenuCoinShopLayer::qnMove(CGPoint point) {
    if (!visible() || !_touchLineDown) return;
    if (!_lineMoveMode) {
        // Moving more than 5 units from the press only switches to drag mode. The start point
        // stays the press, so the next move measures from there.
        if (std::hypot(point.x - _lastTouchDown.x, point.y - _lastTouchDown.y) > 5) _lineMoveMode = true;
        return;
    }
    // Every 31 units of vertical travel scroll one row and move the base point. Going from y 100
    // to 135 gives dy 35: one Down step, with 135 as the new base.
    const int dy = int(point.y - _lastTouchDown.y);
    if (dy >= 31) {
        btnShopListDownClicked(nullptr);
        _lastTouchDown = point;
    } else if (dy <= -31) {
        btnShopListUpClicked(nullptr);
        _lastTouchDown = point;
    }
}

void GameEngineMenuCoinShopLayer::qnUp(CGPoint point) {
    (void)point;
    if (!visible()) return;
    // A release counts as a row tap only if the press never turned into a drag.
    if (!_lineMoveMode && _touchLineDown && _lineMib) {
        // The button is held by a reference for the duration of the handler.
        const Ref<GameEngineImageButton> button = _lineMib;
        lineClickedEnded(button);
    }
    // Both flags are cleared after every visible release, so the next press starts fresh.
    _touchLineDown = false;
    _lineMoveMode = false;
}

void GameEngineMenuCoinShopLayer::lineClickedEnded(GameEngineImageButton* button) {
    if (!_lineDownAudio.empty() && gameEngineAudio) gameEngineAudio->playEffect(_lineDownAudio);
    GameEngineCoinShopLine* chosen = nullptr;
    // The loop runs over a copy of the list, which holds a reference to each row while handlers
    // run.
    const std::vector<Ref<GameEngineCoinShopLine>> lines = _lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        GameEngineCoinShopLine* line = lines[i];
        GameEngineCoinShopItem* item = itemAt(_firstVisibleIndex + int32_t(i));
        if (button && line->btnFrame() == button) {
            updateDescriptionForItem(item, line);
            // A buy button that is already showing means this is the second release on this row,
            // so it buys.
            if (isShown(line->btnBuy())) {
                buyClicked(line->btnBuy());
                return;
            }
            // A row showing get-coins is an out-of-coins row, and releasing it jumps to the coins
            // group.
            if (isShown(line->btnGetCoins())) {
                btnGetCoinsClicked(line->btnGetCoins());
                return;
            }
            // Items already owned or free are selected straight away instead of offering the buy
            // button.
            if (item && ((gameEngineCoinShop && gameEngineCoinShop->itemPurchased(item->itemName())) || item->price() == 0)) {
                itemSelected(item, _selectedGroup);
                updateLines();
                return;
            }
            chosen = line;
        }
        // Rows with items are redrawn, including the chosen row before its reveal below, so any
        // buy button revealed on an earlier release goes away.
        if (item) updateItemState(item, line);
    }
    // The price gives way to the buy button; a second release on the row buys.
    if (chosen && chosen->lineType() == kGameEngineCoinShopLineItem) {
        showNode(chosen->btnBuy(), true);
        showNode(chosen->spPriceIcon(), false);
        showNode(chosen->lblPriceText(), false);
    }
}

// ---- time, video, showing ----

void GameEngineMenuCoinShopLayer::tickCoinShop(float dt) {
    // The countdown runs only while it is positive, and only the tick that crosses zero calls
    // updateLines. From 1.5 with a dt of 0.5, that is the third tick.
    if (_qnUpdateLinesCounter <= 0) return;
    _qnUpdateLinesCounter -= dt;
    if (_qnUpdateLinesCounter <= 0) updateLines();
}

void GameEngineMenuCoinShopLayer::videoDidFinish() {
    // Credits _videoRevenue coins, which has to be set before the video ends.
    if (gameEngineCoinShop) gameEngineCoinShop->coinsPurchased(_videoRevenue);
    // The coin label pulses twice, in four steps of 0.3 for 1.2 in total.
    if (_lblYourCoinsVal)
        _lblYourCoinsVal->runAction(QNSequence::actions(
            {QNScaleTo::actionWithDuration(0.3f, 1.1f), QNScaleTo::actionWithDuration(0.3f, 1.0f),
             QNScaleTo::actionWithDuration(0.3f, 1.1f), QNScaleTo::actionWithDuration(0.3f, 1.0f)}));
    updateAvailableCoins();
    updateLines();
}

void GameEngineMenuCoinShopLayer::videoWillClose() {
    // The soundtrack resumes only if the caller marked it as playing before the video.
    if (_backgroundMusicWasPlaying && gameEngineAudio) gameEngineAudio->playBackgroundMusic("soundtrack.mp3", true);
}

void GameEngineMenuCoinShopLayer::show() {
    // The base layer is shown first, and then the layer resets to the first group, scrolled to the
    // top.
    GameEngineMenuLayer::show();
    _selectedGroupIndex = 0;
    _firstVisibleIndex = 0;
    updateAvailableCoins();
    updateCategory();
    updateDescriptionForItem(nullptr, nullptr);
    // The tick runs only while the layer is shown; hide() stops it.
    schedule(&GameEngineMenuCoinShopLayer::tickCoinShop);
}

void GameEngineMenuCoinShopLayer::hide() {
    unschedule(&GameEngineMenuCoinShopLayer::tickCoinShop);
    GameEngineMenuLayer::hide();
}
