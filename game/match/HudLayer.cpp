/*
 * The match overlay that sits above the pitch layer. At init it builds the intro panel, score
 * board, pause and statistics panel, menu buttons and touch joystick, most of them cut from one
 * sprite batch. After each match step, GameLayer::update calls tick, which redraws the clock and
 * score, runs the intro animation, steers from keys or stick, moves the joystick knob and shows
 * the final statistics once. Touches, controller keys and menu buttons write into the shared match
 * record (button1/button2, joyX/joyY, pause), and the match reads it on its next step. The record
 * pointer comes from setGame, which GameLayer::scene calls before the first frame. Observers and
 * the recorder delegate are registered at init or onEnter and dropped at onExit.
 */
#include "game/match/HudLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenu.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/transitions/QNTransition.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "game/match/CGGame.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"
#include "game/match/GameLayer.h"
#include "game/match/ScreenLayout.h"
#include "game/match/ScreenScenes.h"
#include "game/match/SpriteFromBatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/input/ControllerKeys.h"

namespace {
constexpr const char* kFont = "Tahoma.fnt";
constexpr _qnColor3B kBlack{0, 0, 0};

// Side 1 reads the team1 option and any other side reads team2. The index is clamped into the
// table, so a negative index shows the first team and one past the end shows the last.
const CGTeam& team(int side) { return teams[std::clamp(side == 1 ? team1 : team2, 0, kTeamCount - 1)]; }

// A layout position: the phone value or the tablet value, doubled where the layout is doubled.
CGPoint at(float px, float py, float tx, float ty) {
    // Tablet positions are fixed numbers. Phone positions are passed in already worked out from
    // the window size. Both then go through layoutValue.
    return layoutTablet() ? CGPointMake(layoutValue(tx), layoutValue(ty)) : CGPointMake(layoutValue(px), layoutValue(py));
}

// Starts from a one-space string and is filled by setText later. Returns nullptr when the font
// cannot be loaded, and every caller goes through the null-checking helpers below.
QNLabelBMFont* label(QNNode* parent, CGPoint position, int z, _qnColor3B colour, float scale) {
    QNLabelBMFont* l = QNLabelBMFont::labelWithString(" ", kFont);
    if (!l) return nullptr;
    l->setPosition(position);
    l->setColor(colour);
    l->setScale(scale);
    if (parent) parent->addChild(l, z);
    return l;
}

// The batch must be non-null, and every caller checks it first. A sprite added to the batch is
// drawn with the batch's texture.
QNSprite* cut(QNSpriteBatchNode* batch, int x, int y, int w, int h, CGPoint position, int z) {
    QNSprite* s = spriteFromBatch(batch, x, y, w, h);
    if (!s) return nullptr;
    s->setPosition(position);
    batch->addChild(s, z);
    return s;
}

void showNode(QNNode* node, bool visible) {
    if (node) node->setVisible(visible);
}

void setOpacity(QNSprite* s, int opacity) {
    if (s) s->setOpacity(uint8_t(opacity));
}

void setOpacity(QNLabelBMFont* l, int opacity) {
    if (l) l->setOpacity(uint8_t(opacity));
}

void setText(QNLabelBMFont* l, const std::string& text) {
    if (l) l->setString(text);
}

// Rounds to a whole percent; for example, 2 of 3 gives "67%". A zero total gives "0%" instead of
// dividing by zero.
std::string percent(int part, int whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.0f%%", whole == 0 ? 0.0 : double(part) / double(whole) * 100);
    return text;
}

bool controllerConnected() {
    return gameEngineGameController &&
           gameEngineGameController->connectedController() != GameEngineGameController::kControllerNone;
}

bool keyHeld(int code) { return gameEngineGameController && gameEngineGameController->isKeyDown(code); }

void hideInterstitial() {
    if (gameEngineInterstitial) gameEngineInterstitial->hide();
}
}  // namespace

HudLayer* HudLayer::node() {
    auto* layer = new HudLayer();
    return autoreleasedIf(layer, layer->init());
}

HudLayer::~HudLayer() {
    GameEngineKamcord* recorder = GameEngineKamcord::Instance();
    if (recorder->delegate() == this) recorder->setDelegate(nullptr);
}

// Order matters: the batch must exist before the panels that cut from it. _item2 and _item3 must
// exist before the navigation is given them. In demo mode buildMenu is skipped, so every _item is
// null and the helpers ignore them.
bool HudLayer::init() {
    if (!QNLayer::init()) return false;
    QNTextureCache::sharedTextureCache()->removeUnusedTextures();
    GameEngineKamcord::Instance()->setDelegate(this);
    if (gameEngineAnalytics) {
        // Checked in this order, so training wins over demo, demo over street, and street over
        // quick.
        const char* mode = trainingMode ? "Help"
                           : demoMode   ? "Demo"
                           : streetMode ? "Street"
                           : quickMode  ? "Quick"
                                        : "Season";
        gameEngineAnalytics->logEvent("Game", "Mode", mode);
    }

    const CGSize win = QNDirector::sharedDirector()->winSize();
    const float W = win.width, H = win.height;
    _batch = QNSpriteBatchNode::batchNodeWithFile("Hud.png", 20);
    if (_batch) addChild(_batch, 1);
    if (!trainingMode) buildIntroPanel(W, H);
    buildScoreBoard(W, H);
    buildPausePanel(W, H);
    if (!demoMode) buildMenu(W, H);
    // Scores are never -1, so the first tick always writes the score and fits it on the board.
    _s1 = _s2 = -1;
    buildJoystick(W);

    ButtonNavigation* navigation = ButtonNavigation::Instance();
    navigation->clean();
    // Only BACK TO MENU and RESUME are reachable by controller navigation; the pause and replay
    // buttons are not.
    navigation->addItems({{_item2, kButtonAlignRight | kButtonAlignCenterY}, {_item3, kButtonAlignRight | kButtonAlignCenterY}});
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    return true;
}

