/*
 * Declares the menu-item node classes, all built on QNNodeRGBA and sharing one callback type.
 * Whether an item is made from a Block or from a target and member-function selector, the callback
 * ends up in the single _block field, because the base class has no other field for a target. A
 * menu moves an item through selected, unselected and activate, and setIsEnabled switches it on or
 * off; the base selected, unselected and setIsEnabled only set flags, and subclasses override them
 * to change what is shown. The label branch keeps a label child plus a colour and scale to
 * restore, and the sprite branch keeps three image slots. Several classes also offer older "From"
 * names that forward unchanged to the "With" forms.
 */
#pragma once
// Menu items: nodes that react to a menu's touches. A plain item runs its callback when
// activated; a label item shows a label and zooms while pressed; the character-map and font items
// make their own label; a sprite item shows a normal, pressed and disabled image; a toggle cycles
// through sub-items.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/QNNodeRGBA.h"
#include "engine/base/QNTypes.h"

// Only QNMenuItemImage's sprite-frame setters use this type, and only as a pointer, so a
// declaration is enough here.
class QNSpriteFrame;
class QNTexture2D;

// The target-and-method form of a callback: the method receives the item.
using SEL_MenuHandler = void (NSObject::*)(NSObject* sender);
// Converts a method of a class derived from NSObject to the shared SEL_MenuHandler type. A
// static_cast is required because a pointer to a member of a derived class does not convert
// implicitly to a pointer to a base member. The result may only be called on an object that really
// is a T, such as the target passed alongside it.
template <class T>
SEL_MenuHandler qnMenuSelector(void (T::*method)(NSObject*)) {
    return static_cast<SEL_MenuHandler>(method);
}

// The zoom of a pressed label item.
inline constexpr int kQNZoomActionTag = int(0xC0C05002u);

// The base of every item in this header. It holds the enabled and selected flags, the one Block
// callback and an active area. Its virtual selected, unselected, activate and setIsEnabled are
// what the subclasses override.
class QNMenuItem : public QNNodeRGBA {
public:
    using Block = std::function<void(NSObject* sender)>;

    static QNMenuItem* itemWithBlock(Block block);
    // The item does not keep the target alive.
    static QNMenuItem* itemWithTarget(NSObject* target, SEL_MenuHandler selector);

    QNMenuItem() = default;
    // A default-initialised item has an empty Block, so hasBlock is false and activate has nothing
    // to run until setBlock or setTarget supplies a callback.
    bool init() override { return initWithBlock(nullptr); }
    bool initWithTarget(NSObject* target, SEL_MenuHandler selector);
    bool initWithBlock(Block block);

    // Replaces any earlier callback, including one installed by setTarget, because both share
    // _block; passing an empty Block clears it.
    void setBlock(Block block) { _block = std::move(block); }
    // Keeps the target alive for as long as the callback lives.
    void setTarget(NSObject* target, SEL_MenuHandler selector);

    // Runs the callback with the item when enabled and set.
    virtual void activate();
    // In the base class these two only record state. The label, sprite and toggle items override
    // them.
    virtual void selected() { _isSelected = true; }
    virtual void unselected() { _isSelected = false; }
    virtual void setIsEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }
    bool isSelected() const { return _isSelected; }
    bool releaseBlockAtCleanup() const { return _releaseBlockAtCleanup; }
    void setReleaseBlockAtCleanup(bool release) { _releaseBlockAtCleanup = release; }
    CGRect activeArea() const { return _activeArea; }
    void setActiveArea(CGRect area) { _activeArea = area; }
    // True when the std::function holds a callable; activate relies on this so that an empty
    // callback is never called.
    bool hasBlock() const { return bool(_block); }

    // The active area follows the content size.
    void setContentSize(CGSize size) override;
    void cleanup() override;

    // Older names.
    CGRect rect() const { return CGRectZero; }
    // Accepts and discards the rectangle. rect above returns CGRectZero whatever is passed here,
    // and neither touches _activeArea, which is what activeArea and setActiveArea read and write.
    void setRect(CGRect) {}

protected:
    // A protected destructor stops code outside the class hierarchy from deleting an item or
    // declaring one as a local, so instances come from the static factories.
    ~QNMenuItem() override = default;
    // Turns a target and selector into a Block, so both kinds of callback are stored in _block and
    // activate has one call path.
    static Block blockFor(NSObject* target, SEL_MenuHandler selector, bool keepTarget);

    // The only stored callback. Items made from a target keep theirs here too, as a Block returned
    // by blockFor.
    Block _block;
    bool _isEnabled = false;
    bool _isSelected = false;
    bool _releaseBlockAtCleanup = true;
    // Zero-initialised; the setContentSize override keeps it in step with the content size.
    CGRect _activeArea{};
};

