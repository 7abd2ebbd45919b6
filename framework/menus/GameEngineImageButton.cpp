/*
 * Builds menu buttons from property-list entries and turns touches and controller keys into
 * actions. A name-to-factory table lets entries name other button classes. initFromDict loads the
 * image, the optional bitmap-font caption, margins, alignment, type and controller settings, adds
 * the button to its layer and leaves it hidden until show. isPressed and onControllerKeyDown check
 * the disabled flag, visibility and the hit or key, then performAction dispatches on the type.
 * That means messages built from "Name" and sent when the layer answers them, a toggle flip,
 * option-list or image-list stepping, the game network's screens or a maker page. Toggle and list
 * state reach the screen through update and setSelectedEntry, which swap the texture and the
 * caption.
 */
#include "framework/menus/GameEngineImageButton.h"

#include <map>
#include <optional>

#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/app/GameEngineAppServices.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/menus/GameEngineLabel.h"
#include "framework/menus/GameEngineMenuData.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {
// The function-local static is built on first use, with the base class already entered.
std::map<std::string, GameEngineImageButton::Factory>& buttonClasses() {
    static std::map<std::string, GameEngineImageButton::Factory> classes = {
        {"GameEngineImageButton", &GameEngineImageButton::buttonFromDict}};
    return classes;
}

// With no device service the device counts as not a tablet.
bool onTablet() { return gameEngineDevice && gameEngineDevice->isIPad(); }

// A path that stays inside the bundle: relative, without ".." components.
bool staysInBundle(const std::string& path) {
    // An empty path or one starting with '/' (absolute) is refused.
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    // The path is walked one '/'-separated component at a time; the <= lets the last component,
    // even an empty one after a trailing slash, be checked.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // The comparison needs both the text ".." and a length of exactly 2, so "a/../b" fails
        // while "a/..b" passes.
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        // After the last component, end + 1 goes past size and ends the loop.
        start = end + 1;
    }
    return true;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A to Z are folded; all other bytes must match exactly.
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

void GameEngineImageButton::registerButtonClass(const std::string& name, Factory factory) {
    // The base name can be neither replaced nor erased, so buttonClassNamed always finds it.
    if (name == "GameEngineImageButton") return;
    if (factory)
        buttonClasses()[name] = factory;
    else
        buttonClasses().erase(name);
}

GameEngineImageButton::Factory GameEngineImageButton::buttonClassNamed(const std::string& name) {
    auto it = buttonClasses().find(name);
    // An unknown name gives a null factory.
    return it == buttonClasses().end() ? nullptr : it->second;
}

GameEngineImageButton* GameEngineImageButton::buttonFromDict(const platform::PlistValue& entry,
                                                             GameEngineMenuLayer* target) {
    auto* button = new GameEngineImageButton();
    return autoreleasedIf(button, button->initFromDict(entry, target));
}