void HudLayer::buildIntroPanel(float W, float H) {
    // _info is the intro's frame counter, advanced by tickIntroPanel.
    _info = 0;
    if (_batch) {
        // The back strip is cut 12 points wide here and widened frame by frame in tickIntroPanel.
        // The plates start stacked at the centre and slide out to the sides.
        _infoBack = cut(_batch, 64, 264, 12, 29, at(W / 2, H / 2 + 50, 256, 242), 1);
        _infoSide1 = cut(_batch, 3, 262, 53, 43, at(W / 2, H / 2 + 44, 256, 236), 3);
        _infoSide2 = cut(_batch, 3, 262, 53, 43, at(W / 2, H / 2 + 44, 256, 236), 3);
        // The same art, mirrored, serves the second team's plate.
        if (_infoSide2) _infoSide2->setFlipX(true);
    }
    const _qnColor3B nameColour{20, 20, 20};
    _infoName1 = label(this, at(W / 2 - 51, H / 2 + 51, 205, 243), 2, nameColour, 0.8f);
    _infoName2 = label(this, at(W / 2 + 51, H / 2 + 51, 307, 243), 2, nameColour, 0.8f);
    setText(_infoName1, team(1).name);
    setText(_infoName2, team(2).name);
    for (int side = 1; side <= 2; ++side) {
        QNSprite* flag = QNSprite::spriteWithFile(team(side).flag);
        if (!flag) continue;
        flag->setPosition(at(W / 2, H / 2 + 47, 256, 239));
        flag->setScale(0.3f);
        addChild(flag, 4);
        (side == 1 ? _infoFlag1 : _infoFlag2) = flag;
    }
    // Everything starts fully transparent; tickIntroPanel fades it in.
    for (QNSprite* s : {_infoBack, _infoSide1, _infoSide2, _infoFlag1, _infoFlag2}) setOpacity(s, 0);
    setOpacity(_infoName1, 0);
    setOpacity(_infoName2, 0);
}

void HudLayer::buildScoreBoard(float W, float H) {
    (void)W;
    // A dismissable banner takes the top left corner: the board gets narrower and taller.
    const bool banner = gameEngineAds && gameEngineAds->adsToDismissAvailable();
    // With a banner, the board is cut 100 points wide instead of 155. A 26-point piece beneath it
    // is stretched 2.2 times, about 57 points, and the clock moves onto that piece.
    if (_batch) {
        _scoreBack = cut(_batch, 0, 200, banner ? 100 : 155, 20, at(4, H, 4, 384), 1);
        if (_scoreBack) _scoreBack->setAnchorPoint(CGPointMake(0, 1));
        if (banner) {
            if (QNSprite* extension = cut(_batch, 100, 200, 26, 20, at(26, H - 17, 26, 367), 1)) {
                extension->setAnchorPoint(CGPointMake(0, 1));
                extension->setScaleX(2.2f);
            }
        }
    }
    // Columns for the home code, the score, the away code and the clock.
    static const float kX[4] = {20, 54, 89, 133};
    for (int i = 0; i < 4; ++i) {
        _scoreTxt[i] = label(this, at(kX[i], H - 4, kX[i], 380), 2, kBlack, 0.7f);
        if (_scoreTxt[i]) _scoreTxt[i]->setAnchorPoint(CGPointMake(0.5f, 1));
    }
    // With a banner, the clock drops to the row below, on the stretched extension.
    if (banner && _scoreTxt[3]) _scoreTxt[3]->setPosition(at(55, H - 21, 55, 363));
    setText(_scoreTxt[0], team(1).code);
    setText(_scoreTxt[2], team(2).code);
    // The board's art is 155 points wide from x 4, its dividers at 37 and 71, its rim 1 point. A
    // clock with stoppage ("95:00 +5") is wider than its place leaves it, and so is a score of two
    // digits a side.
    if (_scoreTxt[1]) _scoreRoom = {_scoreTxt[1]->position(), layoutValue(4 + 37), layoutValue(4 + 71)};
    // Clock room with a banner: 28 to 26 + 57.2 - 2 = 81.2. Without one: from kX[2] + 2 = 91 plus
    // half the away code's width, up to 156, inside the rim.
    if (_scoreTxt[3]) {
        _clockRoom.at = _scoreTxt[3]->position();
        if (banner) {
            _clockRoom.left = layoutValue(28);
            _clockRoom.right = layoutValue(26 + 26 * 2.2f - 2);
        } else {
            _clockRoom.left = layoutValue(kX[2] + 2);
            if (_scoreTxt[2]) _clockRoom.left += _scoreTxt[2]->contentSize().width * _scoreTxt[2]->scale() / 2;
            _clockRoom.right = layoutValue(4 + 154 - 2);
        }
    }
    // An empty string never matches the formatted clock, so the first tick lays the clock out.
    _clockShown.clear();
}

