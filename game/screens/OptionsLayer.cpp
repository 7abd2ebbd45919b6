/*
 * Shows the options screen and keeps its three settings in the stored integers. init reads them
 * from the key range of the current mode, each button press sets one setting, and updateInfo
 * writes all three back and moves the pulsing glow and full opacity to the chosen button of each
 * group. Next and Back then lead to a screen picked by optionsOrigin. Opened from the season
 * table, the screen offers Reset in place of Back: a first press slides Reset away and shows a
 * confirmation, and pressing that clears the season's stored integers and returns to the main
 * menu.
 */
#include "game/screens/OptionsLayer.h"

#include "engine/actions/QNActionEase.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/menus/QNMenu.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/ButtonNavigation.h"
#include "game/match/CGOptions.h"
#include "game/screens/MenuLayer.h"

OptionsLayer* OptionsLayer::node() {
    auto* layer = new OptionsLayer();
    return autoreleasedIf(layer, layer->init());
}

// Street mode wins when both flags are set. The settings sit at base + 3, + 4 and + 5, so quick
// mode uses keys 13, 14 and 15.
int OptionsLayer::keyBase() { return streetMode ? 20 : quickMode ? 10 : 0; }

bool OptionsLayer::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("Menu");
    const ScreenMetrics m = ScreenMetrics::current();
    addPicture(streetMode ? "Menu_Street_Options.jpg" : "MenuOptions.jpg", float(m.W / 2), float(m.H / 2), 0, 0);

    const int b = keyBase();
    // Absent keys load as 0, so a first visit shows manual running, easy and the first match
    // length.
    autoRun = MenuLayer::load(b + 3);
    matchDifficulty = MenuLayer::load(b + 4);
    gameLength = MenuLayer::load(b + 5);

    // Each item index equals its button tag, so onButton's tag and updateInfo's item[first +
    // value] name the same button. A missing image leaves its slot null, and every later use
    // checks for that.
    item[1] = button(1, "MenuButton_ManualRun.png", 66, 77, 0.2f, 2);
    item[2] = button(2, "MenuButton_AutoRun.png", 66, 77, 0.2f, 3);
    item[3] = button(3, "MenuButton_Easy.png", 42, 12, 0.2f, 2);
    item[4] = button(4, "MenuButton_Medium.png", 96, 12, 0.2f, 2);
    item[5] = button(5, "MenuButton_Hard.png", 42, 12, 0.2f, 3);
    item[6] = button(6, "MenuButton_5m.png", 18, -50, 0.2f, 2);
    item[7] = button(7, "MenuButton_8m.png", 70, -50, 0.2f, 2);
    item[8] = button(8, "MenuButton_15m.png", 69, -50, 0.2f, 3);
    item[9] = button(9, "MenuButton_30m.png", 17, -50, 0.2f, 3);
    item[10] = button(10, "MenuButton_Next.png", 0, -130, 0.2f, 1);
    // Only one leave button is made: Reset (tag 11) from the season table, else Back (tag 13). The
    // other slot stays null, which backButton relies on.
    QNMenuItemSprite* leave = optionsOrigin == 2 ? (item[11] = button(11, "MenuButton_Reset.png", 0, -130, 0.2f, 0))
                                                 : (item[13] = button(13, "MenuButton_Back.png", 0, -130, 0.2f, 0));

    glow1 = makePulsingGlow(CGPointMake(0.125f, 0.4f));
    glow2 = makePulsingGlow(CGPointMake(0.14f, 0.4f));
    glow3 = makePulsingGlow(CGPointMake(0.14f, 0.4f));
    if (glow1 && item[1]) item[1]->addChild(glow1, -1);
    if (glow2 && item[3]) item[3]->addChild(glow2, -1);
    if (glow3 && item[6]) item[6]->addChild(glow3, -1);

    addMenu({item[1], item[2], item[3], item[4], item[5], item[6], item[7], item[8], item[9], item[10], leave});
    // This also writes the loaded values back, so all three keys are stored from the first visit
    // on.
    updateInfo();
    focusButtons({{item[10], 33},
                  {leave, 36},
                  {item[1], 33},
                  {item[2], 36},
                  {item[3], 33},
                  {item[4], 18},  // above: the row below stands close under MEDIUM
                  {item[5], 36},
                  {item[6], 24},
                  {item[7], 24},
                  {item[8], 24},
                  {item[9], 24}});
    return true;
}

