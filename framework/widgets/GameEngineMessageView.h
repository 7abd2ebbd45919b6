#pragma once
// A ready-made message panel: a translucent dark layer over the whole screen with a nine-slice
// bordered panel and one centred line of text. The header is accepted but not shown.
#include <string>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/layers/QNLayer.h"
#include "framework/widgets/GameEngineSprite9.h"

class GameEngineMessageView : public QNLayerColor {
public:
    // Autoreleased; nullptr when the panel image or the font does not load.
    static GameEngineMessageView* messageViewWithHeader(const std::string& header, const std::string& text);
    bool initWithHeader(const std::string& header, const std::string& text);

    // Not retained: they are the view's children.
    GameEngineSprite9* border() const { return _border; }
    void setBorder(GameEngineSprite9* border) { _border = border; }
    QNLabelBMFont* title() const { return _title; }
    void setTitle(QNLabelBMFont* title) { _title = title; }
    CGSize size() const { return _size; }
    void setSize(CGSize size) { _size = size; }

protected:
    ~GameEngineMessageView() override;

private:
    GameEngineSprite9* _border = nullptr;
    CGSize _size{0, 0};
    QNLabelBMFont* _title = nullptr;
};