// Shrinks the label until it fits the room's width, then slides it sideways to stay inside.
// Example: a room from 41 to 75 (34 wide) and a content width of 60 give a width of 42 at scale
// 0.7. That is too wide, so the scale becomes 0.7 × 34 / 42 ≈ 0.567 and the width 34.
void HudLayer::fitOnBoard(QNLabelBMFont* label, const BoardRoom& room) {
    if (!label) return;
    const float kScale = 0.7f;
    const float anchor = label->anchorPoint().x, roomWidth = room.right - room.left;
    float scale = kScale, width = label->contentSize().width * kScale;
    if (width > roomWidth && width > 0) {
        scale = kScale * roomWidth / width;
        width = roomWidth;
    }
    // Continuing: with at.x 54 and anchor 0.5, the left edge would be 37. It is clamped to 41, so
    // the label is placed at 41 + 17 = 58. The max keeps the upper bound from falling below
    // room.left when the room is too narrow.
    const float left = std::clamp(room.at.x - anchor * width, room.left, std::max(room.left, room.right - width));
    label->setScale(scale);
    label->setPosition(CGPointMake(left + anchor * width, room.at.y));
}

void HudLayer::buildPausePanel(float W, float H) {
    _pauseFrame = QNSprite::spriteWithFile("HudPause.png");
    if (!_pauseFrame) return;
    _pauseFrame->setPosition(at(W / 2, (H - 320) / 2 + 190, 256, 222));
    _pauseFrame->setVisible(false);
    addChild(_pauseFrame, 10);
    // Positions inside the panel's own space, not the window's.
    auto in = [](float x, float y) { return CGPointMake(layoutValue(x), layoutValue(y)); };
    // The title, at the top of the art: pause, or full time (showStats).
    _pauseTitle = label(_pauseFrame, in(160, 176), 1, _qnColor3B{20, 40, 110}, 1);
    // The team code headings are never changed, so they are not kept.
    setText(label(_pauseFrame, in(208, 160), 1, kBlack, 0.75f), team(1).code);
    setText(label(_pauseFrame, in(268, 160), 1, kBlack, 0.75f), team(2).code);
    // _statTxt holds row names at 0–5, home values at 6–11 and away values at 12–17; showStats
    // reads values through offsets 6 and 12.
    static const char* const kRows[6] = {"Goals", "Ball possession", "Shots on goal", "Passes", "Passes completed",
                                         "Corners"};
    for (int r = 0; r < 6; ++r) {
        // Rows sit 18 points apart, from y 125 down to y 35.
        const float y = float(125 - 18 * r);
        _statTxt[r] = label(_pauseFrame, in(90, y), 1, kBlack, 0.75f);
        _statTxt[6 + r] = label(_pauseFrame, in(208, y), 1, kBlack, 0.75f);
        _statTxt[12 + r] = label(_pauseFrame, in(268, y), 1, kBlack, 0.75f);
        setText(_statTxt[r], kRows[r]);
        setText(_statTxt[6 + r], "0");
        setText(_statTxt[12 + r], "0");
    }
}

void HudLayer::buildMenu(float W, float H) {
    // Tags 1–4 identify the buttons in menuCallback: pause, back to menu, resume and replay. Only
    // the pause button starts visible.
    const SEL_MenuHandler callback = qnMenuSelector(&HudLayer::menuCallback);
    const int top = layoutTablet() ? 172 : int(H / 2 - 20);
    _item1 = slidingMenuButton(1, this, callback, "HudButtonPause.png", 0, top, 0, 1);
    _item2 = slidingMenuButton(2, this, callback, "MenuButton_BackToMenu.png", 45, -83, 0, 2);
    _item3 = slidingMenuButton(3, this, callback, "MenuButton_Resume.png", 45, -83, 0, 3);
    _item4 = slidingMenuButton(4, this, callback, "HudButtonReplay.png", 20, top, 0, 1);
    std::vector<QNMenuItem*> items;
    // A missing button image leaves its item null, and null items are kept out of the menu.
    for (QNMenuItemSprite* item : {_item1, _item2, _item3, _item4})
        if (item) items.push_back(item);
    QNMenu* menu = QNMenu::menuWithItems(items);
    if (!menu) return;
    menu->setPosition(at(W / 2, H / 2, 256, 192));
    addChild(menu, 2);
    for (QNMenuItemSprite* item : {_item2, _item3, _item4}) showNode(item, false);
}

void HudLayer::buildJoystick(float W) {
    if (!_batch) return;
    // The joystick sits at the same layout point on phone and tablet. joystickVector measures
    // touches from it.
    const CGPoint centre = at(kJoyCentre, kJoyCentre, kJoyCentre, kJoyCentre);
    _joy = cut(_batch, 0, 0, 100, 100, centre, 1);
    _joyStick = cut(_batch, 0, 103, 43, 43, centre, 1);
    _joyButtons = cut(_batch, 90, 40, 80, 120, at(W - 70, 70, 442, 70), 1);
    // showTouchControls also re-checks this on every tick, and it also hides the controls when a
    // controller is connected or the panel is up.
    const bool shown = !demoMode && !autoRun;
    for (QNSprite* s : {_joy, _joyStick, _joyButtons}) {
        setOpacity(s, 200);
        showNode(s, shown);
    }
}

void HudLayer::onEnter() {
    QNLayer::onEnter();
    ButtonNavigation::Instance()->update();
    // A player called away finds the match paused behind its panel, and it stays so until resumed.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, "UIApplicationWillResignActiveNotification", [this](const platform::Notification&) {
            // Pauses only a match under way that is not already paused, while the pause button is
            // shown. The button is hidden after the final whistle, so a finished match is left
            // alone.
            if (!demoMode && _game && _game->end == 0 && !_game->pause && _item1 && _item1->visible()) pauseMatch();
        });
}

