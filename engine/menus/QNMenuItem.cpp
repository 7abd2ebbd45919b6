/*
 * Implements the menu item family. QNMenuItem stores one callback (Block) and runs it from
 * activate; blockFor turns a target and selector into a Block and holds a reference to the target
 * only when called from setTarget. Label, atlas-font and font items wrap a child label that zooms
 * while selected. Sprite and image items switch the visibility of up to three child images, and
 * the toggle shows one of its sub-items and advances to the next before running its callback.
 * QNMenu calls selected, unselected and activate, and hit-tests against the active area that
 * setContentSize keeps equal to the content rectangle.
 */
#include "engine/menus/QNMenuItem.h"

#include <climits>

#include "engine/labels/QNLabelProtocol.h"
#include "engine/sprites/QNSprite.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/labels/QNLabelAtlas.h"
#include "engine/labels/QNLabelTTF.h"
#include "platform/foundation/Log.h"

// ---- QNMenuItem ----

QNMenuItem::Block QNMenuItem::blockFor(NSObject* target, SEL_MenuHandler selector, bool keepTarget) {
    // A missing target or selector yields an empty Block, which activate treats as nothing to run.
    if (!target || !selector) return nullptr;
    // With keepTarget the lambda holds a Ref, so the target lives as long as the callback.
    // Otherwise it captures the raw pointer, and the target must stay alive while the callback can
    // still run.
    if (keepTarget) {
        Ref<NSObject> kept(target);
        return [kept, selector](NSObject* sender) { (kept.get()->*selector)(sender); };
    }
    return [target, selector](NSObject* sender) { (target->*selector)(sender); };
}

QNMenuItem* QNMenuItem::itemWithBlock(Block block) {
    auto* item = new QNMenuItem();
    return autoreleasedIf(item, item->initWithBlock(std::move(block)));
}

QNMenuItem* QNMenuItem::itemWithTarget(NSObject* target, SEL_MenuHandler selector) {
    auto* item = new QNMenuItem();
    return autoreleasedIf(item, item->initWithTarget(target, selector));
}

bool QNMenuItem::initWithTarget(NSObject* target, SEL_MenuHandler selector) {
    // Target-based initialisers never keep the target; only setTarget does.
    return initWithBlock(blockFor(target, selector, false));
}

bool QNMenuItem::initWithBlock(Block block) {
    if (!QNNodeRGBA::init()) return false;
    _block = std::move(block);
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _isEnabled = true;
    _isSelected = false;
    // With this flag set, cleanup drops the callback and anything it captured, including a target
    // kept through setTarget.
    _releaseBlockAtCleanup = true;
    return true;
}

void QNMenuItem::setTarget(NSObject* target, SEL_MenuHandler selector) { _block = blockFor(target, selector, true); }

void QNMenuItem::activate() {
    if (!_isEnabled || !_block) return;
    // The callback may drop the item or replace its callback.
    Ref<QNMenuItem> keep(this);
    // The copy keeps running even if the callback replaces _block during the call.
    Block block = _block;
    block(this);
}

void QNMenuItem::setContentSize(CGSize size) {
    QNNodeRGBA::setContentSize(size);
    // The active area always follows the content size in local coordinates from the origin, so any
    // resize also resizes the hit area.
    _activeArea = CGRectMake(0, 0, size.width, size.height);
}

void QNMenuItem::cleanup() {
    if (_releaseBlockAtCleanup) _block = nullptr;
    QNNodeRGBA::cleanup();
}

// ---- QNMenuItemLabel ----

QNMenuItemLabel* QNMenuItemLabel::itemWithLabel(QNNode* label) { return itemWithLabel(label, Block()); }

QNMenuItemLabel* QNMenuItemLabel::itemWithLabel(QNNode* label, NSObject* target, SEL_MenuHandler selector) {
    auto* item = new QNMenuItemLabel();
    return autoreleasedIf(item, item->initWithLabel(label, target, selector));
}

QNMenuItemLabel* QNMenuItemLabel::itemWithLabel(QNNode* label, Block block) {
    auto* item = new QNMenuItemLabel();
    return autoreleasedIf(item, item->initWithLabel(label, std::move(block)));
}

bool QNMenuItemLabel::initWithLabel(QNNode* label, NSObject* target, SEL_MenuHandler selector) {
    return initWithLabel(label, blockFor(target, selector, false));
}

