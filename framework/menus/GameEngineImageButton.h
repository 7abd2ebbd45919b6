#pragma once
// The button of menu data layers: an image (or an invisible area) with an optional caption that
// turns touches and controller keys into its action: a message to its layer, a toggle, an option
// list, an image list, the game network's screens or one of the maker's pages.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/menus/GameEngineNodeProtocol.h"
#include "platform/foundation/PropertyList.h"

class GameEngineMenuLayer;

// Action types of the "type" key.
enum {
    kGameEngineButtonPlain = 0,
    kGameEngineButtonToggle = 1,
    kGameEngineButtonLeaderboards = 2,
    kGameEngineButtonAchievements = 3,
    kGameEngineButtonOptionList = 6,
    kGameEngineButtonSocialPage = 7,
    kGameEngineButtonMicroblogPage = 8,
    kGameEngineButtonWebSite = 9,
    kGameEngineButtonImageList = 10,
};

// How far the touch area reaches beyond the button on each side.
struct GameEngineHitMargin {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class GameEngineImageButton : public QNSprite,
                              public GameEngineNodeProtocol,
                              public GameEngineControllerConnectionDelegate {
public:
    using QNSprite::update;

    // Makes a button of a registered class from a node entry for a layer; nullptr for none.
    using Factory = GameEngineImageButton* (*)(const platform::PlistValue& entry, GameEngineMenuLayer* target);
    // The closed table of classes a "class" key may name; "GameEngineImageButton" is always there.
    // A null factory removes the name.
    static void registerButtonClass(const std::string& name, Factory factory);
    static Factory buttonClassNamed(const std::string& name);

    // Autoreleased; nullptr when the entry has no "image", or its image or font does not load.
    static GameEngineImageButton* buttonFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target);
    // Adds the button to the target at z 0, hidden.
    virtual bool initFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target);

    // ---- GameEngineNodeProtocol ----
    // Shows the button, unless it leads to a maker's page that has no address.
    void show() override;
    void hide() override;
    // The button's and its caption's.
    void setOpacity(uint8_t opacity) override;

    // ---- touches and keys ----
    // A logical point: NO when disabled, invisible or missed; else the action runs and YES.
    virtual bool isPressed(CGPoint point);
    // The point against the button's area grown by the hit margins, in the button's own space.
    bool checkTouchHit(CGPoint point);
    virtual void performAction(CGPoint point, int32_t keycode);
    // YES (after the action) when enabled, visible and the key is this button's.
    virtual bool onControllerKeyDown(int32_t key);
    void gameControllerConnectionChanged() override;
    void showGameControllerButton();
    virtual void playClickAudio();

    // ---- toggles and lists ----
    bool toggled() const { return _toggled; }
    void setToggled(bool toggled);
    // Image and caption for the toggle state.
    void update();
    void setListEntriesFromString(const std::string& list);
    void setSelectedEntry(int index);
    int selectedEntry() const { return _selectedEntry; }
    std::string selectedEntryName() const;
    // The first entry equal to the name ignoring case; none: no change.
    void setSelectedEntryByName(const std::string& name);
    void showBackground() { QNSprite::setVisible(true); }
    void hideBackground() { QNSprite::setVisible(false); }

    // ---- fields ----
    GameEngineMenuLayer* targetLayer() const { return _targetLayer; }
    // The layer forgets its buttons with this when it goes.
    void setTargetLayer(GameEngineMenuLayer* layer) { _targetLayer = layer; }
    int buttonType() const { return _buttonType; }
    void setButtonType(int type) { _buttonType = type; }
    bool disabled() const { return _disabled; }
    void setDisabled(bool disabled) { _disabled = disabled; }
    CGPoint lastTouch() const { return _lastTouch; }
    QNLabelBMFont* label() const { return _label; }
    const std::string& caption() const { return _caption; }
    void setCaption(const std::string& caption) { _caption = caption; }
    const std::string& captionAlternate() const { return _captionAlternate; }
    void setCaptionAlternate(const std::string& caption) { _captionAlternate = caption; }
    const std::string& audioClickPath() const { return _audioClickPath; }
    void setAudioClickPath(const std::string& path) { _audioClickPath = path; }
    GameEngineHitMargin marginHit() const { return _marginHit; }
    void setMarginHit(GameEngineHitMargin margin) { _marginHit = margin; }
    CGPoint marginTL() const { return _marginTL; }
    CGPoint marginBR() const { return _marginBR; }
    int alignH() const { return _alignH; }
    int alignV() const { return _alignV; }
    const std::vector<std::string>& entries() const { return _entries; }
    int countEntries() const { return _countEntries; }
    QNTexture2D* imageTexture() const { return _imageTexture; }
    QNTexture2D* imageAlternateTexture() const { return _imageAlternateTexture; }
    const std::string& imageListBasePath() const { return _imageListBasePath; }
    CGSize size() const { return _size; }
    const std::string& selectorOnTouch() const { return _selectorOnTouch; }
    // A layer that shares one handler between several buttons renames their press message.
    void setSelectorOnTouch(const std::string& message) { _selectorOnTouch = message; }
    const std::string& selectorOnTouchLeft() const { return _selectorOnTouchLeft; }
    const std::string& selectorOnTouchRight() const { return _selectorOnTouchRight; }
    int gameControllerButton() const { return _gameControllerButton; }
    QNSprite* gameControllerButtonImage() const { return _gameControllerButtonImage; }
    CGPoint gameControllerButtonOffset() const { return _gameControllerButtonOffset; }
    float gameControllerButtonScale() const { return _gameControllerButtonScale; }
    int gameControllerAlignH() const { return _gameControllerAlignH; }
    int gameControllerAlignV() const { return _gameControllerAlignV; }
    int gameControllerOpacity() const { return _gameControllerOpacity; }

protected:
    ~GameEngineImageButton() override = default;

    // A press of a list button's thirds is judged in the layout's own points.
    CGPoint layoutPoint(CGPoint logical) const;
    void sendIfAnswered(const std::string& message);
    void openMakerPage(int type);

    GameEngineMenuLayer* _targetLayer = nullptr;
    Ref<QNTexture2D> _imageTexture, _imageAlternateTexture;
    std::string _selectorOnTouch, _selectorOnTouchLeft, _selectorOnTouchRight;
    Ref<QNLabelBMFont> _label;
    std::string _caption, _captionAlternate;
    int _alignH = 0, _alignV = 0;
    CGPoint _marginTL{0, 0}, _marginBR{0, 0};
    GameEngineHitMargin _marginHit;
    int _buttonType = 0;
    bool _toggled = false;
    std::string _audioClickPath;
    std::vector<std::string> _entries;
    int _selectedEntry = 0, _countEntries = 0;
    CGSize _size{0, 0};
    bool _disabled = false;
    CGPoint _lastTouch{0, 0};
    int _gameControllerButton = 0;
    Ref<QNSprite> _gameControllerButtonImage;
    CGPoint _gameControllerButtonOffset{0, 0};
    float _gameControllerButtonScale = 0;
    int _gameControllerAlignH = 0, _gameControllerAlignV = 0, _gameControllerOpacity = 0;
    std::string _imageListBasePath;
};