void HudLayer::onExit() {
    // Each registration made in init and onEnter is undone here, and the recorder's delegate is
    // cleared only if it is still this overlay.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (gameEngineAppConfig) gameEngineAppConfig->unRegisterObserver(this);
    GameEngineKamcord* recorder = GameEngineKamcord::Instance();
    if (recorder->delegate() == this) recorder->setDelegate(nullptr);
    // The navigation must not fire this overlay's buttons once it has left the stage.
    if (buttonNavigation) buttonNavigation->removeItems({_item2, _item3});
    // Held touches are dropped, so no finger is matched against them after the overlay leaves.
    _joyTouch = nullptr;
    _button1Touch = nullptr;
    _button2Touch = nullptr;
    QNLayer::onExit();
}

void HudLayer::appConfigurationChanged() { GameEngineKamcord::Instance()->appConfigurationChanged(); }

QNMenuItemSprite* HudLayer::item(int tag) const {
    switch (tag) {
        case 1: return _item1;
        case 2: return _item2;
        case 3: return _item3;
        case 4: return _item4;
        default: return nullptr;
    }
}

bool HudLayer::paused() const { return _game && _game->pause; }

// Second half with a nonzero end marker. The final statistics themselves wait until end reaches
// 200 in tick.
bool HudLayer::afterFinalWhistle() const { return _game && _game->period == 2 && _game->end >= 1; }

void HudLayer::activateIfVisible(QNMenuItemSprite* item) {
    if (item && item->visible()) item->activate();
}

// ---- menu ----

void HudLayer::menuCallback(NSObject* sender) {
    // The click plays even when there is no record to act on.
    if (soundOn) matchServices()->playEffect("Click.wav", 1, 0, 1, false);
    if (!_game) return;
    switch (slidingMenuButtonTag(sender)) {
        // The pause button toggles between pausing and resuming.
        case 1:
            if (_game->pause)
                resume();
            else
                pauseMatch();
            break;
        case 2:
            // The recording is discarded before the scene changes.
            GameEngineKamcord::Instance()->stopRecordingAndDiscardVideo();
            hideInterstitial();
            leaveMatch();
            break;
        case 3:
            resume();
            break;
        // Replay shows the statistics panel with focus on RESUME. After the final whistle RESUME
        // is hidden and focus moves to BACK. Otherwise the match is paused and only RESUME stays.
        case 4: {
            showStats();
            ButtonNavigation* navigation = ButtonNavigation::Instance();
            navigation->focus(_item3);
            if (afterFinalWhistle()) {
                showNode(_item3, false);
                navigation->focus(_item2);
            } else {
                _game->pause = 1;
                showNode(_item2, false);
            }
            GameEngineKamcord* recorder = GameEngineKamcord::Instance();
            // With no working recorder, the player only gets a notice, and the panel stays up.
            if (recorder->isAvailable() && recorder->isEnabled()) {
                char text[256];
                std::snprintf(text, sizeof text, "%s - %s %d / %s %d", "Brondix", team(1).name, _game->stat_score[1],
                              team(2).name, _game->stat_score[2]);
                recorder->setMessageText(text);
                recorder->showRecordingView();
            } else {
                GameEngineNotificationCenter::defaultCenter()->notifyWithTitle(
                    "Replay", "Sorry, but video replay is not available on this device");
            }
            break;
        }
        default:
            break;
    }
}

// A new pause: the panel, with the focus on RESUME.
void HudLayer::pauseMatch() {
    // Set before showStats, so the panel opens on a paused record.
    _game->pause = 1;
    showStats();
    ButtonNavigation::Instance()->focus(_item3);
}

// Undoes showStats: clears any leave question, hides the panel and its buttons, and unpauses. Then
// showTouchControls brings the joystick back, since the panel is gone, and the recording paused in
// showStats resumes.
void HudLayer::resume() {
    _askingToLeave = false;
    showLeaveAnswers(false);
    showNode(_item2, false);
    showNode(_item3, false);
    showNode(_pauseFrame, false);
    if (_game) _game->pause = 0;
    showTouchControls();
    hideInterstitial();
    GameEngineKamcord::Instance()->resumeRecording();
}

void HudLayer::leaveMatch() {
    // Guards against a second scene change, for example from repeated touches in demo mode, which
    // each call leaveMatch.
    if (_leaving) return;
    _leaving = true;
    // Checked in this order: demo, then training, then quick or street, and otherwise the season
    // screen.
    const char* name = demoMode                   ? "MenuLayer"
                       : trainingMode             ? "HelpLayer"
                       : quickMode || streetMode  ? "FastLayer1"
                                                  : "SeasonLayer2";
    QNScene* next = screenScene(name);
    // When no screen by that name is built, a fresh match scene is used instead, so replaceScene
    // is not left without a scene.
    if (!next) {
        QNLog("HudLayer: no %s screen, starting a new match", name);
        next = GameLayer::scene();
    }
    if (QNScene* fade = next ? QNTransitionFade::transitionWithDuration(0.25f, next) : nullptr)
        QNDirector::sharedDirector()->replaceScene(fade);
}