bool QNMenuItemLabel::initWithLabel(QNNode* label, Block block) {
    if (!initWithBlock(std::move(block))) return false;
    _originalScale = 1.0f;
    _colorBackup = qnWHITE;
    _disabledColor = {126, 126, 126};
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void QNMenuItemLabel::setLabel(QNNode* label) {
    // Setting the same label does nothing. The old label is removed with cleanup, and the new one
    // is anchored at its lower-left so it fills the item's rectangle, whose size it takes. A null
    // label keeps the previous content size.
    if (label == _label.get()) return;
    if (_label) removeChild(_label, true);
    _label = label;
    if (label) {
        addChild(label);
        label->setAnchorPoint(CGPointZero);
        setContentSize(label->contentSize());
    }
}

void QNMenuItemLabel::setString(const std::string& string) {
    // Only labels implementing QNLabelProtocol can change their text; the item's size, and with it
    // the hit area, follows the new text.
    auto* text = dynamic_cast<QNLabelProtocol*>(_label.get());
    if (!text) return;
    text->setString(string);
    setContentSize(_label->contentSize());
}

void QNMenuItemLabel::selected() {
    if (!_isEnabled) return;
    QNMenuItem::selected();
    // If a zoom is still running it is stopped and the scale saved before the first zoom is kept.
    // So selecting again during a zoom-out still aims at 1.2 times that scale, not at a partly
    // zoomed one. Example: scale 1 zooms to 1.2 over 0.1 s.
    if (QNAction* zoom = getActionByTag(kQNZoomActionTag)) stopAction(zoom);
    else _originalScale = scale();
    QNAction* zoomIn = QNScaleTo::actionWithDuration(0.1f, _originalScale * 1.2f);
    zoomIn->setTag(kQNZoomActionTag);
    runAction(zoomIn);
}

void QNMenuItemLabel::unselected() {
    // Disabled items neither shrink back nor change their selected flag.
    if (!_isEnabled) return;
    QNMenuItem::unselected();
    stopActionByTag(kQNZoomActionTag);
    QNAction* zoomOut = QNScaleTo::actionWithDuration(0.1f, _originalScale);
    zoomOut->setTag(kQNZoomActionTag);
    runAction(zoomOut);
}

void QNMenuItemLabel::activate() {
    if (!_isEnabled) return;
    // Stops every action, not just the zoom, and snaps back to the original scale before the
    // callback runs.
    stopAllActions();
    setScale(_originalScale);
    QNMenuItem::activate();
}

void QNMenuItemLabel::setIsEnabled(bool enabled) {
    // Only labels implementing QNRGBAProtocol are recoloured. Disabling saves the current colour
    // and shows grey (126,126,126), and enabling restores the saved colour. The base flag is set
    // in every case.
    if (_isEnabled != enabled) {
        if (auto* rgba = dynamic_cast<QNRGBAProtocol*>(_label.get())) {
            if (!enabled) {
                _colorBackup = rgba->color();
                rgba->setColor(_disabledColor);
            } else {
                rgba->setColor(_colorBackup);
            }
        }
    }
    QNMenuItem::setIsEnabled(enabled);
}

// ---- QNMenuItemAtlasFont ----

QNMenuItemAtlasFont* QNMenuItemAtlasFont::itemWithString(const std::string& value, const std::string& charMapFile,
                                                         int itemWidth, int itemHeight, char startCharMap) {
    return itemWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, Block());
}

QNMenuItemAtlasFont* QNMenuItemAtlasFont::itemWithString(const std::string& value, const std::string& charMapFile,
                                                         int itemWidth, int itemHeight, char startCharMap,
                                                         NSObject* target, SEL_MenuHandler selector) {
    auto* item = new QNMenuItemAtlasFont();
    return autoreleasedIf(item,
                          item->initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, target,
                                               selector));
}

QNMenuItemAtlasFont* QNMenuItemAtlasFont::itemWithString(const std::string& value, const std::string& charMapFile,
                                                         int itemWidth, int itemHeight, char startCharMap,
                                                         Block block) {
    auto* item = new QNMenuItemAtlasFont();
    return autoreleasedIf(item, item->initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap,
                                                     std::move(block)));
}

bool QNMenuItemAtlasFont::initWithString(const std::string& value, const std::string& charMapFile, int itemWidth,
                                         int itemHeight, char startCharMap, NSObject* target,
                                         SEL_MenuHandler selector) {
    return initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, blockFor(target, selector, false));
}