bool GameEngineImageButton::initFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target) {
    // The scale is set before any early return, so a failed init still reads 1.
    _initialScale = 1.0f;
    const std::string* image = gameEngineMenuString(entry["image"]);
    if (!image) return false;
    const std::string imageName = gameEngineMenuReducedName(*image);
    // An empty reduced name makes a textureless button whose area comes from _size; otherwise the
    // file must load.
    if (imageName.empty() ? !init() : !initWithFile(imageName)) return false;

    // Caption font first: a font that does not load makes no button, before anything is added.
    const std::string* captionValue = gameEngineMenuString(entry["caption"]);
    // The caption is stored even without a font; list types later split it into entries.
    _caption = captionValue ? *captionValue : std::string();
    const std::string* font = gameEngineMenuString(entry["font"]);
    if (font && !font->empty()) {
        const std::string fontName = gameEngineMenuReducedName(*font);
        _label = fontName.empty() ? nullptr : QNLabelBMFont::labelWithString(_caption, fontName);
        if (!_label) return false;
    }

    // size.x and size.y are integer-halved before conversion, so 101 gives 50. A texture's own
    // size replaces them; without one they become the content size that the touch test uses.
    _size = CGSizeMake(float(gameEngineMenuInt(entry["size.x"]) / 2), float(gameEngineMenuInt(entry["size.y"]) / 2));
    if (texture())
        _size = texture()->contentSize();
    else
        setContentSize(_size);
    // The untoggled texture is kept so update can return to it.
    _imageTexture = texture();

    _targetLayer = target;
    const std::string* nameValue = gameEngineMenuString(entry["Name"]);
    const std::string name = nameValue ? *nameValue : std::string();
    // The messages come from "Name": "Play" gives "PlayClicked:", "PlayClickedLeft:" and
    // "PlayClickedRight:"; with no name they are bare "Clicked:" and so on.
    _selectorOnTouch = name + "Clicked:";
    _selectorOnTouchLeft = name + "ClickedLeft:";
    _selectorOnTouchRight = name + "ClickedRight:";
    // Nothing after this line returns false, so a button added to the layer always finishes init.
    if (target) target->addChild(this, 0);

    _marginTL = CGPointMake(float(gameEngineMenuInt(entry["margin.left"])), float(gameEngineMenuInt(entry["margin.top"])));
    _marginBR = CGPointMake(float(gameEngineMenuInt(entry["margin.right"])), float(gameEngineMenuInt(entry["margin.bottom"])));
    _marginHit = {float(gameEngineMenuInt(entry["hitMargin.left"])), float(gameEngineMenuInt(entry["hitMargin.top"])),
                  float(gameEngineMenuInt(entry["hitMargin.right"])), float(gameEngineMenuInt(entry["hitMargin.bottom"]))};
    _alignH = gameEngineMenuInt(entry["align.horizontal"]);
    _alignV = gameEngineMenuInt(entry["align.vertical"]);
    if (const std::string* click = gameEngineMenuString(entry["audioClick"]); click && !click->empty())
        _audioClickPath = qnpath::lastPathComponent(*click);
    // Only the low byte is kept: 300 gives 44.
    const uint8_t opacity = uint8_t(gameEngineMenuInt(entry["opacity"]) & 0xFF);

    // Alignment places the caption. Horizontal 0 is at the left margin, 1 centred, 2 anchored
    // right at width minus the right margin. Vertical 0 is anchored at the top, height minus the
    // top margin, 1 centred, 2 at the bottom margin. Any other value leaves anchor 0 at the
    // centre. For 200 x 60 with 2/1 and a right margin of 10, the anchor is (1, 0.5) at (190, 30).
    if (_label) {
        const float w = _size.width, h = _size.height;
        CGPoint anchor{0, 0}, at{w / 2, h / 2};
        switch (_alignH) {
            case 0: at.x = _marginTL.x; break;
            case 1: anchor.x = 0.5f; break;
            case 2: anchor.x = 1; at.x = w - _marginBR.x; break;
            default: break;
        }
        switch (_alignV) {
            case 0: anchor.y = 1; at.y = h - _marginTL.y; break;
            case 1: anchor.y = 0.5f; break;
            case 2: at.y = _marginBR.y; break;
            default: break;
        }
        _label->setAnchorPoint(anchor);
        _label->setPosition(at);
        // A nonzero "color.useFromFont" keeps the font's own colours.
        if (gameEngineMenuInt(entry["color.useFromFont"]) == 0)
            _label->setColor(gameEngineMenuColor(gameEngineMenuInt(entry["color"])));
        _label->setOpacity(opacity);
        addChild(_label);
    }

    _buttonType = gameEngineMenuInt(entry["type"]);
    // The list's images are named from this base in setSelectedEntry.
    if (_buttonType == kGameEngineButtonImageList) _imageListBasePath = imageName;
    if (_buttonType == kGameEngineButtonImageList || _buttonType == kGameEngineButtonOptionList) {
        // The caption doubles as the comma list of entries, and entry 0 is shown at once.
        setListEntriesFromString(_caption);
        setSelectedEntry(0);
    } else if (_buttonType == kGameEngineButtonToggle) {
        if (const std::string* alternate = gameEngineMenuString(entry["imageAlternate"]); alternate && !alternate->empty()) {
            // The toggle image keeps its folder, which must stay inside the bundle.
            const std::string path = gameEngineMenuReplacingAll(*alternate, "-hd", "");
            if (staysInBundle(path))
                _imageAlternateTexture = QNTextureCache::sharedTextureCache()->addImage(path);
            else
                QNLog("initFromDict: imageAlternate '%s' leaves the bundle, ignored", alternate->c_str());
        }
        const std::string* captionAlternate = gameEngineMenuString(entry["captionAlternate"]);
        _captionAlternate = captionAlternate ? *captionAlternate : std::string();
    }

    setPosition(gameEngineMenuPosition(entry));
    QNSprite::setOpacity(opacity);
    setRotation(float(gameEngineMenuInt(entry["rotation"])));
    // A missing "scale" key gives 1.
    setScale(entry.contains("scale") ? gameEngineMenuFloat(entry["scale"]) : 1.0f);
    // The position and scale just set are recorded as the button's initial ones.
    _initialPosition = position();
    _initialScale = scale();

    _gameControllerButton = gameEngineMenuInt(entry["controllerButton"]);
    _gameControllerButtonOffset = CGPointMake(float(gameEngineMenuInt(entry["controllerOffset.x"])),
                                              float(gameEngineMenuInt(entry["controllerOffset.y"])));
    _gameControllerButtonScale = gameEngineMenuFloat(entry["controllerScale"]);
    _gameControllerAlignH = gameEngineMenuInt(entry["controllerAlign.horizontal"]);
    _gameControllerAlignV = gameEngineMenuInt(entry["controllerAlign.vertical"]);
    _gameControllerOpacity = gameEngineMenuInt(entry["controllerOpacity"]);
    // The controller image is attached first, then hide covers it along with the button.
    showGameControllerButton();
    hide();
    return true;
}