// Music is paused only if it was playing, and the flag records that, so moviePlayerDidDisappear
// resumes only what it paused.
void HudLayer::moviePlayerDidAppear() {
    if (gameEngineAudio && gameEngineAudio->backgroundMusicPlaying()) {
        gameEngineAudio->pauseBackgroundMusic();
        _mustResumeBackgroundMusic = true;
    } else {
        _mustResumeBackgroundMusic = false;
    }
}

void HudLayer::moviePlayerDidDisappear() {
    if (_mustResumeBackgroundMusic && gameEngineAudio) gameEngineAudio->resumeBackgroundMusic();
    _mustResumeBackgroundMusic = false;
}

void HudLayer::showStats() {
    // The recording pauses whenever the panel opens; resume restarts it.
    GameEngineKamcord::Instance()->pauseRecording();
    if (_game) {
        const CGGame& g = *_game;
        for (int t = 1; t <= 2; ++t) {
            QNLabelBMFont* const* v = &_statTxt[t == 1 ? 6 : 12];
            setText(v[0], std::to_string(g.stat_score[t]));
            // Possession is each team's share of both teams' ball counts.
            setText(v[1], percent(g.stat_ball[t], g.stat_ball[1] + g.stat_ball[2]));
            setText(v[2], std::to_string(g.stat_shots[t]));
            setText(v[3], std::to_string(g.stat_passes[t]));
            // Completed passes are counted against that team's own passes.
            setText(v[4], percent(g.stat_passok[t], g.stat_passes[t]));
            setText(v[5], std::to_string(g.stat_corner[t]));
        }
    }
    _askingToLeave = false;
    showLeaveAnswers(false);
    // The title's words depend on whether the match has ended.
    setText(_pauseTitle, afterFinalWhistle() ? "FULL TIME" : "PAUSE");
    showNode(_pauseFrame, true);
    showNode(_item3, true);
    showNode(_item2, true);
    // The panel is now visible, so this hides the touch controls.
    showTouchControls();
    ButtonNavigation::Instance()->update();
}

void HudLayer::willShowInterstitial() {
    // Does nothing if already paused. The button hidden follows the same test as
    // afterFinalWhistle: RESUME after the final whistle, otherwise BACK.
    if (!_game || _game->pause) return;
    _game->pause = 1;
    showStats();
    if (_game->period == 2 && _game->end > 0)
        showNode(_item3, false);
    else
        showNode(_item2, false);
    ButtonNavigation::Instance()->focus(_item3);  // or, when it is hidden, the first shown
}

// ---- tick ----

void HudLayer::tick() {
    if (!_game) return;
    CGGame& g = *_game;
    if (!trainingMode) tickIntroPanel();

    if (_scoreTxt[3]) {
        // The record counts 60 time units per displayed second. Example: time 5430 gives 5430 /
        // 3600 = 1 and 1830 / 60 = 30, so "1:30"; with timeAdd 2 it shows "1:30 +2".
        const int t = int(g.time);
        char text[32];
        if (g.timeAdd > 0)
            std::snprintf(text, sizeof text, "%d:%02d +%d", t / 3600, t % 3600 / 60, g.timeAdd);
        else
            std::snprintf(text, sizeof text, "%d:%02d", t / 3600, t % 3600 / 60);
        // Laid out again only when it says something new.
        if (_clockShown != text) {
            _clockShown = text;
            // Anchors differ by a little between the plain and the stoppage clock, and fitOnBoard
            // keeps that anchor.
            _scoreTxt[3]->setAnchorPoint(CGPointMake(g.timeAdd > 0 ? 0.5f : 0.55f, 1));
            _scoreTxt[3]->setString(text);
            fitOnBoard(_scoreTxt[3], _clockRoom);
        }
    }
    // Written only when a score changes, which keeps the label from being refitted every tick.
    if (g.stat_score[1] != _s1 || g.stat_score[2] != _s2) {
        _s1 = g.stat_score[1];
        _s2 = g.stat_score[2];
        char text[32];
        std::snprintf(text, sizeof text, "%d - %d", _s1, _s2);
        setText(_scoreTxt[1], text);
        fitOnBoard(_scoreTxt[1], _scoreRoom);
    }

    // A held button counts the ticks since it was pressed at 1; releaseButton hands that count
    // over as the press time.
    if (g.button1 > 0) g.button1 += 1;
    if (g.button2 > 0) g.button2 += 1;
    tickSteering();

    // The knob moves 28.8 points per unit of the joystick vector, so a full deflection puts its
    // centre 28.8 points out.
    if (_joyStick)
        _joyStick->setPosition(CGPointMake(layoutValue(kJoyCentre + 28.8f * g.joyX), layoutValue(kJoyCentre + 28.8f * g.joyY)));
    if (_joyButtons) {
        // The holder is hasBall, or hadBall when hasBall is -1. A holder from 0 to 10 picks the
        // art at x 100; any other picks the art at x 190.
        const int holder = g.hasBall != -1 ? g.hasBall : g.hadBall;
        const bool attacking = holder >= 0 && holder < 11;
        setTextureRectScaled(_joyButtons, attacking ? 100 : 190, 40, 80, 120);
    }

    // The flag makes this happen once, on the tick end reaches 200.
    if (g.period == 2 && g.end == 200 && !_finalStatsShown) {
        _finalStatsShown = true;
        showStats();
        showNode(_item1, false);
        showNode(_item3, false);
        ButtonNavigation::Instance()->update();  // the mark leaves the hidden RESUME
    }
    // The replay button shows only while a replay is available, the camera is not running it, and
    // recording is enabled.
    showNode(_item4, g.camReplay >= 1 && !g.camOn && GameEngineKamcord::Instance()->isEnabled());
    showTouchControls();
}