// An item showing a label (any engine label: a node with text, colour and opacity).
class QNMenuItemLabel : public QNMenuItem {
public:
    // Of the three factories, this one takes no callback; the others take a target and selector,
    // or a Block.
    static QNMenuItemLabel* itemWithLabel(QNNode* label);
    static QNMenuItemLabel* itemWithLabel(QNNode* label, NSObject* target, SEL_MenuHandler selector);
    static QNMenuItemLabel* itemWithLabel(QNNode* label, Block block);

    bool initWithLabel(QNNode* label, NSObject* target, SEL_MenuHandler selector);
    bool initWithLabel(QNNode* label, Block block);

    QNNode* label() const { return _label.get(); }
    void setLabel(QNNode* label);
    // The label's text, then the item's size from the label's.
    void setString(const std::string& string);
    _qnColor3B disabledColor() const { return _disabledColor; }
    void setDisabledColor(_qnColor3B color) { _disabledColor = color; }

    // Pressing starts the label's zoom, which carries kQNZoomActionTag, and releasing ends it.
    // These overrides are also where the colour and scale fields below come into play.
    void selected() override;
    void unselected() override;
    void activate() override;
    void setIsEnabled(bool enabled) override;

protected:
    ~QNMenuItemLabel() override = default;

    Ref<QNNode> _label;  // also a child
    // _colorBackup and _originalScale hold the values to restore after the disabled colour or the
    // pressed zoom changes the label. They start as white and as a scale of 1.
    _qnColor3B _colorBackup = qnWHITE;
    // Grey applied to the label while the item is disabled; setDisabledColor replaces it.
    _qnColor3B _disabledColor = {126, 126, 126};
    float _originalScale = 1;
};

// A label item whose label is a character-map label.
class QNMenuItemAtlasFont : public QNMenuItemLabel {
public:
    // The three factories differ only in callback: none, a target and selector, or a Block. The
    // string and character-map arguments are the same for each.
    static QNMenuItemAtlasFont* itemWithString(const std::string& value, const std::string& charMapFile,
                                               int itemWidth, int itemHeight, char startCharMap);
    static QNMenuItemAtlasFont* itemWithString(const std::string& value, const std::string& charMapFile,
                                               int itemWidth, int itemHeight, char startCharMap, NSObject* target,
                                               SEL_MenuHandler selector);
    static QNMenuItemAtlasFont* itemWithString(const std::string& value, const std::string& charMapFile,
                                               int itemWidth, int itemHeight, char startCharMap, Block block);
    // False when the map does not load.
    bool initWithString(const std::string& value, const std::string& charMapFile, int itemWidth, int itemHeight,
                        char startCharMap, NSObject* target, SEL_MenuHandler selector);
    bool initWithString(const std::string& value, const std::string& charMapFile, int itemWidth, int itemHeight,
                        char startCharMap, Block block);

    // Older names.
    static QNMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                               int itemWidth, int itemHeight, char startCharMap) {
        return itemWithString(value, charMapFile, itemWidth, itemHeight, startCharMap);
    }
    static QNMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                               int itemWidth, int itemHeight, char startCharMap, NSObject* target,
                                               SEL_MenuHandler selector) {
        return itemWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, target, selector);
    }
    static QNMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                               int itemWidth, int itemHeight, char startCharMap, Block block) {
        // The Block is taken by value and moved on at each step, so the wrapped callable is moved
        // rather than copied through the forwarding chain.
        return itemWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, std::move(block));
    }
    bool initFromString(const std::string& value, const std::string& charMapFile, int itemWidth, int itemHeight,
                        char startCharMap, NSObject* target, SEL_MenuHandler selector) {
        return initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, target, selector);
    }
    bool initFromString(const std::string& value, const std::string& charMapFile, int itemWidth, int itemHeight,
                        char startCharMap, Block block) {
        return initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, std::move(block));
    }

protected:
    ~QNMenuItemAtlasFont() override = default;
};

// A label item whose label is a system-font label, made with the class-wide default font.
class QNMenuItemFont : public QNMenuItemLabel {
public:
    // The class-wide defaults (32 points, "Marker Felt").
    static void setDefaultFontSize(unsigned size);
    // These read and write settings shared by the whole class, unlike fontSize and fontName
    // further down, which belong to one item.
    static unsigned defaultFontSize();
    static void setDefaultFontName(const std::string& name);
    static const std::string& defaultFontName();

