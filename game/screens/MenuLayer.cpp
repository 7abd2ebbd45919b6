/*
 * Runs the main menu and the game's integer settings store. load, stored, save and saveFast handle
 * whole numbers under keys spelled "int_" plus the number, and save also writes the store out. The
 * screen shows a swaying logo, a sound-off mark, the wins from key 50 and, refreshed each second,
 * up to five online ranking rows. Its buttons set the mode globals and change screen by name.
 * update counts idle frames and starts a demonstration match after 1800 of them; a key, a button,
 * a shown alert or a controller picture resets the count.
 */
#include "game/screens/MenuLayer.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenu.h"
#include "engine/sprites/QNSprite.h"
#include "framework/app/GameEngineAppServices.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/services/GameEngineStorage.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"
#include "platform/app/UIAlertView.h"

namespace {
// Key 33 becomes "int_33". Every accessor goes through this, so the stored names keep one form.
std::string storeKey(int key) { return "int_" + std::to_string(key); }

// The main store (opened on first use).
GameEngineStorage* store() { return GameEngineStorage::Instance(); }

// The single leaderboard, both queried for rows and opened in full by openRanking.
const char* const kWinsLeaderboard = "com.wuq.Brondix.LeaderboardWins";

// Counted in update calls through click.
constexpr int kIdleFramesBeforeDemo = 1800;

// Every ranking-table label is white Impact.fnt at z 2. When a label can't be made this returns
// null, which setText and setColour skip.
QNLabelBMFont* whiteLabel(QNNode* parent, const char* text, CGPoint position, CGPoint anchor, float scale) {
    QNLabelBMFont* l = QNLabelBMFont::labelWithString(text, "Impact.fnt");
    if (!l) return nullptr;
    l->setAnchorPoint(anchor);
    l->setScale(scale);
    l->setPosition(position);
    l->setColor(_qnColor3B{255, 255, 255});
    parent->addChild(l, 2);
    return l;
}

void setText(QNLabelBMFont* l, const std::string& text) {
    if (l) l->setString(text);
}

void setColour(QNLabelBMFont* l, _qnColor3B c) {
    if (l) l->setColor(c);
}
}  // namespace

int MenuLayer::load(int key) { return store()->getIntValueForKey(storeKey(key)); }

bool MenuLayer::stored(int key) { return store()->hasKey(storeKey(key)); }

// Only sets the value. It is written out when saveOnly or save runs, so several keys can be set
// before a single write.
void MenuLayer::saveFast(int key, int value) { store()->setValueForKey(storeKey(key), value); }

void MenuLayer::save(int key, int value) {
    saveFast(key, value);
    saveOnly();
}

void MenuLayer::saveOnly() { store()->save(); }

MenuLayer* MenuLayer::node() {
    auto* layer = new MenuLayer();
    return autoreleasedIf(layer, layer->init());
}