// The intro is timed by _info: fade in at 60–84, slide at 90–117, names at 100–124, fade out at
// 325–349, hide at 350. After that the counter passes 350 and the early return stops all work. An
// intro marker of 999 jumps straight to the fade-out. A pause freezes the counter.
void HudLayer::tickIntroPanel() {
    CGGame& g = *_game;
    if (g.intro == 999 && _info < 325) _info = 325;
    if (_info > 350 || g.pause) return;
    QNSprite* const plates[4] = {_infoSide1, _infoFlag1, _infoSide2, _infoFlag2};
    if (_info >= 60 && _info <= 84) {
        // Ramps from 0 at frame 60 (768 % 256) to 240 at frame 84 (1008 % 256), in steps of 10.
        const int opacity = (10 * _info + 168) % 256;
        setOpacity(_infoBack, opacity);
        for (QNSprite* s : plates) setOpacity(s, opacity);
    }
    if (_info >= 90 && _info <= 117) {
        // Over 28 frames each plate moves 4 points a frame, 112 points in all, left for the first
        // team and right for the second. The back widens from 12 at frame 90 to 174 at frame 117,
        // with its texture x going from 154 to 73.
        const float step = layoutValue(4);
        for (int k = 0; k < 4; ++k)
            if (QNSprite* s = plates[k]) s->setPosition(CGPointMake(s->position().x + (k < 2 ? -step : step), s->position().y));
        setTextureRectScaled(_infoBack, 154 - (6 * _info - 540) / 2, 264, 6 * _info - 528, 29);
    }
    if (_info >= 100 && _info <= 124) {
        // Ramps from 0 at frame 100 (1024 % 256) to 240 at frame 124.
        const int opacity = (10 * _info + 24) % 256;
        setOpacity(_infoName1, opacity);
        setOpacity(_infoName2, opacity);
    }
    if (_info >= 325 && _info <= 349) {
        auto fade = [](auto* node) {
            // Fades by 10 a frame, floored at 0, so 25 frames take 240 down to 0.
            if (node) node->setOpacity(uint8_t(std::max(0, int(node->opacity()) - 10)));
        };
        fade(_infoBack);
        fade(_infoName1);
        fade(_infoName2);
        for (QNSprite* s : plates) fade(s);
    }
    if (_info == 350) {
        showNode(_infoBack, false);
        showNode(_infoName1, false);
        showNode(_infoName2, false);
        for (QNSprite* s : plates) showNode(s, false);
    }
    _info += 1;
}

// The left stick of a connected controller, or else the held direction keys (a keyboard's arrows),
// steer the figure; the record keeps the aim where the stick last pointed.
void HudLayer::tickSteering() {
    // keyX and keyY are each -1, 0 or 1, from opposing keys held together or alone.
    CGGame& g = *_game;
    const float keyX = float(keyHeld(platform::kControllerKeyRight)) - float(keyHeld(platform::kControllerKeyLeft));
    const float keyY = float(keyHeld(platform::kControllerKeyUp)) - float(keyHeld(platform::kControllerKeyDown));
    const bool keysSteer = (keyX != 0 || keyY != 0) && !demoMode && !autoRun && !g.pause && !afterFinalWhistle();
    if (controllerConnected()) {
        const float x = gameEngineGameController->leftStickX();
        const float y = gameEngineGameController->leftStickY();
        // Keys win only while the stick is at rest. Otherwise the stick's value, zero included,
        // goes to the record every tick.
        if (x == 0 && y == 0 && keysSteer)
            g.controllerStick(keyX, keyY);
        else
            g.controllerStick(x, y);
    } else if (keysSteer) {
        g.controllerStick(keyX, keyY);
    } else if (_keysSteering && !_joyTouch) {
        g.controllerStick(0, 0);
    }
    _keysSteering = keysSteer;
}

// The joystick and the buttons show while they can be used: not in a demonstration or automatic
// running, not with a controller, and not under the pause or statistics panel, which covers them on
// narrow screens (touches do nothing there while paused).
void HudLayer::showTouchControls() {
    // Re-checked every tick, because controllers connect and the panel opens between ticks.
    const bool usable = !controllerConnected() && !demoMode && !autoRun && !(_pauseFrame && _pauseFrame->visible());
    // Each tick: a sprite told again marks its quad for another upload.
    for (QNSprite* s : {_joyStick, _joyButtons, _joy})
        if (s && s->visible() != usable) s->setVisible(usable);
}

// ---- touches ----

CGPoint HudLayer::layoutPoint(UITouch* touch) {
    // Converted to GL coordinates. On tablet, the point is halved into the phone-sized layout
    // space that the joystick and button constants use.
    CGPoint p = QNDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
    if (layoutTablet()) p = CGPointMake(p.x / 2, p.y / 2);
    return p;
}

float HudLayer::buttonColumnX() {
    // The column's left edge: a fixed 372 in the halved tablet space, or kButtonWidth in from the
    // right edge on phone.
    return layoutTablet() ? 372 : QNDirector::sharedDirector()->winSize().width - kButtonWidth;
}

