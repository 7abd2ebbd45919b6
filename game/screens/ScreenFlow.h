#pragma once
// What every game screen shares: the scene of one screen layer, the logical screen the layouts are
// computed in, the move to another screen with a short fade, the button callback that reads the
// pressed button's tag, controller focus over the buttons, and the menu music.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/base/QNScene.h"
#include "engine/layers/QNLayer.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "game/match/ScreenLayout.h"
#include "game/match/ScreenScenes.h"

class QNLabelBMFont;
class QNMenu;
class QNMenuItem;
class QNSprite;
class UITouch;

// Which screen opened the options: 1 the new-season team choice, 2 the season table, 3 the quick
// and 4 the street team choice.
extern int optionsOrigin;

// The logical screen of the layouts: W x H (512 x 384 on a tablet), dx and dy centre the 480 x 320
// design. On a tablet at content scale 1 every computed position is doubled before use.
struct ScreenMetrics {
    int W = 480, H = 320;
    int dx = 0, dy = 0;
    bool tablet = false;
    bool doubled = false;

    static ScreenMetrics current();
    // A computed value with the tablet rule applied.
    float scaled(float v) const { return doubled ? v * 2 : v; }
    CGPoint point(float x, float y) const { return CGPointMake(scaled(x), scaled(y)); }
    CGPoint centre() const { return point(float(W / 2), float(H / 2)); }
};

// Shirt code of a colour, 100 (R > 128) + 10 (G > 128) + (B > 128); shirts with equal codes clash.
int shirtCode(int r, int g, int b);
// The shirt code of a team's home colours (0 for an index outside the table).
int homeShirtCode(int team);
// A team index 0..21 drawn from the platform's random(), in single precision.
int randomTeam();
// A random() draw scaled into [0, 1] in single precision.
float randomUnit();

// The part of "Bar.png" a skill bar shows: x = 115 - skill rounded down to a multiple of 16.
int skillBarOffset(int skill);
// Shows the skill (0 to 100) on a bar cut from "Bar.png" (tablet rule applied).
void showSkillBar(QNSprite* bar, int skill);

// A touch in the layouts' coordinates: GL points, halved on every tablet.
CGPoint logicalTouchPoint(UITouch* touch);

// Screens by name: their scene makers live in the match's registry (ScreenScenes.h), which the
// overlay also asks when a match is left.
// Every screen of this folder and the match scene.
void registerGameScreens();
// Hides any full-screen advertisement, makes the named screen's scene and fades to it over
// 0.25 s. False (logged, nothing changes) when the screen does not exist.
bool changeScreen(const std::string& name);

// The scene of one screen layer: the layer goes through setupSceneLayer and joins at z 0, tag 0.
template <class L>
QNScene* screenLayerScene() {
    QNScene* scene = QNScene::node();
    L* layer = L::node();
    if (!scene || !layer) return nullptr;
    setupSceneLayer(layer);
    scene->addChild(layer, 0, 0);
    return scene;
}

// The base of the game's screens: button callback, controller keys and the shared small steps.
class ScreenLayer : public QNLayer,
                    public GameEngineControllerKeyDelegate,
                    public GameEngineControllerConnectionDelegate {
public:
    // Reads the tag from the sender's selected image, plays the click when sound is on, then
    // hands the tag to onButton.
    void menuCallback(NSObject* sender);
    // Left and up move the focus back, down and right forward, A (a keyboard's Space, and its Return)
    // presses the focused button, and a controller's B or pause (Escape, Start) presses the screen's
    // way back, when it has one.
    bool onControllerKeyDown(int32_t key) override;
    bool onControllerKeyUp(int32_t) override { return false; }
    void gameControllerConnectionChanged() override;
    // On the stage its buttons can take the focus: the mark comes as the screen does.
    void onEnter() override;

    // The tag a button carries on its selected image (0 for anything else).
    static int buttonTag(NSObject* sender);
    static void playClick();
    // "soundtrack.mp3", looping, when sound is on and no music plays.
    static void startMenuMusic();
    // Frees unused textures and sets the banner location.
    static void prepareScreen(const std::string& bannerLocation);
    // Controller focus: cleared, then the given buttons in order with their alignment flags.
    static void focusButtons(std::initializer_list<std::pair<QNNode*, uint32_t>> buttons);

protected:
    virtual void onButton(int tag) { (void)tag; }
    // The button that leads back to the screen before (nullptr: none, as on the main menu).
    virtual QNMenuItem* backButton() const { return nullptr; }
    // A button of this screen (the callback is menuCallback); nullptr when its image is missing.
    QNMenuItemSprite* button(int tag, const char* image, int x, int y, float delay, int side);
    // A menu of the buttons (missing ones left out) at the screen centre, added to the layer at z.
    QNMenu* addMenu(std::initializer_list<QNMenuItem*> items, int z = 0);
    // A sprite of the image at a layout point (tablet rule applied), added at z and tag; nullptr
    // when the image is missing.
    QNSprite* addPicture(const char* image, float x, float y, int z = 0, int tag = 0);
    // A black "Impact.fnt" caption, anchor (0, 0.5), scale 0.7, at a layout point, z 2.
    QNLabelBMFont* addCaption(const char* text, float x, float y, int tag);
    // An empty skill bar ("Bar.png" cut at (0, 0, 80, 12)) at a layout point, z 3.
    QNSprite* addSkillBar(float x, float y, int z = 3);
    // "MenuButton_Glow.png" with the anchor, scaled 1.3 x 1.2, pulsing forever (opacity 50 and
    // back to 255, 0.35 s each); nullptr when the image is missing.
    static QNSprite* makePulsingGlow(CGPoint anchor);
    // Moves the glow (kept running) under the chosen button at z -1; no button leaves it detached.
    static void moveGlowUnder(QNSprite* glow, QNNode* chosen);
};