void OptionsLayer::updateInfo() {
    const int b = keyBase();
    MenuLayer::save(b + 3, autoRun);
    MenuLayer::save(b + 4, matchDifficulty);
    MenuLayer::save(b + 5, gameLength);

    // A value outside its group's range selects no button. For example, a stored difficulty of 5
    // leaves glow2 detached, and the loop below shows all three difficulty buttons at half
    // opacity, since no i equals 5.
    auto chosen = [this](int first, int count, int value) -> QNMenuItemSprite* {
        return value >= 0 && value < count ? item[first + value] : nullptr;
    };
    moveGlowUnder(glow1, chosen(1, 2, autoRun));
    moveGlowUnder(glow2, chosen(3, 3, matchDifficulty));
    moveGlowUnder(glow3, chosen(6, 4, gameLength));
    const struct {
        int first, count, value;
    } groups[3] = {{1, 2, autoRun}, {3, 3, matchDifficulty}, {6, 4, gameLength}};
    for (const auto& g : groups)
        for (int i = 0; i < g.count; ++i)
            if (QNMenuItemSprite* button = item[g.first + i]) button->setOpacity(i == g.value ? 255 : 128);
}

// The first press slides Reset off to the right and adds the confirmation in a menu of its own at
// the centre. Later presses only rerun the slide, because item[12] already exists.
void OptionsLayer::confirmReset() {
    if (item[11]) {
        // Far enough to leave the window on every device: a doubled layout needs twice the way.
        QNMoveBy* away = QNMoveBy::actionWithDuration(4.5f, CGPointMake(layoutValue(1000), 0));
        item[11]->runAction(QNEaseElasticOut::actionWithAction(away, 1.0f));
    }
    if (item[12]) return;  // already offered
    item[12] = button(12, "MenuButton_ResetSure.png", 0, -130, 0.4f, 0);
    if (QNMenu* menu = QNMenu::menuWithItems({item[12]})) {
        menu->setPosition(ScreenMetrics::current().centre());
        addChild(menu);
    }
    // The confirmation takes the reset's place and its focus, so keys can confirm it too.
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    navigation->removeItem(item[11]);
    navigation->addItems({{item[12], 36}});
    navigation->focus(item[12]);
}

// Opened from the season table there is no Back button; Next leads back there.
QNMenuItem* OptionsLayer::backButton() const { return item[13] ? item[13] : item[10]; }

// The first switch turns a setting tag into its value, the tag minus its group's first tag.
// updateInfo then runs for every tag, and only after that does the second switch handle the
// leaving buttons.
void OptionsLayer::onButton(int tag) {
    switch (tag) {
        case 1: autoRun = 0; break;
        case 2: autoRun = 1; break;
        case 3: matchDifficulty = 0; break;
        case 4: matchDifficulty = 1; break;
        case 5: matchDifficulty = 2; break;
        case 6: gameLength = 0; break;
        case 7: gameLength = 1; break;
        case 8: gameLength = 2; break;
        case 9: gameLength = 3; break;
        default: break;
    }
    updateInfo();
    switch (tag) {
        case 10:
            // Only leaving the new-season team choice through Next sets key 2 to 1. The confirmed
            // reset below sets it back to 0.
            if (optionsOrigin == 1) MenuLayer::save(2, 1);
            // Origins 1 and 2 go on to the season table, and 3 and 4 to the shirt choice. With
            // origin 0, Next changes nothing.
            if (optionsOrigin == 1 || optionsOrigin == 2) changeScreen("SeasonLayer2");
            if (optionsOrigin == 3 || optionsOrigin == 4) changeScreen("ShirtLayer");
            break;
        case 13:
            // Back returns to the screen that opened the options: the new-season team choice or
            // the quick team choice.
            if (optionsOrigin == 1 || optionsOrigin == 2) changeScreen("SeasonLayer1");
            if (optionsOrigin == 3 || optionsOrigin == 4) changeScreen("FastLayer1");
            break;
        case 11:
            confirmReset();
            break;
        case 12:
            // The 44 keys 100 to 121 and 300 to 321 are cleared with saveFast. The single save of
            // key 2 afterwards writes the whole store to its file once, so that save must come
            // last.
            for (int i = 0; i < 22; ++i) {
                MenuLayer::saveFast(100 + i, 0);
                MenuLayer::saveFast(300 + i, 0);
            }
            MenuLayer::save(2, 0);
            changeScreen("MenuLayer");
            break;
        default:
            break;
    }
}
