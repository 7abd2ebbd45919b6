#pragma once
// A full-window layer of menu items that turns one-by-one touches into presses: the item under a
// new touch is highlighted, the highlight follows the finger, and the item under the finger when
// the touch ends is activated. Items are the menu's children; positions are relative to the
// window centre. It can also lay its items out in a column, a row, or a grid.
#include <vector>

#include "engine/layers/QNLayer.h"
#include "engine/menus/QNMenuItem.h"

enum {
    kQNMenuStateWaiting = 0,
    kQNMenuStateTrackingTouch = 1,
};

inline constexpr int kQNMenuHandlerPriority = -128;

class QNMenu : public QNLayerRGBA {
public:
    static QNMenu* menuWithItems(const std::vector<QNMenuItem*>& items) { return menuWithArray(items); }
    static QNMenu* menuWithArray(const std::vector<QNMenuItem*>& items);

    QNMenu() = default;
    bool init() override { return initWithArray({}); }
    bool initWithArray(const std::vector<QNMenuItem*>& items);

    // Leaving the stage while an item is pressed unselects it without activating it.
    void onExit() override;
    void setHandlerPriority(int priority);

    // The visible, enabled item whose active area holds the touch, first in child order.
    QNMenuItem* itemForTouch(UITouch* touch);
    bool qnTouchBegan(UITouch* touch, UIEvent* event) override;
    void qnTouchMoved(UITouch* touch, UIEvent* event) override;
    void qnTouchEnded(UITouch* touch, UIEvent* event) override;
    void qnTouchCancelled(UITouch* touch, UIEvent* event) override;

    void alignItemsVertically() { alignItemsVerticallyWithPadding(5); }
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally() { alignItemsHorizontallyWithPadding(5); }
    void alignItemsHorizontallyWithPadding(float padding);
    // Entry r: the number of items in row r, rows top to bottom.
    void alignItemsInColumns(const std::vector<unsigned>& columns) { alignItemsInColumnsWithArray(columns); }
    void alignItemsInColumnsWithArray(const std::vector<unsigned>& columns);
    // Entry k: the number of items in column k, columns left to right.
    void alignItemsInRows(const std::vector<unsigned>& rows) { alignItemsInRowsWithArray(rows); }
    void alignItemsInRowsWithArray(const std::vector<unsigned>& rows);

    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    int state() const { return _state; }
    QNMenuItem* selectedItem() const { return _selectedItem; }

protected:
    ~QNMenu() override = default;
    // The children in order (a snapshot).
    std::vector<QNNode*> items() const;

    int _state = kQNMenuStateWaiting;
    // Held while tracking, so an item removed meanwhile is still safe to unselect.
    Ref<QNMenuItem> _selectedItem;
    bool _enabled = false;
};
