/*
 * Builds the help and training screen. Two instruction pictures sit in one place, and updateInfo
 * shows one of them according to the running mode autoRun, with a pulsing glow under the chosen
 * mode's button. Buttons 1 and 2 set the mode, 3 returns to the main menu, and 4 sets up the
 * training match and goes to the loading screen. The key names are a separate node laid over the
 * manual picture. Controller button images are added into that picture only when a controller is
 * connected.
 */
#include "game/screens/HelpLayer.h"

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/GameEngineGameController.h"
#include "game/match/CGOptions.h"
#include "game/screens/MenuLayer.h"

HelpLayer* HelpLayer::node() {
    auto* layer = new HelpLayer();
    return autoreleasedIf(layer, layer->init());
}

bool HelpLayer::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("Menu");
    const ScreenMetrics m = ScreenMetrics::current();
    addPicture("MenuHelp.jpg", float(m.W / 2), float(m.H / 2), 0, 0);
    startMenuMusic();
    // Both pictures share one spot, and updateInfo keeps at most one of them visible.
    help1 = addPicture("Help1.png", float(m.W / 2), float(m.dy + 145), 0, 0);
    help2 = addPicture("Help2.png", float(m.W / 2), float(m.dy + 145), 0, 0);

    item[1] = button(1, "MenuButton_ManualRun.png", 45, 87, 0.2f, 2);
    item[2] = button(2, "MenuButton_AutoRun.png", 45, 87, 0.2f, 3);
    item[3] = button(3, "MenuButton_Back.png", 0, -130, 0.2f, 0);
    item[4] = button(4, "MenuButton_Start.png", 0, -130, 0.2f, 1);
    addMenu({item[1], item[2], item[3], item[4]});

    addKeyNames();
    // The mode stored under key 33 on an earlier visit. updateInfo, called below, writes it
    // straight back.
    autoRun = MenuLayer::load(33);
    // The glow is made once and then moved between the two mode buttons. It starts behind item 1,
    // at z -1.
    glow1 = makePulsingGlow(CGPointMake(0.125f, 0.4f));
    if (glow1 && item[1]) item[1]->addChild(glow1, -1);
    updateInfo();
    focusButtons({{item[4], 33}, {item[3], 36}, {item[1], 36}, {item[2], 33}});
    // Checked once, when the screen is built. The images go on the manual picture only.
    if (gameEngineGameController && gameEngineGameController->connectedController() != GameEngineGameController::kControllerNone)
        addControllerImages();
    return true;
}

void HelpLayer::addControllerImages() {
    // Without the manual picture there is nothing to put the images on.
    if (!help1) return;
    const ScreenMetrics m = ScreenMetrics::current();
    // Points are in the manual picture's own space, because each image is a child of help1. A
    // button with no image is skipped, and its field stays null.
    auto place = [this, &m](int code, float x, float y) -> QNSprite* {
        QNSprite* image = gameEngineGameController->getImageForButton(code);
        if (!image) return nullptr;
        image->setScale(0.5f);
        image->setPosition(m.point(x, y));
        help1->addChild(image);
        return image;
    };
    // The two columns swap heights: button 1 sits at y 14 on the left and y 41 on the right,
    // matching the swapped key names in addKeyNames.
    ctrl1_A = place(1, 35, 14);
    ctrl1_B = place(2, 35, 41);
    ctrl2_A = place(1, 235, 41);
    ctrl2_B = place(2, 235, 14);
    ctrl1_stick = place(19, 28, 100);
    ctrl2_stick = place(19, 227, 100);
}

// Below the text of each button of the manual picture (the stick, then the upper and lower button
// of the attack and defence columns), the keys that do the same, in the picture's points.
void HelpLayer::addKeyNames() {
    if (!help1) return;
    // A sibling at z 1 that copies help1's size, anchor and position, so the label points below
    // land on the same spots of the picture.
    keys1 = QNNode::node();
    keys1->setContentSize(help1->contentSize());
    keys1->setAnchorPoint(help1->anchorPoint());
    keys1->setPosition(help1->position());
    addChild(keys1, 1);
    struct Name {
        float x, y;
        const char* keys;
    };
    static const Name kNames[] = {
        {56, 94, "Arrow keys"},  {56, 35, "X or Return"},  {56, 8, "Z or Space"},    // run, shoot, pass
        {256, 94, "Arrow keys"}, {256, 35, "Z or Space"}, {256, 8, "X or Return"},  // run, press, tackle
    };
    const ScreenMetrics m = ScreenMetrics::current();
    for (const Name& n : kNames) {
        QNLabelBMFont* label = QNLabelBMFont::labelWithString(n.keys, "Impact.fnt");
        // A label that can't be made is skipped, and the rest still show.
        if (!label) continue;
        // Anchored at its left middle, so each name starts at its x and is centred on its y.
        label->setAnchorPoint(CGPointMake(0, 0.5f));
        label->setScale(0.85f);
        label->setColor(_qnColor3B{70, 90, 140});
        label->setPosition(m.point(n.x, n.y));
        keys1->addChild(label);
    }
}

void HelpLayer::updateInfo() {
    // Every mode change is stored immediately. init also calls this, so the loaded value is
    // rewritten on entry.
    MenuLayer::save(33, autoRun);
    // A stored mode other than 0 or 1, such as 2, removes the glow from both buttons, dims both to
    // 128, and hides both pictures and the key names.
    moveGlowUnder(glow1, autoRun == 0 ? item[1] : autoRun == 1 ? item[2] : nullptr);
    if (item[1]) item[1]->setOpacity(autoRun ? 128 : 255);
    if (item[2]) item[2]->setOpacity(autoRun == 1 ? 255 : 128);
    if (help1) help1->setVisible(autoRun == 0);
    if (keys1) keys1->setVisible(autoRun == 0);
    if (help2) help2->setVisible(autoRun == 1);
}

QNMenuItem* HelpLayer::backButton() const { return item[3]; }

void HelpLayer::onButton(int tag) {
    switch (tag) {
        case 1:
            autoRun = 0;
            updateInfo();
            break;
        case 2:
            autoRun = 1;
            updateInfo();
            break;
        case 3:
            changeScreen("MenuLayer");
            break;
        case 4:
            // Team 17 in home shirts against team 21 in away shirts, on difficulty 0.
            team1 = 17;
            team2 = 21;
            team2Away = 1;
            team1Away = 0;
            matchDifficulty = 0;
            changeScreen("LoadingLayer");
            break;
        default:
            break;
    }
}