bool MenuLayer::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("MainMenu");
    if (gameEngineInterstitial) gameEngineInterstitial->show(this, "Menu", 100);

    const ScreenMetrics m = ScreenMetrics::current();
    const float W = float(m.W), H = float(m.H), dy = float(m.dy);
    addPicture("MenuStart.jpg", W / 2, H / 2, 0, 0);
    menuLogo = addPicture("MenuStart_Logo.png", W / 2 - 50, dy + 270, 1, 0);

    // Key 0 holds the inverse of soundOn: 0 for on and 1 for off, as case 1 saves it.
    soundOn = load(0) == 0 ? 1 : 0;
    // The underscores, at scale 2, form a mark shown only while sound is off.
    if ((_soundLabel = QNLabelBMFont::labelWithString("____", "Impact.fnt"))) {
        _soundLabel->setPosition(m.point(W - 65, dy + 95));
        _soundLabel->setScale(2);
        _soundLabel->setColor(_qnColor3B{255, 255, 255});
        _soundLabel->setVisible(!soundOn);
        addChild(_soundLabel, 1, 1);
    }

    const CGPoint left{0, 0.5f}, right{1, 0.5f};
    // Row 0 is the wins line. Rows 1 to 5 hold the ranking, each 13 points lower: row 1 at dy+184,
    // row 5 at dy+132.
    label[0] = whiteLabel(this, "Wins: 0", m.point(W - 85, dy + 205), left, 0.9f);
    labelRanks[0] = whiteLabel(this, " ", m.point(W - 130, dy + 205), left, 0.9f);
    labelScores[0] = whiteLabel(this, " ", m.point(W - 10, dy + 205), right, 0.9f);
    for (int i = 1; i <= 5; ++i) {
        const float y = dy + 197 - 13.0f * float(i);
        label[i] = whiteLabel(this, " ", m.point(W - 95, y), left, 0.8f);
        labelRanks[i] = whiteLabel(this, " ", m.point(W - 130, y), left, 0.8f);
        labelScores[i] = whiteLabel(this, " ", m.point(W - 10, y), right, 0.8f);
    }

    doneGCQuery = false;
    schedule(&MenuLayer::updateScores, 1.0f);
    // This first call passes 0, so it only refreshes navigation and wins. The scheduled calls pass
    // a nonzero interval and go on to the ranking.
    updateScores(0);

    startMenuMusic();

    QNMenuItemSprite* b1 = button(1, "MenuStart_Sound.png", 0, -80, 0.2f, 1);
    QNMenuItemSprite* b2 = button(2, "MenuStart_MoreGames.png", 0, -130, 0.2f, 1);
    QNMenuItemSprite* b3 = button(3, "MenuStart_QuickGame.png", 0, -30, 0.2f, 0);
    QNMenuItemSprite* b4 = button(4, "MenuStart_Season.png", 0, -80, 0.2f, 0);
    QNMenuItemSprite* b5 = button(5, "MenuStart_HelpTraining.png", 0, 20, 0.2f, 0);
    QNMenuItemSprite* b6 = button(6, "MenuStart_StreetSoccer.png", 0, -130, 0.2f, 0);
    QNMenuItemSprite* b7 = button(7, "MenuStart_WorldRanking.png", 0, 24, 0.2f, 1);
    QNMenuItemSprite* b8 = button(8, "MenuStart_IconFacebook.png", 45, 130, 2, 1);
    QNMenuItemSprite* b9 = button(9, "MenuStart_IconTwitter.png", 25, 130, 3, 1);
    QNMenuItemSprite* b10 = button(10, "MenuStart_IconWWW.png", 5, 130, 4, 1);
    addMenu({b1, b2, b3, b4, b5, b6, b7, b8, b9, b10});
    // An icon whose page has no address could do nothing: it is not shown, so neither the mouse nor
    // the keys find it.
    const std::pair<QNMenuItemSprite*, GameEngineMakerPage> icons[] = {
        {b8, GameEngineMakerPage::Social}, {b9, GameEngineMakerPage::Microblog}, {b10, GameEngineMakerPage::WebSite}};
    for (const auto& [icon, page] : icons)
        if (icon) icon->setVisible(gameEngineMakerPageSet(page));
    cnt = 0;
    click = 0;
    scheduleUpdate();
    // The icons too: a keyboard or controller player reaches what a mouse player does.
    focusButtons({{b5, 36}, {b3, 36}, {b4, 36}, {b6, 36}, {b8, 24}, {b9, 24}, {b10, 24}, {b7, 33}, {b1, 33}, {b2, 33}});
    return true;
}

void MenuLayer::onExit() {
    // The one-second schedule is removed explicitly before the base exit.
    unschedule(&MenuLayer::updateScores);
    ScreenLayer::onExit();
}

// Column 0 is ranks, 1 is names and any other value is scores. Rows outside 0 to 5 give null.
QNLabelBMFont* MenuLayer::rowLabel(int column, int row) const {
    if (row < 0 || row >= 6) return nullptr;
    switch (column) {
        case 0: return labelRanks[row];
        case 1: return label[row];
        default: return labelScores[row];
    }
}

std::string MenuLayer::rankingName(const std::string& name) {
    // Counted in characters, so a cut never splits one.
    constexpr int kShown = 11;
    int count = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and aren't counted, so the cut
        // falls just before the twelfth character. A 14-letter ASCII name becomes its first 11
        // letters plus "...", while one of exactly 11 letters comes back whole.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        if (count == kShown) return name.substr(0, i) + "...";
        ++count;
    }
    return name;
}

void MenuLayer::updateScores(float interval) {
    // Navigation is updated here too: on the first call, then once a second.
    ButtonNavigation::Instance()->update();
    setText(label[0], "Wins: " + std::to_string(load(50)));
    if (interval == 0) return;
    if (!gameEngineGameCenter || !gameEngineGameCenter->enabled()) return;
    // The query is sent once per menu. Later calls only read up to five rows of the table.
    if (!doneGCQuery) {
        gameEngineGameCenter->queryScoreTableForLeaderboard(kWinsLeaderboard);
        doneGCQuery = true;
    }
    showRanking(gameEngineGameCenter->getScoreTable(5));
}

void MenuLayer::showRanking(const std::vector<Ref<GameEngineGameCenterLeaderboardTableEntry>>& rows) {
    for (int k = 0; k < 5; ++k) {
        QNLabelBMFont* name = label[k + 1];
        QNLabelBMFont* score = labelScores[k + 1];
        QNLabelBMFont* rank = labelRanks[k + 1];
        // A missing or null row blanks its three labels, so a shorter table clears stale lines.
        if (size_t(k) < rows.size() && rows[k]) {
            const GameEngineGameCenterLeaderboardTableEntry* row = rows[k].get();
            setText(name, rankingName(row->name));
            setText(score, row->formattedValue);
            setText(rank, std::to_string(row->rank) + ".");
            // The row named "Me" stays white, and other rows are grey 200.
            const _qnColor3B colour = row->name == "Me" ? _qnColor3B{255, 255, 255} : _qnColor3B{200, 200, 200};
            setColour(name, colour);
            setColour(score, colour);
            setColour(rank, colour);
        } else {
            setText(name, " ");
            setText(score, " ");
            setText(rank, " ");
        }
    }
}