bool QNMenuItemAtlasFont::initWithString(const std::string& value, const std::string& charMapFile, int itemWidth,
                                         int itemHeight, char startCharMap, Block block) {
    auto label = Ref<QNLabelAtlas>::adopt(new QNLabelAtlas());
    // Negative sizes are refused before the unsigned conversion. startCharMap passes through
    // uint8_t, so a char of -56 becomes 200 rather than a huge unsigned value.
    if (itemWidth < 0 || itemHeight < 0 ||
        !label->initWithString(value, charMapFile, unsigned(itemWidth), unsigned(itemHeight),
                               unsigned(uint8_t(startCharMap))))
        return false;
    return initWithLabel(label, std::move(block));
}

// ---- QNMenuItemFont ----

namespace {
// Process-wide defaults that are read only when a font item is created; changing them later leaves
// existing items unchanged.
unsigned gMenuItemFontSize = 32;
std::string& menuItemFontName() {
    // A function-local static is built on first use, so it does not depend on the order in which
    // globals in different files are initialised.
    static std::string name = "Marker Felt";
    return name;
}
}  // namespace

void QNMenuItemFont::setDefaultFontSize(unsigned size) { gMenuItemFontSize = size; }
unsigned QNMenuItemFont::defaultFontSize() { return gMenuItemFontSize; }
void QNMenuItemFont::setDefaultFontName(const std::string& name) { menuItemFontName() = name; }
const std::string& QNMenuItemFont::defaultFontName() { return menuItemFontName(); }

QNMenuItemFont* QNMenuItemFont::itemWithString(const std::string& value) { return itemWithString(value, Block()); }

QNMenuItemFont* QNMenuItemFont::itemWithString(const std::string& value, NSObject* target, SEL_MenuHandler selector) {
    auto* item = new QNMenuItemFont();
    return autoreleasedIf(item, item->initWithString(value, target, selector));
}

QNMenuItemFont* QNMenuItemFont::itemWithString(const std::string& value, Block block) {
    auto* item = new QNMenuItemFont();
    return autoreleasedIf(item, item->initWithString(value, std::move(block)));
}

bool QNMenuItemFont::initWithString(const std::string& value, NSObject* target, SEL_MenuHandler selector) {
    return initWithString(value, blockFor(target, selector, false));
}

bool QNMenuItemFont::initWithString(const std::string& value, Block block) {
    // Name and size are copied from the defaults; if no label can be made, init fails.
    _fontName = defaultFontName();
    _fontSize = defaultFontSize();
    QNLabelTTF* label = QNLabelTTF::labelWithString(value, _fontName, float(_fontSize));
    if (!label) return false;
    return initWithLabel(label, std::move(block));
}

void QNMenuItemFont::setFontSize(unsigned size) {
    _fontSize = size;
    recreateLabel();
}

void QNMenuItemFont::setFontName(const std::string& name) {
    _fontName = name;
    recreateLabel();
}

void QNMenuItemFont::recreateLabel() {
    auto* text = dynamic_cast<QNLabelProtocol*>(_label.get());
    // Builds a fresh label from the current text in the item's font and installs it through
    // setLabel, which resizes the item. If creation fails, the old label stays.
    QNLabelTTF* label = QNLabelTTF::labelWithString(text ? text->string() : std::string(), _fontName, float(_fontSize));
    if (label) setLabel(label);
}

// ---- QNMenuItemSprite ----

QNMenuItemSprite* QNMenuItemSprite::itemWithNormalSprite(QNNode* normal, QNNode* selected) {
    return itemWithNormalSprite(normal, selected, nullptr, Block());
}

QNMenuItemSprite* QNMenuItemSprite::itemWithNormalSprite(QNNode* normal, QNNode* selected, NSObject* target,
                                                         SEL_MenuHandler selector) {
    return itemWithNormalSprite(normal, selected, nullptr, target, selector);
}

QNMenuItemSprite* QNMenuItemSprite::itemWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled,
                                                         NSObject* target, SEL_MenuHandler selector) {
    auto* item = new QNMenuItemSprite();
    return autoreleasedIf(item, item->initWithNormalSprite(normal, selected, disabled, target, selector));
}

QNMenuItemSprite* QNMenuItemSprite::itemWithNormalSprite(QNNode* normal, QNNode* selected, Block block) {
    return itemWithNormalSprite(normal, selected, nullptr, std::move(block));
}

QNMenuItemSprite* QNMenuItemSprite::itemWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled,
                                                         Block block) {
    auto* item = new QNMenuItemSprite();
    return autoreleasedIf(item, item->initWithNormalSprite(normal, selected, disabled, std::move(block)));
}

bool QNMenuItemSprite::initWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, NSObject* target,
                                            SEL_MenuHandler selector) {
    return initWithNormalSprite(normal, selected, disabled, blockFor(target, selector, false));
}

