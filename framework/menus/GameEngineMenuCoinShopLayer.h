#pragma once
// The coin-shop screen: the items of one coin-shop group in a fixed number of rows, paged through
// groups and scrolled by buttons or by dragging the rows. Releasing a row shows its item's
// description and offers the buy button in place of the price; a second release (or the button)
// buys with coins. Rows are the numbered nodes "spShopLine1", "spShopItem1", ... of the layer.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/menus/GameEngineImageButton.h"
#include "framework/menus/GameEngineLabel.h"
#include "framework/menus/GameEngineMenuLayer.h"

class GameEngineCoinShopGroup;
class GameEngineCoinShopItem;

// Row types.
enum {
    kGameEngineCoinShopLineItem = 0,
    kGameEngineCoinShopLineEmpty = 1,
    kGameEngineCoinShopLineOutOfCoins = 3,
    kGameEngineCoinShopLineWatchVideo = 5,
    kGameEngineCoinShopLineFacebookLike = 6,
};

class GameEngineCoinShopLine : public NSObject {
public:
    static GameEngineCoinShopLine* line();

    // Shows or hides every node of the row.
    void setVisible(bool visible);
    bool visible() const { return _visible; }

    GameEngineImageButton* btnFrame() const { return _btnFrame; }
    void setBtnFrame(GameEngineImageButton* b) { _btnFrame = b; }
    QNSprite* spItem() const { return _spItem; }
    void setSpItem(QNSprite* s) { _spItem = s; }
    GameEngineImageButton* btnBuy() const { return _btnBuy; }
    void setBtnBuy(GameEngineImageButton* b) { _btnBuy = b; }
    QNLabelBMFont* lblText() const { return _lblText; }
    void setLblText(QNLabelBMFont* l) { _lblText = l; }
    QNLabelBMFont* lblPrice() const { return _lblPrice; }
    void setLblPrice(QNLabelBMFont* l) { _lblPrice = l; }
    QNSprite* spPriceIcon() const { return _spPriceIcon; }
    void setSpPriceIcon(QNSprite* s) { _spPriceIcon = s; }
    QNLabelBMFont* lblPriceText() const { return _lblPriceText; }
    void setLblPriceText(QNLabelBMFont* l) { _lblPriceText = l; }
    GameEngineImageButton* btnGetCoins() const { return _btnGetCoins; }
    void setBtnGetCoins(GameEngineImageButton* b) { _btnGetCoins = b; }
    int32_t lineType() const { return _lineType; }
    void setLineType(int32_t type) { _lineType = type; }

protected:
    ~GameEngineCoinShopLine() override = default;

private:
    bool _visible = false;
    Ref<GameEngineImageButton> _btnFrame;
    Ref<QNSprite> _spItem;
    Ref<GameEngineImageButton> _btnBuy;
    Ref<QNLabelBMFont> _lblText, _lblPrice;
    Ref<QNSprite> _spPriceIcon;
    Ref<QNLabelBMFont> _lblPriceText;
    Ref<GameEngineImageButton> _btnGetCoins;
    int32_t _lineType = 0;
};

class GameEngineMenuCoinShopLayer : public GameEngineMenuLayer {
public:
    GameEngineMenuCoinShopLayer();

    bool initFromDict(const std::string& fileName, const std::string& layerName) override;

    // ---- buttons ----
    void btnShopCategoryPrevClicked(GameEngineImageButton* sender);
    void btnShopCategoryNextClicked(GameEngineImageButton* sender);
    void btnShopListUpClicked(GameEngineImageButton* sender);
    void btnShopListDownClicked(GameEngineImageButton* sender);
    void btnGetCoinsClicked(GameEngineImageButton* sender);
    void buyClicked(GameEngineImageButton* sender);
    void lineClicked(GameEngineImageButton* sender);

    void updateAvailableCoins();
    void updateDescriptionForItem(GameEngineCoinShopItem* item, GameEngineCoinShopLine* line);
    void updateItemState(GameEngineCoinShopItem* item, GameEngineCoinShopLine* line);
    void updateLines();
    void updateCategory();

    // ---- for subclasses ----
    virtual void itemSelected(GameEngineCoinShopItem* item, GameEngineCoinShopGroup* group) {
        (void)item, (void)group;
    }
    virtual void adjustItem(GameEngineCoinShopItem* item, GameEngineCoinShopLine* line, GameEngineCoinShopGroup* group) {
        (void)item, (void)line, (void)group;
    }
    virtual void updateFacebookStatus() {}
    virtual void facebookCheckLikeResult() {}

    void lineClickedEnded(GameEngineImageButton* button);
    void videoWillClose();
    void videoDidFinish();
    void tickCoinShop(float dt);
    void showPrimaryCoinsGroup();
    void showGroup(const std::string& groupName);
    void show() override;
    void hide() override;
    void qnUp(CGPoint point) override;
    void qnMove(CGPoint point) override;
    // Up and Down scroll the rows a row a key, as a drag does; at the list's ends, and for other
    // keys, the buttons' keys.
    bool onControllerKeyDown(int32_t key) override;

    const std::vector<Ref<GameEngineCoinShopLine>>& lines() const { return _lines; }
    const std::string& lineDownAudio() const { return _lineDownAudio; }
    void setLineDownAudio(const std::string& audio) { _lineDownAudio = audio; }
    GameEngineCoinShopGroup* selectedGroup() const { return _selectedGroup; }
    int32_t selectedGroupIndex() const { return _selectedGroupIndex; }
    int32_t firstVisibleIndex() const { return _firstVisibleIndex; }
    float updateLinesCounter() const { return _qnUpdateLinesCounter; }
    int32_t videoRevenue() const { return _videoRevenue; }
    void setVideoRevenue(int32_t coins) { _videoRevenue = coins; }
    bool backgroundMusicWasPlaying() const { return _backgroundMusicWasPlaying; }
    void setBackgroundMusicWasPlaying(bool playing) { _backgroundMusicWasPlaying = playing; }

protected:
    ~GameEngineMenuCoinShopLayer() override = default;

    // The item shown at that place of the selected group, or nullptr.
    GameEngineCoinShopItem* itemAt(int32_t index) const;
    int32_t itemCount() const;
    int32_t groupCount() const;

    std::vector<Ref<GameEngineCoinShopLine>> _lines;
    GameEngineCoinShopGroup* _selectedGroup = nullptr;  // the bank keeps it
    int32_t _selectedGroupIndex = 0;
    int32_t _firstVisibleIndex = 0;
    Ref<GameEngineImageButton> _btnShopCategoryPrev, _btnShopCategoryNext;
    Ref<GameEngineLabel> _lblShopCategoryName, _lblDescription;
    Ref<GameEngineImageButton> _btnShopListUp, _btnShopListDown, _btnGetCoins;
    Ref<GameEngineLabel> _lblYourCoinsVal;
    float _qnUpdateLinesCounter = 0;
    bool _touchLineDown = false;
    CGPoint _lastTouchDown{0, 0};
    Ref<GameEngineImageButton> _lineMib;
    bool _lineMoveMode = false;
    std::string _lineDownAudio;
    int32_t _videoRevenue = 0;
    bool _backgroundMusicWasPlaying = false;
};