// ---- showing ----

void GameEngineImageButton::show() {
    // A button to a maker's page that has no address could do nothing: it stays hidden.
    const std::optional<GameEngineMakerPage> page = _buttonType == kGameEngineButtonSocialPage      ? GameEngineMakerPage::Social
                                                    : _buttonType == kGameEngineButtonMicroblogPage ? GameEngineMakerPage::Microblog
                                                    : _buttonType == kGameEngineButtonWebSite       ? GameEngineMakerPage::WebSite
                                                                                                    : std::optional<GameEngineMakerPage>();
    // Hiding instead makes sure the label and controller image do not stay shown.
    if (page && !gameEngineMakerPageSet(*page)) return hide();
    QNSprite::setVisible(true);
    if (_label) _label->setVisible(true);
    showGameControllerButton();
}

void GameEngineImageButton::hide() {
    QNSprite::setVisible(false);
    if (_label) _label->setVisible(false);
    // Hiding only makes the controller image invisible; it is removed only when
    // showGameControllerButton finds no controller.
    if (_gameControllerButtonImage) _gameControllerButtonImage->setVisible(false);
}

void GameEngineImageButton::setOpacity(uint8_t opacity) {
    QNSprite::setOpacity(opacity);
    if (_label) _label->setOpacity(opacity);
}

void GameEngineImageButton::gameControllerConnectionChanged() {
    // Hidden buttons ignore the change; show calls showGameControllerButton again.
    if (visible()) showGameControllerButton();
}

void GameEngineImageButton::showGameControllerButton() {
    // A controller counts as connected only when the service exists and reports a nonzero
    // controller.
    const bool connected = gameEngineGameController && gameEngineGameController->connectedController() != 0;
    if (!connected) {
        // On disconnect the image is removed and dropped, to be rebuilt on the next connection.
        if (_gameControllerButtonImage) {
            _gameControllerButtonImage->removeFromParentAndCleanup(true);
            _gameControllerButtonImage = nullptr;
        }
        return;
    }
    if (_gameControllerButtonImage) {
        _gameControllerButtonImage->setVisible(true);
        return;
    }
    QNSprite* image = gameEngineGameController->getImageForButton(_gameControllerButton);
    // With no image for this button, nothing is attached.
    if (!image) return;
    _gameControllerButtonImage = image;
    addChild(image);
    const CGSize textureSize = texture() ? texture()->contentSize() : CGSizeZero;
    // The image is placed at the texture's right edge (2), centre (1) or left (else). Vertically
    // it goes to the middle (1), top (0) or bottom (else), plus half the offset. For a 100 x 40
    // texture, 2/0 and offset (20, -10), it sits at (110, 35).
    const float x = _gameControllerAlignH == 2 ? textureSize.width : _gameControllerAlignH == 1 ? textureSize.width / 2 : 0;
    const float y = _gameControllerAlignV == 1 ? textureSize.height / 2 : _gameControllerAlignV == 0 ? textureSize.height : 0;
    image->setPosition(CGPointMake(x + _gameControllerButtonOffset.x / 2, y + _gameControllerButtonOffset.y / 2));
    image->setScale(_gameControllerButtonScale);
    image->setOpacity(uint8_t(_gameControllerOpacity & 0xFF));
}