// Returns zero inside the dead zone. Inside the radius the length grows with distance, so half the
// radius gives 0.5. Beyond the radius the vector is normalised to length 1.
CGPoint HudLayer::joystickVector(CGPoint p) {
    const float dx = p.x - kJoyCentre, dy = p.y - kJoyCentre;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r < kJoyDeadZone) return CGPointMake(0, 0);
    const float d = r < kJoyRadius ? kJoyRadius : r;
    return CGPointMake(dx / d, dy / d);
}

// In demo mode, any touch leaves the match.
void HudLayer::qnTouchesBegan(const QNTouchSet& touches, UIEvent*) {
    if (demoMode) {
        hideInterstitial();
        leaveMatch();
        return;
    }
    // While paused, touches do nothing on the match; the menu takes them.
    if (autoRun || paused() || !_game) return;
    const float bx = buttonColumnX();
    for (UITouch* touch : touches) {
        const CGPoint p = layoutPoint(touch);
        // The joystick square is at the bottom left. In the button column, the lower button is
        // button1 and the one above it is button2.
        if (CGRectContainsPoint(CGRectMake(0, 0, kJoyArea, kJoyArea), p)) {
            // The first finger on the joystick keeps it until it lifts.
            if (!_joyTouch) _joyTouch = touch;
        } else if (CGRectContainsPoint(CGRectMake(bx, 0, kButtonWidth, kButtonHeight), p)) {
            // A later finger on the same button takes over as the one whose lift releases it.
            _game->button1 = 1;
            _button1Touch = touch;
        } else if (CGRectContainsPoint(CGRectMake(bx, kButtonHeight, kButtonWidth, kButtonHeight), p)) {
            _game->button2 = 1;
            _button2Touch = touch;
        }
    }
}

// Only the finger holding the joystick steers. The last non-zero direction is kept in joyXlast and
// joyYlast as the aim.
void HudLayer::qnTouchesMoved(const QNTouchSet& touches, UIEvent*) {
    if (autoRun || paused() || !_game) return;
    for (UITouch* touch : touches) {
        if (touch != _joyTouch.get()) continue;
        const CGPoint v = joystickVector(layoutPoint(touch));
        _game->joyX = v.x;
        _game->joyY = v.y;
        if (v.x != 0 || v.y != 0) {
            _game->joyXlast = v.x;
            _game->joyYlast = v.y;
        }
    }
}

// In automatic running, each lifted touch stores where it ended, in pitch space and halved on
// tablet, and marks button1 released; the last touch in the set wins. Otherwise each touch
// resolves what it holds.
void HudLayer::qnTouchesEnded(const QNTouchSet& touches, UIEvent*) {
    if (!_game) return;
    if (autoRun) {
        if (paused()) return;
        QNNode* pitch = _game->gameLayer;
        for (UITouch* touch : touches) {
            CGPoint p = pitch ? pitch->convertTouchToNodeSpace(touch) : CGPointZero;
            if (layoutTablet()) p = CGPointMake(p.x / 2, p.y / 2);
            _game->touchEndNodeSpace = p;
            _game->button1 = -1;
            _game->button2 = 0;
        }
        return;
    }
    for (UITouch* touch : touches) endTouch(touch, false);
}

// Cancelled touches free what they hold without acting.
void HudLayer::qnTouchesCancelled(const QNTouchSet& touches, UIEvent*) {
    if (!_game) return;
    for (UITouch* touch : touches) endTouch(touch, true);
}

// A lifted finger resolves what it owns. A cancelled touch, or one ending while the match is
// paused, lets go without acting.
void HudLayer::endTouch(UITouch* touch, bool cancelled) {
    // The joystick always recentres when its finger leaves, paused or not.
    CGGame& g = *_game;
    const bool act = !cancelled && !g.pause;
    if (touch == _joyTouch.get()) {
        _joyTouch = nullptr;
        g.joyX = g.joyY = 0;
    }
    if (touch == _button1Touch.get()) {
        _button1Touch = nullptr;
        if (act)
            releaseButton(1);
        else
            g.button1 = 0;
    }
    if (touch == _button2Touch.get()) {
        _button2Touch = nullptr;
        if (act)
            releaseButton(2);
        else
            g.button2 = 0;
    }
}

// A held button becomes released (-1) with its press time; the other button is let go.
void HudLayer::releaseButton(int which) {
    // Example: button1 pressed at 1 and held for 15 ticks reaches 16. Releasing sets
    // buttonPressTime to 16 and button1 to -1, for the match to consume. A button that is not held
    // (0 or already -1) becomes 0.
    CGGame& g = *_game;
    int& released = which == 1 ? g.button1 : g.button2;
    int& other = which == 1 ? g.button2 : g.button1;
    other = 0;
    if (released >= 1) {
        g.buttonPressTime = released;
        released = -1;
    } else {
        released = 0;
    }
}

// ---- controller ----

void HudLayer::gameControllerConnectionChanged() {
    // Losing a controller mid-match pauses through the pause button, as a tap would. Connecting
    // one only refreshes the navigation.
    if (!demoMode && _game && gameEngineGameController) {
        const bool lost = gameEngineGameController->connectedControllerLast() != GameEngineGameController::kControllerNone &&
                          gameEngineGameController->connectedController() == GameEngineGameController::kControllerNone;
        if (lost && _game->end == 0 && !_game->pause) activateIfVisible(_item1);
    }
    ButtonNavigation::Instance()->update();
}

