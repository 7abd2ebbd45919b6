/*
 * Builds a full-screen black layer at alpha 64 of 255, then a nine-slice panel and a white
 * bitmap-font label, both placed at the logical screen's centre. The panel is 400 by 100 on a
 * tablet and 200 by 50 otherwise. Without a device service it falls back to a 480 by 320 screen
 * centred at 240, 160.
 */
#include "framework/widgets/GameEngineMessageView.h"

#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"

GameEngineMessageView* GameEngineMessageView::messageViewWithHeader(const std::string& header, const std::string& text) {
    auto* v = new GameEngineMessageView();
    // The init result goes with the new view to autoreleasedIf; init returns false when the panel
    // image or the label fails to load.
    return autoreleasedIf(v, v->initWithHeader(header, text));
}

bool GameEngineMessageView::initWithHeader(const std::string& header, const std::string& text) {
    (void)header;
    if (!initWithColor(_qnColor4B{0, 0, 0, 64})) return false;
    const bool tablet = gameEngineDevice && gameEngineDevice->isIPad();
    const CGSize screen = gameEngineDevice ? gameEngineDevice->logicalScreenSize() : CGSizeMake(480, 320);
    const CGPoint center = gameEngineDevice ? gameEngineDevice->logicalScreenCenter() : CGPointMake(240, 160);

    GameEngineSprite9* border = GameEngineSprite9::spriteWithFile("gameEngineMessageBorder.png", 10, 10);
    if (!border) {
        QNLog("GameEngineMessageView: cannot load gameEngineMessageBorder.png");
        return false;
    }
    // The label may wrap at the full screen width, not the panel's, so a long text can reach past
    // the panel.
    QNLabelBMFont* title = QNLabelBMFont::labelWithString(text, "arial10w.fnt", screen.width, kQNLabelBMFontAlignmentCenter);
    if (!title) return false;

    // This size feeds only the nine-slice panel; the label keeps its own width.
    _size = tablet ? CGSizeMake(400, 100) : CGSizeMake(200, 50);
    border->setPosition(center);
    border->scale9(_size);
    border->setOpacity(200);
    title->setColor(_qnColor3B{255, 255, 255});
    title->setPosition(center);
    addChild(border);
    addChild(title);
    _border = border;
    _title = title;
    return true;
}

GameEngineMessageView::~GameEngineMessageView() {
    // The panel and its text stop their actions and timers with the view.
    if (_title && _title->parent() == this) _title->cleanup();
    // Each parent check skips a node this view no longer holds as a child, such as one swapped in
    // through setBorder or setTitle.
    if (_border && _border->parent() == this) _border->cleanup();
}
