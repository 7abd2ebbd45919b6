#include "framework/input/ButtonNavigation.h"

#include "engine/base/QNNode.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/GameEngineGameController.h"
#include "platform/foundation/NotificationCenter.h"

ButtonNavigation* buttonNavigation = nullptr;

namespace {
QNSprite* highlightSprite() { return gameEngineGameController ? gameEngineGameController->focusMark() : nullptr; }

// What the player sees and can press: on the stage, visible with all its parents, and enabled
// when it is a menu item.
bool shown(QNNode* node) {
    if (!node || !node->isRunning()) return false;
    for (QNNode* n = node; n; n = n->parent())
        if (!n->visible()) return false;
    auto* item = dynamic_cast<QNMenuItem*>(node);
    return !item || item->isEnabled();
}

// Points between the mark and the button it stands beside.
constexpr float kMarkGap = 2;
}  // namespace

ButtonItem* ButtonItem::itemWithNode(QNNode* item, uint32_t align) {
    auto* b = new ButtonItem();
    b->_item = item;
    b->_align = align;
    b->autorelease();
    return b;
}

ButtonNavigation* ButtonNavigation::Instance() {
    if (!buttonNavigation) {
        buttonNavigation = new ButtonNavigation();
        buttonNavigation->init();
    }
    return buttonNavigation;
}

ButtonNavigation::~ButtonNavigation() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (_activeItemSprite) _activeItemSprite->removeFromParentAndCleanup(true);
    if (buttonNavigation == this) buttonNavigation = nullptr;
}

bool ButtonNavigation::init() {
    _items.clear();
    _activeItemSprite = highlightSprite();
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, kGameEngineFocusMarkChangedNotification, [this](const platform::Notification&) { update(); });
    return true;
}

void ButtonNavigation::addItems(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) {
        if (!e.first) break;
        _items.emplace_back(ButtonItem::itemWithNode(e.first, e.second));
    }
    update();
}

void ButtonNavigation::removeItem(QNNode* node) {
    if (_active && _active->item() == node) {
        if (_activeItemSprite && node && _activeItemSprite->parent() == node)
            _activeItemSprite->removeFromParentAndCleanup(true);
        _active = nullptr;
    }
    for (auto it = _items.begin(); it != _items.end(); ++it) {
        if ((*it)->item() == node) {
            _items.erase(it);
            break;
        }
    }
}

void ButtonNavigation::removeItems(std::initializer_list<QNNode*> nodes) {
    for (QNNode* node : nodes) {
        if (!node) break;
        removeItem(node);
    }
    update();
}

void ButtonNavigation::clean() {
    while (!_items.empty()) {
        const Ref<ButtonItem> first = _items.front();
        removeItem(first->item());
        if (!_items.empty() && _items.front().get() == first.get()) _items.erase(_items.begin());
    }
    update();
}

ButtonItem* ButtonNavigation::firstShown() const {
    for (const Ref<ButtonItem>& entry : _items)
        if (shown(entry->item())) return entry.get();
    return nullptr;
}

void ButtonNavigation::update() {
    if (_activeItemSprite) _activeItemSprite->removeFromParentAndCleanup(true);
    _activeItemSprite = highlightSprite();
    if (!_activeItemSprite) return;
    // A button that went (hidden, disabled, off the stage) gives the focus to the first one shown.
    // When none shows (the screen is hidden, as in the first half of its fade) the focus stays, and
    // its mark shows with the screen.
    if (!_active || !shown(_active->item()))
        if (ButtonItem* first = firstShown()) _active = first;
    if (!_active || !_active->item()) return;
    QNNode* node = _active->item();
    const CGSize size = node->contentSize();
    const uint32_t align = _active->align();
    // The mark stands beside the button on the side the alignment names, never over its caption:
    // right of its right edge, left of its left edge, or above or below it where it is centred.
    float x = -kMarkGap, anchorX = 1;
    if (align & kButtonAlignRight) x = size.width + kMarkGap, anchorX = 0;
    else if (align & kButtonAlignCenterX) x = size.width / 2, anchorX = 0.5f;
    float y = -kMarkGap, anchorY = 1;
    if (align & kButtonAlignTop) y = size.height + kMarkGap, anchorY = 0;
    else if (align & kButtonAlignCenterY) y = size.height / 2, anchorY = 0.5f;
    if (anchorX == 0.5f && anchorY == 0.5f) x = size.width + kMarkGap, anchorX = 0;
    if (const float room = _active->markRoom(); room > 0 && anchorX == 0) {
        const float wide = _activeItemSprite->contentSize().width * _activeItemSprite->scaleX();
        const float fits = room - 2 * kMarkGap;
        if (wide > fits && wide > 0) _activeItemSprite->setScale(_activeItemSprite->scaleX() * fits / wide);
        x = size.width + room / 2, anchorX = 0.5f;
    }
    _activeItemSprite->setAnchorPoint(CGPointMake(anchorX, anchorY));
    _activeItemSprite->setPosition(CGPointMake(x, y));
    node->addChild(_activeItemSprite.get(), 1000);
}

int ButtonNavigation::indexOfActive() const {
    for (size_t i = 0; i < _items.size(); ++i)
        if (_items[i].get() == _active.get()) return static_cast<int>(i);
    return -1;
}

void ButtonNavigation::move(int step) {
    const int n = static_cast<int>(_items.size());
    if (n > 0) {
        const int k = indexOfActive();
        // Without a focus the walk starts at the first (or, backwards, the last) entry.
        int i = k >= 0 ? (k + step + n) % n : (step > 0 ? 0 : n - 1);
        const int start = i;
        // At most one lap: every entry is looked at once, the walk ends where it began when none
        // is shown.
        for (int looked = 1; looked < n && i != k; ++looked) {
            if (shown(_items[static_cast<size_t>(i)]->item())) break;
            i = (i + step + n) % n;
        }
        if (k < 0 && !shown(_items[static_cast<size_t>(i)]->item())) i = start;
        // Nothing shows: the focus stays where it was (pressing nothing while it is hidden).
        if (shown(_items[static_cast<size_t>(i)]->item())) _active = _items[static_cast<size_t>(i)];
    }
    update();
}

void ButtonNavigation::next() { move(1); }

void ButtonNavigation::prev() { move(-1); }

void ButtonNavigation::fire() {
    if (!_active || !shown(_active->item())) return;
    const Ref<ButtonItem> pressed = _active;  // the press may change the entries
    if (auto* item = dynamic_cast<QNMenuItem*>(pressed->item())) item->activate();
}

void ButtonNavigation::focus(QNNode* node) {
    if (shown(node)) {
        for (const Ref<ButtonItem>& entry : _items) {
            if (entry->item() == node) {
                _active = entry;
                break;
            }
        }
    }
    update();
}

void ButtonNavigation::setMarkRoom(QNNode* node, float room) {
    for (const Ref<ButtonItem>& entry : _items)
        if (entry->item() == node) entry->setMarkRoom(room);
    update();
}

QNNode* ButtonNavigation::focused() const { return _active && shown(_active->item()) ? _active->item() : nullptr; }