bool QNMenuItemSprite::initWithNormalSprite(QNNode* normal, QNNode* selected, QNNode* disabled, Block block) {
    // Each image setter updates visibility as it goes. The content size comes from the normal
    // image, or is zero without one.
    if (!initWithBlock(std::move(block))) return false;
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    setContentSize(_normalImage ? _normalImage->contentSize() : CGSizeZero);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void QNMenuItemSprite::replaceImage(Ref<QNNode>& slot, QNNode* image) {
    // The old image is removed with cleanup and the new one is anchored at the origin before it
    // becomes a child; the slot is written last, and null simply empties it.
    if (image == slot.get()) return;
    if (image) image->setAnchorPoint(CGPointZero);
    if (slot) removeChild(slot, true);
    if (image) addChild(image);
    slot = image;
}

void QNMenuItemSprite::setNormalImage(QNNode* image) {
    if (image == _normalImage.get()) return;
    replaceImage(_normalImage, image);
    // Only the normal image resizes the item and its hit area.
    setContentSize(image ? image->contentSize() : CGSizeZero);
    updateImagesVisibility();
}

void QNMenuItemSprite::setSelectedImage(QNNode* image) {
    if (image == _selectedImage.get()) return;
    replaceImage(_selectedImage, image);
    updateImagesVisibility();
}

void QNMenuItemSprite::setDisabledImage(QNNode* image) {
    if (image == _disabledImage.get()) return;
    replaceImage(_disabledImage, image);
    updateImagesVisibility();
}

void QNMenuItemSprite::selected() {
    QNMenuItem::selected();
    // Without a selected image the normal image stays visible while pressed; the disabled image is
    // hidden either way.
    if (_normalImage) _normalImage->setVisible(!_selectedImage);
    if (_selectedImage) _selectedImage->setVisible(true);
    if (_disabledImage) _disabledImage->setVisible(false);
}

void QNMenuItemSprite::unselected() {
    QNMenuItem::unselected();
    if (_normalImage) _normalImage->setVisible(true);
    if (_selectedImage) _selectedImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(false);
}

void QNMenuItemSprite::setIsEnabled(bool enabled) {
    // Visibility is rebuilt only on a real change.
    if (_isEnabled == enabled) return;
    QNMenuItem::setIsEnabled(enabled);
    updateImagesVisibility();
}

void QNMenuItemSprite::updateImagesVisibility() {
    // Enabled: only the normal image shows. Disabled: the disabled image if there is one,
    // otherwise the normal image. The selected image is hidden in both cases.
    if (_isEnabled) {
        if (_normalImage) _normalImage->setVisible(true);
        if (_selectedImage) _selectedImage->setVisible(false);
        if (_disabledImage) _disabledImage->setVisible(false);
    } else {
        if (_disabledImage) {
            if (_normalImage) _normalImage->setVisible(false);
            _disabledImage->setVisible(true);
        } else if (_normalImage) {
            _normalImage->setVisible(true);
        }
        if (_selectedImage) _selectedImage->setVisible(false);
    }
}

// ---- QNMenuItemImage ----

QNMenuItemImage* QNMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected) {
    return itemWithNormalImage(normal, selected, std::string(), Block());
}

QNMenuItemImage* QNMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                      NSObject* target, SEL_MenuHandler selector) {
    return itemWithNormalImage(normal, selected, std::string(), target, selector);
}

QNMenuItemImage* QNMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                      const std::string& disabled) {
    return itemWithNormalImage(normal, selected, disabled, Block());
}

QNMenuItemImage* QNMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                      const std::string& disabled, NSObject* target,
                                                      SEL_MenuHandler selector) {
    auto* item = new QNMenuItemImage();
    return autoreleasedIf(item, item->initWithNormalImage(normal, selected, disabled, target, selector));
}

QNMenuItemImage* QNMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                      Block block) {
    return itemWithNormalImage(normal, selected, std::string(), std::move(block));
}

QNMenuItemImage* QNMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                      const std::string& disabled, Block block) {
    auto* item = new QNMenuItemImage();
    return autoreleasedIf(item, item->initWithNormalImage(normal, selected, disabled, std::move(block)));
}

bool QNMenuItemImage::initWithNormalImage(const std::string& normal, const std::string& selected,
                                          const std::string& disabled, NSObject* target, SEL_MenuHandler selector) {
    return initWithNormalImage(normal, selected, disabled, blockFor(target, selector, false));
}