    // Of the three factories, this one takes no callback; the label it shows is made from value
    // with the default font.
    static QNMenuItemFont* itemWithString(const std::string& value);
    static QNMenuItemFont* itemWithString(const std::string& value, NSObject* target, SEL_MenuHandler selector);
    static QNMenuItemFont* itemWithString(const std::string& value, Block block);
    bool initWithString(const std::string& value, NSObject* target, SEL_MenuHandler selector);
    bool initWithString(const std::string& value, Block block);

    // Older names.
    static QNMenuItemFont* itemFromString(const std::string& value) { return itemWithString(value); }
    static QNMenuItemFont* itemFromString(const std::string& value, NSObject* target, SEL_MenuHandler selector) {
        return itemWithString(value, target, selector);
    }
    static QNMenuItemFont* itemFromString(const std::string& value, Block block) {
        return itemWithString(value, std::move(block));
    }
    bool initFromString(const std::string& value, NSObject* target, SEL_MenuHandler selector) {
        return initWithString(value, target, selector);
    }
    bool initFromString(const std::string& value, Block block) { return initWithString(value, std::move(block)); }

    // Each makes a new label with the current text.
    void setFontSize(unsigned size);
    unsigned fontSize() const { return _fontSize; }
    void setFontName(const std::string& name);
    const std::string& fontName() const { return _fontName; }

protected:
    ~QNMenuItemFont() override = default;
    // Shared by setFontSize and setFontName. Both, as noted above, build a new label carrying the
    // current text.
    void recreateLabel();

    // Per-item font settings, separate from the class-wide defaults; _fontSize is 0 until the item
    // is set up.
    unsigned _fontSize = 0;
    std::string _fontName;
};

// An item showing one of three images: normal, selected (pressed) and disabled.
class QNMenuItemSprite : public QNMenuItem {
public:
    // Of the factories, the two-image forms take no disabled image; the others add a disabled
    // image, a callback, or both.
    static QNMenuItemSprite* itemWithNormalSprite(QNNode* normal, QNNode* selected);
    static QNMenuItemSprite* itemWithNormalSprite(QNNode* normal, QNNode* selected, NSObject* target,
                                                  SEL_MenuHandler selector);
    static QNMenuItemSprite* itemWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled,
                                                  NSObject* target, SEL_MenuHandler selector);
    static QNMenuItemSprite* itemWithNormalSprite(QNNode* normal, QNNode* selected, Block block);
    static QNMenuItemSprite* itemWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, Block block);

    // The three nodes fill the three image slots below, and updateImagesVisibility picks which one
    // shows.
    bool initWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, NSObject* target,
                              SEL_MenuHandler selector);
    bool initWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, Block block);

    // Older names.
    static QNMenuItemSprite* itemFromNormalSprite(QNNode* normal, QNNode* selected) {
        return itemWithNormalSprite(normal, selected);
    }
    static QNMenuItemSprite* itemFromNormalSprite(QNNode* normal, QNNode* selected, NSObject* target,
                                                  SEL_MenuHandler selector) {
        return itemWithNormalSprite(normal, selected, target, selector);
    }
    static QNMenuItemSprite* itemFromNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled,
                                                  NSObject* target, SEL_MenuHandler selector) {
        return itemWithNormalSprite(normal, selected, disabled, target, selector);
    }
    static QNMenuItemSprite* itemFromNormalSprite(QNNode* normal, QNNode* selected, Block block) {
        return itemWithNormalSprite(normal, selected, std::move(block));
    }
    static QNMenuItemSprite* itemFromNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, Block block) {
        return itemWithNormalSprite(normal, selected, disabled, std::move(block));
    }
    bool initFromNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, NSObject* target,
                              SEL_MenuHandler selector) {
        return initWithNormalSprite(normal, selected, disabled, target, selector);
    }
    bool initFromNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, Block block) {
        return initWithNormalSprite(normal, selected, disabled, std::move(block));
    }

    QNNode* normalImage() const { return _normalImage; }
    void setNormalImage(QNNode* image);
    QNNode* selectedImage() const { return _selectedImage; }
    void setSelectedImage(QNNode* image);
    QNNode* disabledImage() const { return _disabledImage; }
    void setDisabledImage(QNNode* image);

    // Pressing, releasing and enabling change which of the three images is visible.
    void selected() override;
    void unselected() override;
    void setIsEnabled(bool enabled) override;

protected:
    ~QNMenuItemSprite() override = default;
    // Called after the selected or enabled state changes, or after an image is replaced, so that
    // the shown image matches the current state.
    void updateImagesVisibility();
    // Takes the slot by reference, so one routine serves whichever of the three image fields a
    // setter targets.
    void replaceImage(Ref<QNNode>& slot, QNNode* image);

    // Each slot holds its image through a Ref; the getters above hand out the plain pointer.
    Ref<QNNode> _normalImage;
    Ref<QNNode> _selectedImage;
    Ref<QNNode> _disabledImage;
};

