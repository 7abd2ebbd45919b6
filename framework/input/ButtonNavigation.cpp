#include "framework/input/ButtonNavigation.h"

#include "engine/base/QNNode.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/GameEngineGameController.h"

ButtonNavigation* buttonNavigation = nullptr;

namespace {
QNSprite* highlightSprite() { return gameEngineGameController ? gameEngineGameController->focusMark() : nullptr; }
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
    if (_activeItemSprite) _activeItemSprite->removeFromParentAndCleanup(true);
    if (buttonNavigation == this) buttonNavigation = nullptr;
}

bool ButtonNavigation::init() {
    _items.clear();
    _activeItemSprite = highlightSprite();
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

void ButtonNavigation::update() {
    if (_activeItemSprite) _activeItemSprite->removeFromParentAndCleanup(true);
    _activeItemSprite = highlightSprite();
    if (!_activeItemSprite) return;
    if (!_active && !_items.empty()) _active = _items.front();
    if (!_active || !_active->item()) return;
    QNNode* node = _active->item();
    const CGSize size = node->contentSize();
    const uint32_t align = _active->align();
    float x = 0, y = 0;
    if (align & kButtonAlignTop) y += size.height;
    if (align & kButtonAlignRight) x += size.width;
    if (align & kButtonAlignCenterX) x += size.width / 2;
    if (align & kButtonAlignCenterY) y += size.height / 2;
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
        // is visible.
        for (int looked = 1; looked < n && i != k; ++looked) {
            QNNode* node = _items[static_cast<size_t>(i)]->item();
            if (node && node->visible()) break;
            i = (i + step + n) % n;
        }
        if (k < 0) {
            QNNode* node = _items[static_cast<size_t>(i)]->item();
            if (!node || !node->visible()) i = start;
        }
        _active = _items[static_cast<size_t>(i)];
    }
    update();
}

void ButtonNavigation::next() { move(1); }

void ButtonNavigation::prev() { move(-1); }

void ButtonNavigation::fire() {
    if (!_active) return;
    if (auto* item = dynamic_cast<QNMenuItem*>(_active->item())) item->activate();
}

void ButtonNavigation::focus(QNNode* node) {
    for (const Ref<ButtonItem>& entry : _items) {
        if (entry->item() == node) {
            _active = entry;
            break;
        }
    }
    update();
}