// ---- touches and keys ----

CGPoint GameEngineImageButton::layoutPoint(CGPoint logical) const {
    // Touches arrive halved on tablets, while buttons stand in the full 1024 x 768 layout.
    return onTablet() ? CGPointMake(logical.x * 2, logical.y * 2) : logical;
}

bool GameEngineImageButton::checkTouchHit(CGPoint point) {
    // The area runs from (-left, -bottom) and grows by all margins: 100 x 40 with margins of 5
    // gives the rectangle (-5, -5, 110, 50).
    const CGPoint local = convertToNodeSpace(layoutPoint(point));
    const CGRect area = CGRectMake(-_marginHit.left, -_marginHit.bottom, _size.width + _marginHit.left + _marginHit.right,
                                   _size.height + _marginHit.bottom + _marginHit.top);
    return CGRectContainsPoint(area, local);
}

bool GameEngineImageButton::isPressed(CGPoint point) {
    // A disabled, hidden or missed button leaves _lastTouch unchanged.
    if (_disabled || !visible() || !checkTouchHit(point)) return false;
    _lastTouch = point;
    performAction(point, 0);
    return true;
}

bool GameEngineImageButton::onControllerKeyDown(int32_t key) {
    // Key 0 never matches, so a button with "controllerButton" 0 ignores all keys.
    if (_disabled || !visible() || key == 0 || key != _gameControllerButton) return false;
    performAction(CGPointZero, key);
    return true;
}

void GameEngineImageButton::playClickAudio() {
    // The sound plays only with both a path and an audio service.
    if (!_audioClickPath.empty() && gameEngineAudio) gameEngineAudio->playEffect(_audioClickPath);
}

void GameEngineImageButton::sendIfAnswered(const std::string& message) {
    // Messages the layer does not answer are skipped without error.
    if (_targetLayer && _targetLayer->respondsToMessage(message)) _targetLayer->sendMessage(message, this);
}

void GameEngineImageButton::openMakerPage(int type) {
    switch (type) {
        case kGameEngineButtonSocialPage: gameEngineOpenMakerPage(GameEngineMakerPage::Social); break;
        case kGameEngineButtonMicroblogPage: gameEngineOpenMakerPage(GameEngineMakerPage::Microblog); break;
        // The default covers kGameEngineButtonWebSite and any other type.
        default: gameEngineOpenMakerPage(GameEngineMakerPage::WebSite); break;
    }
}

void GameEngineImageButton::performAction(CGPoint point, int32_t keycode) {
    // Without a layer nothing happens, not even a toggle flip.
    if (!_targetLayer) return;
    // The message may remove the layer or replace the scene; both stay alive until the action ends.
    const Ref<GameEngineImageButton> keepSelf(this);
    const Ref<GameEngineMenuLayer> keepLayer(_targetLayer);
    _lastTouch = point;
    switch (_buttonType) {
        case kGameEngineButtonToggle:
            // The flip comes before the message, so the handler reads the new state.
            setToggled(!_toggled);
            [[fallthrough]];
        case kGameEngineButtonPlain:
            // The click sound plays only when the layer answers the message.
            if (_targetLayer->respondsToMessage(_selectorOnTouch)) {
                playClickAudio();
                _targetLayer->sendMessage(_selectorOnTouch, this);
            }
            break;
        case kGameEngineButtonLeaderboards:
        case kGameEngineButtonAchievements:
            playClickAudio();
            if (gameEngineGameCenter) {
                if (_buttonType == kGameEngineButtonLeaderboards)
                    gameEngineGameCenter->showLeaderboards();
                else
                    gameEngineGameCenter->showAchievements();
            }
            break;
        case kGameEngineButtonOptionList: {
            // Controller keys do not step option lists.
            if (keycode != 0) break;
            playClickAudio();
            const float w = _size.width, x = position().x;
            const float px = layoutPoint(point).x;
            // Position x is the centre, and the outer thirds step the list. With width 300 at x
            // 500, px below 400 steps back (0 wraps to the last entry), above 600 steps forward,
            // and between does neither; the plain message follows in every case.
            if (px < x - w / 2 + w / 3) {
                setSelectedEntry(_countEntries == 0 ? 0 : _selectedEntry == 0 ? _countEntries - 1 : _selectedEntry - 1);
                sendIfAnswered(_selectorOnTouchLeft);
            } else if (px > x + w / 2 - w / 3) {
                setSelectedEntry(_selectedEntry + 1 >= _countEntries ? 0 : _selectedEntry + 1);
                sendIfAnswered(_selectorOnTouchRight);
            }
            sendIfAnswered(_selectorOnTouch);
            break;
        }
        case kGameEngineButtonSocialPage:
        case kGameEngineButtonMicroblogPage:
        case kGameEngineButtonWebSite:
            playClickAudio();
            openMakerPage(_buttonType);
            break;
        case kGameEngineButtonImageList:
            // Controller keys are ignored; a press advances one entry, wrapping to 0 after the
            // last.
            if (keycode != 0) break;
            playClickAudio();
            setSelectedEntry(_selectedEntry + 1 >= _countEntries ? 0 : _selectedEntry + 1);
            sendIfAnswered(_selectorOnTouchRight);
            sendIfAnswered(_selectorOnTouch);
            break;
        default: break;
    }
}