bool HudLayer::onControllerKeyDown(int32_t key) {
    if (demoMode) {
        hideInterstitial();
        leaveMatch();
        return true;
    }
    if (!_game) return false;
    CGGame& g = *_game;
    // The menu has the keys while paused and after the final whistle; at half time play goes on.
    const bool menu = g.pause || afterFinalWhistle();
    switch (key) {
        case platform::kControllerKeyA:
        case platform::kControllerKeyB:
            // In play, A and B press button1 and button2. With the menu up, keys counted as
            // presses go to the focused button, and B otherwise resumes when RESUME is shown.
            if (!menu)
                (key == platform::kControllerKeyA ? g.button1 : g.button2) = 1;
            else if (GameEngineGameController::keyPresses(key))
                pressFocused();
            else if (!afterFinalWhistle())
                activateIfVisible(_item3);  // a controller's B backs out of the pause: play on
            return true;
        case platform::kControllerKeyLeft:
        case platform::kControllerKeyUp:
            if (menu) {
                // Moving the focus cancels a pending leave question.
                withdrawLeaveQuestion();
                ButtonNavigation::Instance()->prev();
            }
            return true;
        case platform::kControllerKeyDown:
        case platform::kControllerKeyRight:
            if (menu) {
                withdrawLeaveQuestion();
                ButtonNavigation::Instance()->next();
            }
            return true;
        case platform::kControllerKeyPause:
            // After the final whistle, the pause key is swallowed. Otherwise it toggles through
            // the visible pause or resume button.
            if (afterFinalWhistle()) return true;
            activateIfVisible(g.pause ? _item3 : _item1);
            return true;
        default:
            return false;
    }
}

// The keys that press the focused button are the pass and shoot keys of play, pressed in a hurry:
// leaving a match under way by key asks first (the title turns into the question), and a second
// press leaves. After the final whistle nothing is lost, and back to the menu leaves at once.
void HudLayer::pressFocused() {
    // Only a visible focused button is pressed. The first press on BACK during a match turns the
    // title into the question, and the next press, while _askingToLeave is set, fires it.
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    ButtonItem* focused = navigation->active();
    if (!focused || !focused->item() || !focused->item()->visible()) return;
    if (focused->item() == _item2 && !afterFinalWhistle() && !_askingToLeave) {
        _askingToLeave = true;
        setText(_pauseTitle, "LEAVE MATCH?");
        showLeaveAnswers(true);
        return;
    }
    navigation->fire();
}

void HudLayer::withdrawLeaveQuestion() {
    // Restores the plain pause title and removes the answers row.
    if (!_askingToLeave) return;
    _askingToLeave = false;
    setText(_pauseTitle, "PAUSE");
    showLeaveAnswers(false);
}

// Under the question, along the panel's foot: the key (or button) that leaves and the one that plays
// on, with their words, of the device the player pressed last.
void HudLayer::showLeaveAnswers(bool shown) {
    // Any old row is removed first, so repeated calls never stack rows on the panel.
    if (_leaveAnswers) {
        _leaveAnswers->removeFromParentAndCleanup(true);
        _leaveAnswers = nullptr;
    }
    if (!shown || !_pauseFrame) return;
    // Keyboard pictures are used without a controller or when the last key came from a keyboard;
    // otherwise controller buttons are shown.
    const bool keyboard = !gameEngineGameController || gameEngineGameController->keyFromKeyboard() ||
                          gameEngineGameController->connectedController() == GameEngineGameController::kControllerNone;
    const char* pictures[2] = {keyboard ? "keyReturn.png" : "buttonA_iOS.png", keyboard ? "keyEscape.png" : "buttonB_iOS.png"};
    const char* words[2] = {"LEAVE", "PLAY ON"};
    QNNode* row = QNNode::node();
    if (!row) return;
    // Each key picture is scaled to 16 points high, with 4 points before its word and 18 between
    // the two pairs. The row's total width, x, centres it on the panel.
    const float high = layoutValue(16), gap = layoutValue(4), space = layoutValue(18);
    float x = 0;
    for (int i = 0; i < 2; ++i) {
        if (i > 0) x += space;
        if (QNSprite* key = QNSprite::spriteWithFile(pictures[i])) {
            key->setScale(high / key->contentSize().height);
            key->setAnchorPoint(CGPointMake(0, 0.5f));
            key->setPosition(CGPointMake(x, 0));
            row->addChild(key);
            x += key->boundingBox().size.width + gap;
        }
        if (QNLabelBMFont* word = label(row, CGPointMake(x, 0), 0, kBlack, 0.6f)) {
            setText(word, words[i]);
            word->setAnchorPoint(CGPointMake(0, 0.5f));
            x += word->boundingBox().size.width;
        }
    }
    const float panelWidth = _pauseFrame->contentSize().width;
    row->setPosition(CGPointMake((panelWidth - x) / 2, layoutValue(13)));
    _pauseFrame->addChild(row, 1);
    _leaveAnswers = row;
}

bool HudLayer::onControllerKeyUp(int32_t key) {
    // Only A and B are handled; every other key is left to others.
    if (demoMode || !_game) return false;
    if (key != platform::kControllerKeyA && key != platform::kControllerKeyB) return false;
    const int which = key == platform::kControllerKeyA ? 1 : 2;
    if (_game->pause || afterFinalWhistle()) {
        // A key let go while the menu has the keys does not act, and no button stays held.
        int& button = which == 1 ? _game->button1 : _game->button2;
        // A release set at -1 is left for the match to consume; only a button still held is
        // cleared.
        if (button > 0) button = 0;
        return true;
    }
    // In play, letting go of A or B releases that button with its press time and clears the other.
    releaseButton(which);
    return true;
}
