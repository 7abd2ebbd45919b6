#pragma once
// A focus over the on-screen buttons of the current screen for controller and keyboard users:
// screens register their buttons in order, their key handlers move the focus and press the focused
// one, and the controller's A-button image marks it (the keyboard's Return key once a key has been
// pressed without a controller). Before that there is no mark, but the order and the focus are kept.
// Only a button the player sees takes the focus or is pressed: one hidden (or under a hidden
// parent), disabled or off the stage is passed over, and loses the focus to one that shows. The
// mark stands beside the button, never over it, and follows the controller service's word that it
// changed kind.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/foundation/NSObject.h"

class QNNode;
class QNSprite;

// Where the mark sits on a button (bits add up; none is the button's origin).
enum : uint32_t {
    kButtonAlignTop = 2,          // y + height
    kButtonAlignRight = 4,        // x + width
    kButtonAlignCenterX = 0x10,   // x + width / 2
    kButtonAlignCenterY = 0x20,   // y + height / 2
};

class ButtonItem : public NSObject {
public:
    static ButtonItem* itemWithNode(QNNode* item, uint32_t align);
    QNNode* item() const { return _item.get(); }
    uint32_t align() const { return _align; }
    // The width the mark has right of the item (0: as much as it takes).
    float markRoom() const { return _markRoom; }
    void setMarkRoom(float room) { _markRoom = room; }

private:
    Ref<QNNode> _item;
    uint32_t _align = 0;
    float _markRoom = 0;
};

class ButtonNavigation : public NSObject {
public:
    using Entry = std::pair<QNNode*, uint32_t>;

    // First call: creates it into buttonNavigation.
    static ButtonNavigation* Instance();

    bool init();
    // Appends one item per (node, align) pair, up to the first missing node; then update.
    void addItems(std::initializer_list<Entry> entries);
    // Drops the first entry of the node (and the focus, with its mark, when it had it).
    void removeItem(QNNode* node);
    void removeItems(std::initializer_list<QNNode*> nodes);
    void clean();
    // Puts a fresh mark on the focused button (the first shown when none is focused, or the focused
    // one no longer shows and another does) while a controller is connected or once a key has been
    // pressed.
    void update();
    // Move the focus to the next / previous shown button, wrapping; at most one lap.
    void next();
    void prev();
    // Activates the focused button when it is a menu item that shows.
    void fire();
    // The entry of the node takes the focus (unchanged when none holds it or the node does not show).
    void focus(QNNode* node);
    // Right of the node the mark has only this much room (up to a flag beside it): it stands in
    // the middle of it, made smaller where it would not fit.
    void setMarkRoom(QNNode* node, float room);
    // The focused node while it shows, else nullptr.
    QNNode* focused() const;

    const std::vector<Ref<ButtonItem>>& items() const { return _items; }
    ButtonItem* active() const { return _active.get(); }
    QNSprite* activeItemSprite() const { return _activeItemSprite.get(); }

protected:
    ~ButtonNavigation() override;

private:
    int indexOfActive() const;
    ButtonItem* firstShown() const;
    void move(int step);

    std::vector<Ref<ButtonItem>> _items;
    Ref<ButtonItem> _active;
    Ref<QNSprite> _activeItemSprite;
};

extern ButtonNavigation* buttonNavigation;