// ---- toggles and lists ----

void GameEngineImageButton::setToggled(bool toggled) {
    // Setting the same state skips the texture and caption refresh.
    if (_toggled == toggled) return;
    _toggled = toggled;
    update();
}

void GameEngineImageButton::update() {
    // The alternate texture is used only when toggled and it loaded; otherwise the original
    // returns.
    QNTexture2D* texture = _toggled && _imageAlternateTexture ? _imageAlternateTexture.get() : _imageTexture.get();
    // A button without an image keeps its bare touch area.
    if (texture) {
        setTexture(texture);
        setTextureRect(CGRectMake(0, 0, texture->contentSize().width, texture->contentSize().height));
    }
    // An empty alternate caption keeps the plain caption in both states.
    if (_label) _label->setString(_toggled && !_captionAlternate.empty() ? _captionAlternate : _caption);
}

void GameEngineImageButton::setListEntriesFromString(const std::string& list) {
    _entries.clear();
    size_t start = 0;
    // Empty pieces are kept: "a,,b" gives "a", "", "b", and an empty string gives one empty entry,
    // so the count is at least 1 afterwards.
    for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
        _entries.push_back(list.substr(start, comma - start));
    _entries.push_back(list.substr(start));
    _countEntries = int(_entries.size());
    // A still-valid index stays, and its caption is not refreshed here.
    if (_selectedEntry >= _countEntries) setSelectedEntry(0);
}

void GameEngineImageButton::setSelectedEntry(int index) {
    // Without entries there is nothing to show: the caption stays.
    if (_countEntries == 0) {
        _selectedEntry = 0;
        return;
    }
    // An out-of-range index goes to 0 rather than being clamped: 5 with 3 entries gives 0.
    if (index < 0 || index >= _countEntries) index = 0;
    _selectedEntry = index;
    _caption = _entries[size_t(index)];
    if (_label) _label->setString(_caption);
    if (_buttonType != kGameEngineButtonImageList) return;
    const std::string& entry = _entries[size_t(index)];
    // Every ".png" in the base gains the entry before it: "flag.png" with "Red" gives
    // "flagRed.png".
    const std::string file = gameEngineMenuReplacingAll(_imageListBasePath, ".png", entry + ".png");
    // Entries name images beside the base image: plain names only.
    if (entry.find('/') != std::string::npos || !platform::isPlainFileName(file)) {
        QNLog("setSelectedEntry: image '%s' is not a plain file name, ignored", file.c_str());
        return;
    }
    // A texture that does not load leaves the current image.
    if (QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(file)) {
        setTexture(texture);
        setTextureRect(CGRectMake(0, 0, texture->contentSize().width, texture->contentSize().height));
    }
}

std::string GameEngineImageButton::selectedEntryName() const {
    // An out-of-range index gives an empty name.
    if (_selectedEntry < 0 || _selectedEntry >= _countEntries) return {};
    return _entries[size_t(_selectedEntry)];
}

void GameEngineImageButton::setSelectedEntryByName(const std::string& name) {
    // The scan stops at the first match.
    for (int i = 0; i < _countEntries; ++i)
        if (equalIgnoringCase(_entries[size_t(i)], name)) {
            setSelectedEntry(i);
            return;
        }
}