// A sprite item whose images come from image files or sprite frames.
class QNMenuItemImage : public QNMenuItemSprite {
public:
    // Every factory here takes image file names, not nodes, in contrast to itemWithNormalSprite.
    static QNMenuItemImage* itemWithNormalImage(const std::string& normal, const std::string& selected);
    static QNMenuItemImage* itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                NSObject* target, SEL_MenuHandler selector);
    static QNMenuItemImage* itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled);
    static QNMenuItemImage* itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled, NSObject* target,
                                                SEL_MenuHandler selector);
    static QNMenuItemImage* itemWithNormalImage(const std::string& normal, const std::string& selected, Block block);
    static QNMenuItemImage* itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled, Block block);

    // An empty name means no image.
    bool initWithNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             NSObject* target, SEL_MenuHandler selector);
    bool initWithNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             Block block);

    // Older names.
    static QNMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected) {
        return itemWithNormalImage(normal, selected);
    }
    static QNMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                NSObject* target, SEL_MenuHandler selector) {
        return itemWithNormalImage(normal, selected, target, selector);
    }
    static QNMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled, NSObject* target,
                                                SEL_MenuHandler selector) {
        return itemWithNormalImage(normal, selected, disabled, target, selector);
    }
    static QNMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected, Block block) {
        return itemWithNormalImage(normal, selected, std::move(block));
    }
    static QNMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled, Block block) {
        return itemWithNormalImage(normal, selected, disabled, std::move(block));
    }
    bool initFromNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             NSObject* target, SEL_MenuHandler selector) {
        return initWithNormalImage(normal, selected, disabled, target, selector);
    }
    bool initFromNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             Block block) {
        return initWithNormalImage(normal, selected, disabled, std::move(block));
    }

    // Each of these fills one image slot from a sprite frame rather than a file name.
    void setNormalSpriteFrame(QNSpriteFrame* frame);
    void setSelectedSpriteFrame(QNSpriteFrame* frame);
    void setDisabledSpriteFrame(QNSpriteFrame* frame);

protected:
    ~QNMenuItemImage() override = default;
};

// Cycles through its sub-items on each activation, showing the current one.
class QNMenuItemToggle : public QNMenuItem {
public:
    // The target is not kept alive. Nullptr without items.
    static QNMenuItemToggle* itemWithTarget(NSObject* target, SEL_MenuHandler selector,
                                            const std::vector<QNMenuItem*>& items);
    // The Block-less form leaves the toggle's own callback empty; the other form sets one.
    static QNMenuItemToggle* itemWithItems(const std::vector<QNMenuItem*>& items);
    static QNMenuItemToggle* itemWithItems(const std::vector<QNMenuItem*>& items, Block block);
    // Refused (false) without items: a toggle always shows one.
    bool initWithItems(const std::vector<QNMenuItem*>& items, Block block);

    // Starts at 0, the first sub-item.
    unsigned selectedIndex() const { return _selectedIndex; }
    // An index past the sub-items is ignored.
    void setSelectedIndex(unsigned index);
    // Nullptr when the index is past the sub-items.
    QNMenuItem* selectedItem() const;
    QNMenuItem* currentItem() const { return _currentItem; }
    // Stores the pointer only. It does not check that the item is in _subItems and does not change
    // _selectedIndex.
    void setCurrentItem(QNMenuItem* item) { _currentItem = item; }
    const std::vector<Ref<QNMenuItem>>& subItems() const { return _subItems; }
    // Replaces the whole list, converting each raw pointer to a Ref. It leaves _selectedIndex and
    // _currentItem as they are, so after a shorter list is set, selectedItem can return nullptr.
    void setSubItems(const std::vector<QNMenuItem*>& items) { _subItems.assign(items.begin(), items.end()); }

    // The toggle's overrides deal with its sub-items as well as its own state.
    void selected() override;
    void unselected() override;
    // Each activation steps to the next sub-item, as the class comment describes.
    void activate() override;
    void setIsEnabled(bool enabled) override;

protected:
    ~QNMenuItemToggle() override = default;

    // An index into _subItems; it can point past the list after setSubItems.
    unsigned _selectedIndex = 0;
    std::vector<Ref<QNMenuItem>> _subItems;
    // A plain pointer, unlike the Refs in _subItems, and it is set separately from _selectedIndex.
    QNMenuItem* _currentItem = nullptr;
};
