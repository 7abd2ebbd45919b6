// The program played with the keyboard alone on every device: the main menu after one and two Downs,
// the help screen, and a quick match paused with Escape, then Down, then leaving from the panel. The
// focus mark shows in the pictures themselves (its pixels change as it comes and goes), and the
// panel's question fits the panel. The pictures are kept in "test-artefacts/keys" beside the
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/GameLayer.h"
#include "game/match/HudLayer.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/HelpLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/ProgramRun.h"
#include "platform/display/GLContext.h"
#include "platform/image/Image.h"

#ifdef BRONDIX_BINARY
namespace {
using programrun::ProgramRun;

// A node's box in the window's pixels, rows from the top as the pictures have them.
struct PixelBox {
    int x0, y0, x1, y1;
    int area() const { return (x1 - x0) * (y1 - y0); }
};

PixelBox pixelBox(QNNode* node, const CGImage& picture) {
    const CGSize size = node->contentSize();
    const CGPoint a = node->convertToWorldSpace(CGPointZero);
    const CGPoint b = node->convertToWorldSpace(CGPointMake(size.width, size.height));
    const CGSize win = QNDirector::sharedDirector()->winSize();
    const float k = float(picture.width()) / win.width;
    auto column = [&](float x) { return std::clamp(int(x * k), 0, int(picture.width())); };
    auto row = [&](float y) { return std::clamp(int((win.height - y) * k), 0, int(picture.height())); };
    return {column(std::min(a.x, b.x)), row(std::max(a.y, b.y)), column(std::max(a.x, b.x)), row(std::min(a.y, b.y))};
}

// Pixels of the box that differ between two pictures of the same size.
int changed(const CGImage& a, const CGImage& b, const PixelBox& box) {
    int n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const size_t i = (size_t(y) * a.width() + size_t(x)) * 4;
            int d = 0;
            for (size_t c = 0; c < 3; ++c) d += std::abs(int(a.pixels()[i + c]) - int(b.pixels()[i + c]));
            n += d > 24;
        }
    return n;
}

class KeyboardRun {
public:
    ProgramRun program;

    // The next frame, written to test-artefacts/keys/<device>-<name>.png and read back.
    Ref<CGImage> shoot(const std::string& name) {
        const std::filesystem::path dir = std::filesystem::path(BRONDIX_BINARY).parent_path() / "test-artefacts" / "keys";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / (platform::currentDeviceProfile().name + "-" + name + ".png")).string();
        platform::mainGLContext()->captureAtNextPresent(path);
        program.turns(1);
        return Ref<CGImage>::adopt(platform::decodeImageFile(path));
    }
    // The focus mark: on the focused button, which carries the tag (the overlay's buttons have
    // theirs too), and its box.
    static QNSprite* mark(QNNode* expectedButton) {
        ButtonNavigation* navigation = ButtonNavigation::Instance();
        QNSprite* mark = navigation->activeItemSprite();
        EXPECT_NE(mark, nullptr);
        if (!mark) return nullptr;
        EXPECT_EQ(mark->parent(), expectedButton);
        EXPECT_TRUE(navigation->active() && navigation->active()->item() == expectedButton);
        return mark;
    }
};

// Most of the mark's box changed between the pictures: it came or went there.
void expectMarkDrawnChange(const CGImage& a, const CGImage& b, const PixelBox& box, const char* what) {
    ASSERT_GT(box.area(), 0) << what;
    EXPECT_GT(changed(a, b, box), box.area() / 4) << what;
}

void keyboardScenario() {
    KeyboardRun run;
    ProgramRun& program = run.program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(120);  // the buttons have slid in
    Ref<CGImage> menu = run.shoot("menu");
    EXPECT_EQ(ButtonNavigation::Instance()->activeItemSprite(), nullptr);
    program.type(SDLK_DOWN);
    Ref<CGImage> down = run.shoot("menu-down");
    QNSprite* first = KeyboardRun::mark(ProgramRun::buttonWithTag(5));
    ASSERT_TRUE(menu && down && first);
    const PixelBox firstBox = pixelBox(first, *down);
    expectMarkDrawnChange(*menu, *down, firstBox, "the mark on HELP & TRAINING after one Down");
    program.type(SDLK_DOWN);
    Ref<CGImage> downDown = run.shoot("menu-down-down");
    QNSprite* second = KeyboardRun::mark(ProgramRun::buttonWithTag(3));
    ASSERT_TRUE(downDown && second);
    expectMarkDrawnChange(*down, *downDown, firstBox, "the mark gone from HELP & TRAINING");
    expectMarkDrawnChange(*down, *downDown, pixelBox(second, *downDown), "the mark on QUICK GAME after two Downs");

    // Help: marked as it opens, once keys are in use.
    ASSERT_TRUE(changeScreen("HelpLayer"));
    program.turns(1);
    HelpLayer* help = program.waitFor<HelpLayer>();
    ASSERT_NE(help, nullptr);
    program.turns(75);
    run.shoot("help");
    KeyboardRun::mark(help->buttonWithTag(4));

    // A quick match: Escape pauses with the mark on RESUME, Up moves it to MENU.
    trainingMode = 0;
    quickMode = 1;
    ASSERT_TRUE(changeScreen("LoadingLayer"));
    ASSERT_NE(program.waitFor<GameLayer>(), nullptr);
    program.turns(60);
    HudLayer* hud = nullptr;
    QNArray* parts = QNDirector::sharedDirector()->runningScene()->children();
    for (uint32_t i = 0; i < parts->count() && !hud; ++i) hud = dynamic_cast<HudLayer*>(parts->objectAtIndex(i));
    ASSERT_NE(hud, nullptr);
    program.type(SDLK_ESCAPE);
    ASSERT_EQ(hud->game()->pause, 1);
    Ref<CGImage> paused = run.shoot("pause");
    QNSprite* onResume = KeyboardRun::mark(hud->item(3));
    ASSERT_TRUE(paused && onResume);
    const PixelBox resumeBox = pixelBox(onResume, *paused);
    program.type(SDLK_UP);
    Ref<CGImage> pausedUp = run.shoot("pause-up");
    QNSprite* onMenu = KeyboardRun::mark(hud->item(2));
    ASSERT_TRUE(pausedUp && onMenu);
    expectMarkDrawnChange(*paused, *pausedUp, resumeBox, "the mark gone from RESUME");
    expectMarkDrawnChange(*paused, *pausedUp, pixelBox(onMenu, *pausedUp), "the mark on MENU after Up");

    // On MENU, Space asks first; the question fits the panel. Space again leaves.
    program.type(SDLK_SPACE);
    Ref<CGImage> question = run.shoot("pause-leave-question");
    QNLabelBMFont* title = hud->pauseTitle();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->string(), "LEAVE MATCH?");
    ASSERT_NE(question, nullptr);
    const PixelBox t = pixelBox(title, *question), p = pixelBox(hud->pauseFrame(), *question);
    EXPECT_TRUE(t.x0 >= p.x0 && t.x1 <= p.x1 && t.y0 >= p.y0 && t.y1 <= p.y1) << "the question leaves the panel";
    EXPECT_EQ(hud->game()->pause, 1);
    program.type(SDLK_SPACE);
    EXPECT_NE(program.waitFor<FastLayer1>(), nullptr) << "the second Space did not leave the match";
}

const programrun::Scenario kKeyboard("keyboard", keyboardScenario);

}  // namespace

TEST(KeyboardRun, MenuHelpAndPausePanelOnEveryDevice) {
    programrun::runOnEveryDevice("keyboard");
}
#endif
