#pragma once
// The match's overlay: score board and clock, the introduction panel, the on-screen joystick and
// the two action buttons, the pause button and the pause/statistics panel, and a replay button.
// Its tick follows every match step. It turns touches and controller keys into the input fields
// of the match record and runs its menu (pause, resume, back to the menu, replay).
//
// Touches are followed by identity: the touch that began in the joystick area alone steers the
// stick, and a button is released by the touch that pressed it, wherever either ends.
#include <cstdint>
#include <string>

#include "engine/layers/QNLayer.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineKamcord.h"

struct CGGame;
class QNLabelBMFont;
class QNMenuItemSprite;
class QNSprite;
class QNSpriteBatchNode;

class HudLayer : public QNLayer,
                 public GameEngineControllerKeyDelegate,
                 public GameEngineControllerConnectionDelegate,
                 public GameEngineKamcordDelegate,
                 public GameEngineAppConfigObserver,
                 public GameEngineInterstitialListener {
public:
    // Touch geometry in layout points (a tablet's touches are halved first).
    static constexpr float kJoyCentre = 78;
    static constexpr float kJoyArea = 240;       // the joystick square from the lower left corner
    static constexpr float kJoyDeadZone = 5;
    static constexpr float kJoyRadius = 48;      // full deflection
    static constexpr float kButtonWidth = 140;   // the button column
    static constexpr float kButtonHeight = 70;   // each button; button 1 below, button 2 above

    static HudLayer* node();

    bool init() override;
    // Watches the window's focus: a match under way that loses it pauses behind its panel.
    void onEnter() override;
    // Leaves the configuration service, the replay recorder, the button navigation and the watch.
    void onExit() override;
    void appConfigurationChanged() override;
    // Target of the four menu items (tags 1 pause, 2 back to the menu, 3 resume, 4 replay).
    void menuCallback(NSObject* sender);
    void moviePlayerDidAppear() override;
    void moviePlayerDidDisappear() override;
    void showStats();
    // Once per frame after the match step.
    void tick();

    void qnTouchesBegan(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesMoved(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesEnded(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesCancelled(const QNTouchSet& touches, UIEvent* event) override;
    void gameControllerConnectionChanged() override;
    bool onControllerKeyDown(int32_t key) override;
    bool onControllerKeyUp(int32_t key) override;
    void willShowInterstitial() override;

    CGGame* game() const { return _game; }
    void setGame(CGGame* game) { _game = game; }

    // The joystick vector of a layout point: zero in the dead zone, proportional up to full
    // deflection, unit length beyond.
    static CGPoint joystickVector(CGPoint layoutPoint);
    // Left edge of the button column: 140 in from the right on a phone, 372 on a tablet.
    static float buttonColumnX();
    // A touch in layout points, origin bottom left.
    static CGPoint layoutPoint(UITouch* touch);

    // The overlay's nodes (none of the menu items in a demonstration match).
    QNSpriteBatchNode* batch() const { return _batch; }
    QNLabelBMFont* scoreTxt(int i) const { return _scoreTxt[i]; }
    QNLabelBMFont* statTxt(int i) const { return _statTxt[i]; }
    QNSprite* pauseFrame() const { return _pauseFrame; }
    // The panel's title: "PAUSE", or "FULL TIME" after the final whistle; "LEAVE MATCH?" once back
    // to the menu has been pressed by key, until it is pressed again or the focus moves. The
    // question shows its answers drawn under it (leaveAnswers).
    QNLabelBMFont* pauseTitle() const { return _pauseTitle; }
    QNNode* leaveAnswers() const { return _leaveAnswers; }
    QNSprite* scoreBack() const { return _scoreBack; }
    QNSprite* joy() const { return _joy; }
    QNSprite* joyStick() const { return _joyStick; }
    QNSprite* joyButtons() const { return _joyButtons; }
    QNSprite* infoBack() const { return _infoBack; }
    QNMenuItemSprite* item(int tag) const;
    int info() const { return _info; }

protected:
    ~HudLayer() override;

private:
    void buildIntroPanel(float W, float H);
    void buildScoreBoard(float W, float H);
    void buildPausePanel(float W, float H);
    void buildMenu(float W, float H);
    void buildJoystick(float W);
    // Where a text of the score board stands and the room it has there, between two x in the
    // overlay's points.
    struct BoardRoom {
        CGPoint at{};
        float left = 0, right = 0;
    };
    // The label at its place, moved or (only where moving is not enough) made smaller so that it
    // stays in its room.
    static void fitOnBoard(QNLabelBMFont* label, const BoardRoom& room);
    void tickIntroPanel();
    void tickSteering();
    void showTouchControls();
    void pauseMatch();
    void resume();
    // Replaces the scene with the screen this kind of match returns to.
    void leaveMatch();
    bool paused() const;
    bool afterFinalWhistle() const;
    // An item that exists and is visible is activated.
    static void activateIfVisible(QNMenuItemSprite* item);
    void releaseButton(int which);
    void endTouch(UITouch* touch, bool cancelled);
    // A or B while the menu has the keys: the focused button, when it shows.
    void pressFocused();
    // The panel's title says "PAUSE" again when the focus moves off back to the menu.
    void withdrawLeaveQuestion();
    void showLeaveAnswers(bool shown);

    QNSprite* _infoBack = nullptr;
    QNLabelBMFont* _infoName1 = nullptr;
    QNLabelBMFont* _infoName2 = nullptr;
    QNSprite* _infoSide1 = nullptr;
    QNSprite* _infoSide2 = nullptr;
    QNSprite* _infoFlag1 = nullptr;
    QNSprite* _infoFlag2 = nullptr;
    int _info = 0;
    QNMenuItemSprite* _item1 = nullptr;
    QNMenuItemSprite* _item2 = nullptr;
    QNMenuItemSprite* _item3 = nullptr;
    QNMenuItemSprite* _item4 = nullptr;
    QNSprite* _pauseFrame = nullptr;
    QNLabelBMFont* _pauseTitle = nullptr;
    QNNode* _leaveAnswers = nullptr;  // a child of the panel while the question shows
    QNLabelBMFont* _statTxt[18] = {};
    CGGame* _game = nullptr;
    int _s1 = -1;
    int _s2 = -1;
    QNSpriteBatchNode* _batch = nullptr;
    QNSprite* _scoreBack = nullptr;
    QNLabelBMFont* _scoreTxt[4] = {};
    // The score between the board's dividers; the clock from the second team's code to the board's
    // rim (under a dismissable banner, in the board's extension). The clock's text last shown.
    BoardRoom _scoreRoom, _clockRoom;
    std::string _clockShown;
    QNSprite* _joy = nullptr;
    QNSprite* _joyStick = nullptr;
    QNSprite* _joyButtons = nullptr;
    bool _mustResumeBackgroundMusic = false;

    // The touches that own the joystick and the two buttons.
    Ref<UITouch> _joyTouch;
    Ref<UITouch> _button1Touch;
    Ref<UITouch> _button2Touch;
    bool _keysSteering = false;  // the direction keys steered in the last tick
    bool _finalStatsShown = false;
    bool _leaving = false;
    bool _askingToLeave = false;  // a key pressed back to the menu once; the title asks
};
