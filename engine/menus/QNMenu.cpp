/*
 * Implements the menu: a full-window layer registered one by one at kQNMenuHandlerPriority. On
 * touch begin it hit-tests its children, holds the pressed item in _selectedItem while _state is
 * tracking, and activates that item when the touch ends. Every way out of tracking (touch end,
 * cancel, onExit) clears _selectedItem and resets _state before calling into the item. The
 * alignment methods read the children through items() and only set positions, relative to the
 * menu's centre.
 */
#include "engine/menus/QNMenu.h"

#include <algorithm>

#include "engine/base/QNDirector.h"
#include "engine/input/QNTouchDispatcher.h"

namespace {
// The game runs full screen: no status bar takes room from the window.
constexpr float kStatusBarHeight = 0;
}  // namespace

QNMenu* QNMenu::menuWithArray(const std::vector<QNMenuItem*>& items) {
    auto* menu = new QNMenu();
    return autoreleasedIf(menu, menu->initWithArray(items));
}

bool QNMenu::initWithArray(const std::vector<QNMenuItem*>& items) {
    if (!QNLayerRGBA::init()) return false;
    // Priority and mode are set before touch is enabled, so the registration made when the menu
    // starts running is targeted at priority -128.
    setTouchPriority(kQNMenuHandlerPriority);
    setTouchMode(QNTouchModeOneByOne);
    setTouchEnabled(true);
    _enabled = true;

    CGSize s = QNDirector::sharedDirector()->winSize();
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    setContentSize(s);
    // Centred on the window; with a zero status-bar height this is exactly (w/2, h/2).
    setPosition(CGPointMake(s.width / 2, (s.height - kStatusBarHeight) / 2));

    // z counts every entry, nulls included, so each item's z-order equals its index in the list.
    int z = 0;
    for (QNMenuItem* item : items) {
        if (item) addChild(item, z);
        ++z;
    }
    _selectedItem = nullptr;
    _state = kQNMenuStateWaiting;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void QNMenu::onExit() {
    if (_state == kQNMenuStateTrackingTouch) {
        // The local reference keeps the item alive for unselected even after _selectedItem lets go
        // of it.
        Ref<QNMenuItem> item = _selectedItem;
        _selectedItem = nullptr;
        _state = kQNMenuStateWaiting;
        if (item) item->unselected();
    }
    QNLayerRGBA::onExit();
}

void QNMenu::setHandlerPriority(int priority) {
    // Changes the priority only inside the dispatcher. _touchPriority keeps its old value, so a
    // later re-registration uses that old value.
    if (QNTouchDispatcher* dispatcher = QNTouchDispatcher::sharedDispatcher()) dispatcher->setPriority(priority, this);
}

std::vector<QNNode*> QNMenu::items() const {
    std::vector<QNNode*> out;
    QNArray* kids = children();
    // A null children list yields an empty vector.
    for (uint32_t i = 0; kids && i < kids->count(); ++i) out.push_back(static_cast<QNNode*>(kids->objectAtIndex(i)));
    return out;
}

QNMenuItem* QNMenu::itemForTouch(UITouch* touch) {
    if (!touch) return nullptr;
    // The touch goes from view to GL coordinates, then into each item's node space, and is tested
    // against the item's active area. Children that are not QNMenuItem are skipped.
    CGPoint location = QNDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
    for (QNNode* child : items()) {
        auto* item = dynamic_cast<QNMenuItem*>(child);
        if (!item || !item->visible() || !item->isEnabled()) continue;
        CGPoint local = item->convertToNodeSpace(location);
        if (CGRectContainsPoint(item->activeArea(), local)) return item;
    }
    return nullptr;
}

bool QNMenu::qnTouchBegan(UITouch* touch, UIEvent*) {
    // Declines the touch, leaving it for other delegates, when already tracking, when the menu is
    // hidden or disabled, or when any ancestor is hidden.
    if (_state != kQNMenuStateWaiting || !_visible || !_enabled) return false;
    for (QNNode* c = _parent; c; c = c->parent())
        if (!c->visible()) return false;

    _selectedItem = itemForTouch(touch);
    // A touch that lands on no item is not claimed.
    if (!_selectedItem) return false;
    _selectedItem->selected();
    _state = kQNMenuStateTrackingTouch;
    return true;
}

void QNMenu::qnTouchMoved(UITouch* touch, UIEvent*) {
    if (_state != kQNMenuStateTrackingTouch) return;
    QNMenuItem* current = itemForTouch(touch);
    // Sliding off every item leaves nothing selected but keeps tracking, so sliding back onto an
    // item selects it again; ending the touch off all items activates nothing.
    if (current == _selectedItem.get()) return;
    if (_selectedItem) _selectedItem->unselected();
    _selectedItem = current;
    if (_selectedItem) _selectedItem->selected();
}

void QNMenu::qnTouchEnded(UITouch*, UIEvent*) {
    // Back to waiting before the callback, which may take the menu off the stage.
    Ref<QNMenuItem> item = _selectedItem;
    _selectedItem = nullptr;
    _state = kQNMenuStateWaiting;
    if (item) {
        item->unselected();
        item->activate();
    }
}

// The same reset as touch end, without activation.
void QNMenu::qnTouchCancelled(UITouch*, UIEvent*) {
    Ref<QNMenuItem> item = _selectedItem;
    _selectedItem = nullptr;
    _state = kQNMenuStateWaiting;
    if (item) item->unselected();
}

// ---- alignment ----

void QNMenu::alignItemsVerticallyWithPadding(float padding) {
    std::vector<QNNode*> kids = items();
    // Starting at -padding gives n items n-1 gaps. Example: scaled heights 20 and 30 with padding
    // 5 give a height of 55 and item centres at 17.5 and -12.5.
    float height = -padding;
    for (QNNode* c : kids) height += c->contentSize().height * c->scaleY() + padding;
    float y = height / 2.0f;
    for (QNNode* c : kids) {
        float h = c->contentSize().height * c->scaleY();
        c->setPosition(CGPointMake(0, y - h / 2.0f));
        y -= h + padding;
    }
}

void QNMenu::alignItemsHorizontallyWithPadding(float padding) {
    std::vector<QNNode*> kids = items();
    // Mirrors the vertical case from left to right. Example: widths 40 and 60 with padding 5 give
    // a width of 105 and centres at -32.5 and 22.5.
    float width = -padding;
    for (QNNode* c : kids) width += c->contentSize().width * c->scaleX() + padding;
    float x = -width / 2.0f;
    for (QNNode* c : kids) {
        float w = c->contentSize().width * c->scaleX();
        c->setPosition(CGPointMake(x + w / 2.0f, 0));
        x += w + padding;
    }
}

// Lists that do not cover the children exactly are outside the contract; they stop the layout
// instead of reading past the list.
void QNMenu::alignItemsInColumnsWithArray(const std::vector<unsigned>& columns) {
    std::vector<QNNode*> kids = items();
    // The first pass sums, for each row, its tallest unscaled item plus a 5-point gap, starting
    // from -5 so the last row has no trailing gap.
    int height = -5;
    unsigned row = 0, rowHeight = 0, columnsOccupied = 0;
    for (QNNode* c : kids) {
        if (row >= columns.size()) break;
        unsigned rowColumns = columns[row];
        rowHeight = unsigned(std::max(float(rowHeight), c->contentSize().height));
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            height += int(rowHeight) + 5;
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
    }

    CGSize winSize = QNDirector::sharedDirector()->winSize();
    row = 0;
    rowHeight = 0;
    unsigned rowColumns = 0;
    // height/2 is integer division: a total of 55 starts y at 27.
    float w = 0, x = 0, y = float(height / 2);
    for (QNNode* c : kids) {
        if (rowColumns == 0) {
            if (row >= columns.size()) break;
            rowColumns = columns[row];
            // A row of k items splits the window width into k+1 equal steps. Example: 2 items in a
            // 480-wide window are centred at x -80 and 80.
            w = winSize.width / float(rowColumns + 1);
            x = w;
        }
        rowHeight = unsigned(std::max(float(rowHeight), c->contentSize().height));
        c->setPosition(CGPointMake(x - winSize.width / 2, y - c->contentSize().height / 2));
        x += w;
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            y -= float(rowHeight + 5);
            columnsOccupied = 0;
            rowColumns = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

void QNMenu::alignItemsInRowsWithArray(const std::vector<unsigned>& rows) {
    std::vector<QNNode*> kids = items();
    std::vector<int> columnWidths, columnHeights;
    // The first pass records, for each full column, its widest item and its stacked height, and
    // sums the total width with 10 points between columns.
    int width = -10, columnHeight = -5;
    unsigned column = 0, columnWidth = 0, rowsOccupied = 0;
    for (QNNode* c : kids) {
        if (column >= rows.size()) break;
        unsigned columnRows = rows[column];
        columnWidth = unsigned(std::max(float(columnWidth), c->contentSize().width));
        columnHeight = int(float(columnHeight) + c->contentSize().height + 5);
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            columnWidths.push_back(int(columnWidth));
            columnHeights.push_back(columnHeight);
            width += int(columnWidth) + 10;
            rowsOccupied = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
    }

    CGSize winSize = QNDirector::sharedDirector()->winSize();
    column = 0;
    columnWidth = 0;
    unsigned columnRows = 0;
    float x = float(-(width / 2)), y = 0;
    for (QNNode* c : kids) {
        if (columnRows == 0) {
            // Only columns completed in the first pass have a width and height, so placement stops
            // at the first column without them.
            if (column >= rows.size() || column >= columnWidths.size()) break;
            columnRows = rows[column];
            y = (float(columnHeights[column]) + winSize.height) / 2;
        }
        columnWidth = unsigned(std::max(float(columnWidth), c->contentSize().width));
        // Each item is centred on its column using the recorded column width, halved with integer
        // division.
        c->setPosition(CGPointMake(x + float(columnWidths[column] / 2), y - winSize.height / 2));
        y -= c->contentSize().height + 10;
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            x += float(columnWidth + 5);
            rowsOccupied = 0;
            columnWidth = 0;
            columnRows = 0;
            ++column;
        }
    }
}