// With no enabled game network, the wins from key 50 are shown in an alert instead.
void MenuLayer::openRanking() {
    if (gameEngineGameCenter && gameEngineGameCenter->enabled()) {
        gameEngineGameCenter->showLeaderboard(kWinsLeaderboard);
        return;
    }
    // Nobody is signed in to a game network, and there is none to sign in to from here.
    UIAlertView::alertViewWithTitle("RANKING", "Wins: " + std::to_string(load(50)) + "\nNo online ranking is set up.",
                                    nullptr, "OK", {})
        ->show();
}

void MenuLayer::update(float) {
    const ScreenMetrics m = ScreenMetrics::current();
    // a grows a tenth of a radian per frame and b a fifteenth. The sway of 30 points with a
    // 2-degree tilt repeats about every 63 frames, and the 10-point bob about every 94.
    const float a = float(cnt) / 10.0f;
    const float b = float(cnt) / 15.0f;
    const float x = float(double(m.W / 2 - 50) + 30.0 * std::sin(double(a)));
    const float y = float(double(m.dy + 270) + 10.0 * std::sin(double(b)));
    if (menuLogo) {
        menuLogo->setPosition(m.point(x, y));
        menuLogo->setRotation(float(2.0 * std::sin(double(a))));
    }
    ++cnt;
    // A box or a picture over the menu is waiting for the player: the menu is not idle.
    if (UIAlertView::presentedAlert() || (gameEngineGameController && gameEngineGameController->shownKeyOwner()))
        click = 0;
    // click is compared before it grows, so the demo starts on the 1801st idle update, which
    // compares 1800. startDemo then resets click to 0.
    if (click++ >= kIdleFramesBeforeDemo) startDemo();
}

void MenuLayer::qnTouchesEnded(const QNTouchSet& touches, UIEvent*) {
    const ScreenMetrics m = ScreenMetrics::current();
    for (UITouch* touch : touches) {
        const CGPoint p = logicalTouchPoint(touch);
        // Only a touch ending in the left half of the screen, within 100 points below y = H,
        // starts a demonstration.
        if (p.x > 0 && p.x < float(m.W / 2) && p.y > float(m.H - 100) && p.y < float(m.H)) {
            startDemo();
            return;  // one demonstration, however many fingers
        }
    }
}

bool MenuLayer::onControllerKeyDown(int32_t key) {
    // Any key counts as activity, before the usual handling.
    click = 0;
    return ScreenLayer::onControllerKeyDown(key);
}

bool MenuLayer::onBackKey() {
    // On the main menu the back key always asks to leave, and it is reported as taken.
    GameEngineAppServices::askExit();
    return true;
}

void MenuLayer::startDemo() {
    playClick();
    click = 0;
    demoMode = 1;
    trainingMode = 0;
    streetMode = 0;
    autoRun = 0;
    gameLength = 1;
    matchDifficulty = 2;
    // Team 2 is drawn first, then team 1 is redrawn until it differs.
    team2 = randomTeam();
    do {
        team1 = randomTeam();
    } while (team1 == team2);
    team1Away = 0;
    team2Away = 0;
    // Both sides wear home shirts unless their home shirt codes match, in which case team 2
    // switches to away.
    if (homeShirtCode(team1) == homeShirtCode(team2)) team2Away = 1;
    changeScreen("LoadingLayer");
}

void MenuLayer::onButton(int tag) {
    // Every button first clears all mode flags and the idle count, so only the mode that button
    // sets stays on.
    demoMode = quickMode = trainingMode = streetMode = autoRun = 0;
    click = 0;
    switch (tag) {
        case 1:
            soundOn = !soundOn;
            if (_soundLabel) _soundLabel->setVisible(!soundOn);
            if (gameEngineAudio) {
                // Turning sound on re-enables audio before the soundtrack loops. Turning it off
                // stops the music before disabling audio.
                if (soundOn) {
                    gameEngineAudio->setDisabled(false);
                    gameEngineAudio->playBackgroundMusic("soundtrack.mp3", true);
                } else {
                    gameEngineAudio->stopBackgroundMusic(false);
                    gameEngineAudio->setDisabled(true);
                }
            }
            save(0, soundOn ? 0 : 1);
            break;
        case 2:
            changeScreen("OtherLayer");
            break;
        case 3:
            quickMode = 1;
            changeScreen("FastLayer1");
            break;
        case 4:
            // Key 2 picks the season screen: 0 opens SeasonLayer1, and any other value opens
            // SeasonLayer2.
            changeScreen(load(2) == 0 ? "SeasonLayer1" : "SeasonLayer2");
            break;
        case 5:
            trainingMode = 1;
            changeScreen("HelpLayer");
            break;
        case 6:
            streetMode = 1;
            changeScreen("FastLayer1");
            break;
        case 7:
            openRanking();
            break;
        case 8:
            gameEngineOpenMakerPage(GameEngineMakerPage::Social);
            break;
        case 9:
            gameEngineOpenMakerPage(GameEngineMakerPage::Microblog);
            break;
        case 10:
            gameEngineOpenMakerPage(GameEngineMakerPage::WebSite);
            break;
        default:
            break;
    }
}
