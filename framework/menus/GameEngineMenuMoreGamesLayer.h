#pragma once
// The menu layer of the maker's other titles: a column of the more-games list's entries that
// scrolls with drag and flick (stepped once per frame), a header at the top, a back button in the
// lower right corner, and the banner held hidden while it shows. Taps that did not drag go to the
// entries at release, only in the list's region; the back corner acts at touch down.
// The entries (on a layer of the list's own, in a clipping node at z 0) are drawn only in the
// list's region, the window above the back button, so no row scrolls under it; the column scrolls
// far enough for the last row to show whole there. By keys each row's buttons and back take the
// focus in turn, and the column scrolls to show the focused row whole.
#include <string>
#include <vector>

#include "engine/nodes/QNClippingNode.h"
#include "framework/app/GameEngineBase.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/online/GameEngineMoreGamesNode.h"

class GameEngineMenuMoreGamesLayer : public GameEngineMenuLayer, public GameEngineBackKeyDelegate {
public:
    bool initFromDict(const std::string& fileName, const std::string& layerName) override;

    // Appends the entry (nullptr: nothing).
    void addNode(GameEngineMoreGamesNode* node);
    void relayout();
    // Where the entries are seen, in the layer's points: its width, from above the back button to
    // the top of the screen.
    CGRect listRegion();
    void show() override;
    void hide() override;
    // On the stage its buttons can take the focus.
    void onEnter() override;
    // One scrolling step; counts frames, not time.
    void update(float dt) override;

    bool qnDown(CGPoint point) override;
    void qnUp(CGPoint point) override;
    void qnMove(CGPoint point) override;
    void qnWheel(float delta) override;

    // Releases the banner, then backToMenu. The game's own screens replace it.
    virtual void back();
    // The owning scene shows backNavigationLayer (or "LrMenu") and hides this layer.
    void backToMenu();
    // YES (after back) when visible.
    bool onBackKey() override;
    // When visible: a controller's B and pause go back, the arrows move the focus over the rows'
    // buttons and back (scrolling to the focused row), A and a keyboard's Return press the focused.
    bool onControllerKeyDown(int32_t key) override;

    const std::string& backNavigationLayer() const { return _backNavigationLayer; }
    void setBackNavigationLayer(const std::string& name) { _backNavigationLayer = name; }
    QNLayerColor* layerBackground() const { return _layerBackground; }
    // The layer the entries are put on, in the list's clipping node.
    QNLayer* listLayer() const { return _listLayer.get(); }
    // The back corner that takes the touch (70 x 40 points, times the scale factor), which keys
    // focus for back.
    QNNode* backCorner() const { return _backCorner.get(); }
    QNSprite* spriteBack() const { return _spriteBack; }
    QNSprite* spriteHeader() const { return _spriteHeader; }
    const std::vector<Ref<GameEngineMoreGamesNode>>& nodeMoreGames() const { return _nodeMoreGames; }
    int scrollOffset() const { return _scrollOffset; }
    void setScrollOffset(int v) { _scrollOffset = v; }
    float touchAdvance() const { return _touchAdvance; }
    float scaleFactor() const { return _scaleFactor; }

    // The finger position of the previous frame, shared by every instance.
    static CGPoint previousTouchPosition();
    static void setPreviousTouchPosition(CGPoint p);

protected:
    ~GameEngineMenuMoreGamesLayer() override = default;
    void fitListStencil();
    void focusEntries();
    GameEngineMoreGamesNode* entryOf(QNNode* node) const;
    void pressFocused(QNNode* focused);
    // Whether it had to scroll to show the focused row whole.
    bool scrollToShow(QNNode* focused);

    std::vector<Ref<GameEngineMoreGamesNode>> _nodeMoreGames;
    int _scrollOffset = 0;
    Ref<QNSprite> _spriteBack;
    Ref<QNSprite> _spriteHeader;
    Ref<QNLayerColor> _layerBackground;
    int _touchDown = 0;
    CGPoint _touchDownPos;
    CGPoint _touchMovePos;
    CGPoint _touchEndedPos;
    float _touchAdvance = 0;
    float _touchDiff = 0;
    bool _touchEnded = false;
    int _maxHeight = 0;
    bool _touchMoved = false;
    CGPoint _touchDownPosInitial;
    float _scaleFactor = 1;
    std::string _backNavigationLayer;
    Ref<QNLayerColor> _listStencil;
    Ref<QNClippingNode> _listClip;
    Ref<QNLayer> _listLayer;
    Ref<QNNode> _backCorner;
};
