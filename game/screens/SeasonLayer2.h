#pragma once
// The season's table: standings with marks against the last round, the round and next opponent,
// or the season's end with a trophy. Creating it orders the table, stores the standings and
// simulates the round's other fixtures. The table scrolls with a finger on the left half, and by
// keys: it takes the focus after the buttons, and Up and Down scroll it a row while it can.
#include "game/screens/ScreenFlow.h"

class SeasonLayer2 : public ScreenLayer {
public:
    static QNScene* scene() { return screenLayerScene<SeasonLayer2>(); }
    static SeasonLayer2* node();
    bool init() override;
    // Shows the opponent's bars and scrolls the table by shift (held to its limits), fading rows
    // outside the visible band.
    void updateInfo(float shift);
    void qnTouchesBegan(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesMoved(const QNTouchSet& touches, UIEvent* event) override;
    bool onControllerKeyDown(int32_t key) override;

    // Opacity of a row at height y (tablet rule applied) for the band from dy + 94 to dy + 270.
    static int rowOpacity(float y);

    QNLabelBMFont* rowLabel(int r) const { return r >= 0 && r < 40 ? label[r] : nullptr; }
    QNLabelBMFont* rowPoints(int r) const { return r >= 0 && r < 22 ? score[r] : nullptr; }
    QNSprite* rowMark(int r) const { return r >= 0 && r < 22 ? updown[r] : nullptr; }
    QNSprite* upArrow() const { return arrow1; }
    QNSprite* downArrow() const { return arrow2; }
    QNMenuItemSprite* buttonWithTag(int tag) const;
    // What keys focus for the table: its columns over the band where rows show whole.
    QNNode* tableFocus() const { return table; }

protected:
    ~SeasonLayer2() override = default;
    void onButton(int tag) override;
    QNMenuItem* backButton() const override;

private:
    void addTableFocus();

    QNLabelBMFont* label[40] = {};
    QNLabelBMFont* score[22] = {};
    QNSprite* updown[22] = {};
    QNMenuItemSprite* item1 = nullptr;
    QNMenuItemSprite* item2 = nullptr;
    QNMenuItemSprite* item3 = nullptr;
    QNSprite* bar[3] = {};
    QNSprite* arrow1 = nullptr;
    QNSprite* arrow2 = nullptr;
    int touchPos = 0;
    QNNode* table = nullptr;
};