bool QNMenuItemImage::initWithNormalImage(const std::string& normal, const std::string& selected,
                                          const std::string& disabled, Block block) {
    // Only the selected and disabled names may be empty to mean no image; the normal file is
    // always loaded.
    QNNode* normalSprite = QNSprite::spriteWithFile(normal);
    QNNode* selectedSprite = selected.empty() ? nullptr : QNSprite::spriteWithFile(selected);
    QNNode* disabledSprite = disabled.empty() ? nullptr : QNSprite::spriteWithFile(disabled);
    return initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, std::move(block));
}

// Each frame setter builds a new sprite and goes through the matching image setter.
void QNMenuItemImage::setNormalSpriteFrame(QNSpriteFrame* frame) { setNormalImage(QNSprite::spriteWithSpriteFrame(frame)); }

void QNMenuItemImage::setSelectedSpriteFrame(QNSpriteFrame* frame) {
    setSelectedImage(QNSprite::spriteWithSpriteFrame(frame));
}

void QNMenuItemImage::setDisabledSpriteFrame(QNSpriteFrame* frame) {
    setDisabledImage(QNSprite::spriteWithSpriteFrame(frame));
}

// ---- QNMenuItemToggle ----

QNMenuItemToggle* QNMenuItemToggle::itemWithTarget(NSObject* target, SEL_MenuHandler selector,
                                                   const std::vector<QNMenuItem*>& items) {
    auto* item = new QNMenuItemToggle();
    // Like the other target-based constructors, this one keeps no reference to the target.
    return autoreleasedIf(item, item->initWithItems(items, blockFor(target, selector, false)));
}

QNMenuItemToggle* QNMenuItemToggle::itemWithItems(const std::vector<QNMenuItem*>& items) {
    return itemWithItems(items, Block());
}

QNMenuItemToggle* QNMenuItemToggle::itemWithItems(const std::vector<QNMenuItem*>& items, Block block) {
    auto* item = new QNMenuItemToggle();
    return autoreleasedIf(item, item->initWithItems(items, std::move(block)));
}

bool QNMenuItemToggle::initWithItems(const std::vector<QNMenuItem*>& items, Block block) {
    // Both checks run before initWithBlock, so a refused toggle initialises nothing.
    if (items.empty()) {
        QNLog("quarnel: QNMenuItemToggle needs at least one item");
        return false;
    }
    for (QNMenuItem* item : items)
        if (!item) {
            QNLog("quarnel: QNMenuItemToggle was given a missing item");
            return false;
        }
    if (!initWithBlock(std::move(block))) return false;
    _subItems.assign(items.begin(), items.end());
    _currentItem = nullptr;
    // UINT_MAX marks no selection, so the same-index check in setSelectedIndex does not skip index
    // 0.
    _selectedIndex = UINT_MAX;
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

QNMenuItem* QNMenuItemToggle::selectedItem() const {
    return _selectedIndex < _subItems.size() ? _subItems[_selectedIndex].get() : nullptr;
}

void QNMenuItemToggle::setSelectedIndex(unsigned index) {
    // Same or out-of-range indices are ignored. The old sub-item is removed without cleanup so it
    // can be shown again later.
    if (index == _selectedIndex || index >= _subItems.size()) return;
    _selectedIndex = index;
    if (_currentItem) removeChild(_currentItem, false);
    QNMenuItem* item = _subItems[index];
    addChild(item, 0);
    _currentItem = item;
    // The toggle takes the new sub-item's size and centres it, which lines up its centre anchor,
    // set in initWithBlock, with the toggle's own rectangle.
    CGSize size = item->contentSize();
    setContentSize(size);
    item->setPosition(CGPointMake(size.width / 2, size.height / 2));
}

void QNMenuItemToggle::selected() {
    QNMenuItem::selected();
    // The highlight passes to the shown sub-item, so its own zoom or image swap appears.
    if (QNMenuItem* item = selectedItem()) item->selected();
}

void QNMenuItemToggle::unselected() {
    QNMenuItem::unselected();
    if (QNMenuItem* item = selectedItem()) item->unselected();
}

void QNMenuItemToggle::activate() {
    // Advances before the callback, so the callback sees the new index; the last index wraps to 0
    // (3 items at index 2 go to 0). A disabled toggle neither advances nor runs its callback.
    if (_isEnabled && !_subItems.empty()) setSelectedIndex(unsigned((_selectedIndex + 1) % _subItems.size()));
    QNMenuItem::activate();
}

void QNMenuItemToggle::setIsEnabled(bool enabled) {
    if (_isEnabled == enabled) return;
    QNMenuItem::setIsEnabled(enabled);
    // Every sub-item follows, including hidden ones, so each looks right once it is shown.
    for (const Ref<QNMenuItem>& item : _subItems) item->setIsEnabled(enabled);
}
