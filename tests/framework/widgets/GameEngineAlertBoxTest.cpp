// The game's alerts drawn in its own scene: one at a time over the running screen, answered by keys,
// a controller, the mouse or a touch, with nothing under them hearing any of it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../input/ControllerTestSupport.h"
#include "engine/input/QNTouchDispatcher.h"
#include "framework/widgets/GameEngineAlertBox.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/input/TouchInjector.h"
#include "support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

class TouchCatcher : public NSObject, public QNTouchOneByOneDelegate {
public:
    explicit TouchCatcher(Strings* log) : _log(log) {}
    bool qnTouchBegan(UITouch*, UIEvent*) override { return _log->push_back("under: touch began"), true; }
    void qnTouchMoved(UITouch*, UIEvent*) override { _log->push_back("under: touch moved"); }
    void qnTouchEnded(UITouch*, UIEvent*) override { _log->push_back("under: touch ended"); }
    void qnTouchCancelled(UITouch*, UIEvent*) override { _log->push_back("under: touch cancelled"); }

private:
    Strings* _log;
};

struct Answers : UIAlertViewDelegate {
    std::vector<int> heard;
    void alertViewClickedButtonAtIndex(UIAlertView*, int index) override { heard.push_back(index); }
};

// A screen that hears keys (and uses them) and touches anywhere, on the phone's 480 x 320 points.
class AlertBoxTest : public ControllerFixture {
protected:
    void SetUp() override {
        // The phone's points (an earlier test may have left a retina scale).
        savedScale = globalContentScale;
        globalContentScale = 1;
        ControllerFixture::SetUp();
        QNScene* scene = QNScene::node();
        scene->addChild(RecordingLayer::make("under:", &log, true));
        run(scene);
        catcher = Ref<TouchCatcher>::adopt(new TouchCatcher(&log));
        director->touchDispatcher()->addTargetedDelegate(catcher.get(), 0, true);
        GameEngineAlertBox::install();
    }
    void TearDown() override {
        GameEngineAlertBox::uninstall();
        UIAlertView::clearShown();
        platform::InputQueue::shared().clearPending();
        platform::MainThreadQueue::shared().runPending();
        director->touchDispatcher()->removeDelegate(catcher.get());
        ControllerFixture::TearDown();
        globalContentScale = savedScale;
    }
    UIAlertView* show(const std::string& cancel, const std::vector<std::string>& others) {
        UIAlertView* alert = UIAlertView::alertViewWithTitle("Title", "A message.", &answers, cancel, others);
        alert->show();
        return alert;
    }
    // The input handed over, and what it answered.
    void turn() {
        platform::InputQueue::shared().dispatchPending();
        platform::MainThreadQueue::shared().runPending();
    }
    static GameEngineAlertBox* box() { return GameEngineAlertBox::installed(); }
    // A window pixel (the phone's: points) at the middle of the box's button.
    static CGPoint onButton(int index) {
        const CGRect r = box()->buttonFrame(index);
        return CGPointMake(r.origin.x + r.size.width / 2, 320 - (r.origin.y + r.size.height / 2));
    }
    void tap(CGPoint down, CGPoint up) {
        inject.mouseDown(int(down.x), int(down.y));
        inject.mouseUp(int(up.x), int(up.y));
        turn();
    }

    Ref<TouchCatcher> catcher;
    Answers answers;
    float savedScale = 1;
    platform::TouchInjector inject{platform::InputQueue::shared(), *platform::findDeviceProfile("phone")};
};

// One button is marked, the first after the cancel button; the arrows and a controller's pad move the
// mark, Return and Space press the marked button, Escape the cancel button; a controller's A presses
// the marked one and its B the cancel button. A box without a cancel button stays for Escape and B.
TEST_F(AlertBoxTest, KeysAndAControllerMoveTheMarkAndPressTheButtons) {
    struct Step {
        bool pad;  // a controller's button, else a key
        int code;
    };
    const Step kReturn{false, SDLK_RETURN}, kSpace{false, SDLK_SPACE}, kEscape{false, SDLK_ESCAPE},
        kLeft{false, SDLK_LEFT}, kRight{false, SDLK_RIGHT}, kUp{false, SDLK_UP}, kDown{false, SDLK_DOWN},
        kA{true, SDL_CONTROLLER_BUTTON_A}, kB{true, SDL_CONTROLLER_BUTTON_B},
        kPadLeft{true, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, kPadRight{true, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    struct Case {
        const char* name;
        bool cancel;  // a cancel button first
        std::vector<Step> steps;
        int answer;  // -1: still up
    } cases[] = {
        {"Return", true, {kReturn}, 1},
        {"Space", true, {kSpace}, 1},
        {"right, Return", true, {kRight, kReturn}, 2},
        {"past the last", true, {kRight, kRight, kRight, kSpace}, 2},
        {"left, Return", true, {kLeft, kReturn}, 0},
        {"up and down", true, {kUp, kDown, kDown, kReturn}, 2},
        {"Escape", true, {kEscape}, 0},
        {"Escape after a move", true, {kRight, kEscape}, 0},
        {"A", true, {kA}, 1},
        {"pad right, A", true, {kPadRight, kA}, 2},
        {"B", true, {kB}, 0},
        {"pad left, B", true, {kPadLeft, kRight, kB}, 0},
        {"no cancel: Return", false, {kReturn}, 0},
        {"no cancel: Escape", false, {kEscape}, -1},
        {"no cancel: B", false, {kRight, kB}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.heard.clear();
        log.clear();
        UIAlertView* alert = c.cancel ? show("Cancel", {"One", "Two"}) : show("", {"One", "Two", "Three"});
        EXPECT_EQ(box()->markedButton(), c.cancel ? 1 : 0);
        for (const Step& s : c.steps) {
            if (s.pad) {
                inject.controllerButton(s.code, true);
                inject.controllerButton(s.code, false);
            } else {
                inject.keyDown(s.code);
                inject.keyUp(s.code);
            }
        }
        turn();
        EXPECT_EQ(answers.heard, c.answer < 0 ? std::vector<int>{} : std::vector<int>{c.answer});
        EXPECT_EQ(alert->isVisible(), c.answer < 0);
        EXPECT_TRUE(log.empty()) << log.front();
        UIAlertView::clearShown();
    }
}

// The mouse or a finger presses the button it is let go on, where it went down; let go elsewhere, or
// down off the buttons, it presses nothing. Nothing under the box hears any of it.
TEST_F(AlertBoxTest, TheMouseOrAFingerPressesTheButtonItIsLetGoOn) {
    struct Case {
        const char* name;
        int down, up;  // buttons; -1: the middle of the screen (the message), -2: a corner (the dimmed screen)
        bool finger;
        int answer;
    } cases[] = {
        {"on Two", 2, 2, false, 2},
        {"on Cancel by a finger", 0, 0, true, 0},
        {"down on Two, up on One", 2, 1, false, -1},
        {"on the message", -1, -1, false, -1},
        {"outside the box", -2, -2, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.heard.clear();
        UIAlertView* alert = show("Cancel", {"One", "Two"});
        auto at = [](int where) {
            return where >= 0 ? onButton(where) : where == -1 ? CGPointMake(240, 160) : CGPointMake(2, 2);
        };
        if (c.finger) {
            inject.fingerDown(1, at(c.down).x / 480, at(c.down).y / 320);
            inject.fingerUp(1, at(c.up).x / 480, at(c.up).y / 320);
            turn();
        } else {
            tap(at(c.down), at(c.up));
        }
        EXPECT_EQ(answers.heard, c.answer < 0 ? std::vector<int>{} : std::vector<int>{c.answer});
        EXPECT_EQ(alert->isVisible(), c.answer < 0);
        UIAlertView::clearShown();
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

// What the screen held when a box came is let go at once (the touch cancelled, the key released);
// while it is up no key or touch reaches the screen, nor the release of the key that answered it;
// once it is answered the screen hears again.
TEST_F(AlertBoxTest, NothingUnderTheBoxHearsAKeyOrATouch) {
    inject.mouseDown(100, 100);
    inject.keyDown(SDLK_RIGHT);
    turn();
    EXPECT_EQ(log, (Strings{"under: touch began", "under: down 14"}));
    log.clear();

    show("Cancel", {"OK"});
    turn();
    EXPECT_EQ(log, (Strings{"under: touch cancelled", "under: up 14"}));
    log.clear();
    inject.mouseMove(120, 100);
    inject.mouseUp(120, 100);
    inject.keyUp(SDLK_RIGHT);
    tap(CGPointMake(240, 300), CGPointMake(240, 300));
    inject.keyDown(SDLK_LEFT);
    inject.keyUp(SDLK_LEFT);
    inject.keyDown(SDLK_RETURN);  // presses "Cancel", marked by the left arrow
    turn();
    EXPECT_EQ(answers.heard, (std::vector<int>{0}));
    inject.keyUp(SDLK_RETURN);
    turn();
    EXPECT_TRUE(log.empty()) << log.front();

    tap(CGPointMake(240, 300), CGPointMake(240, 300));
    inject.keyDown(SDLK_z);
    turn();
    EXPECT_EQ(log, (Strings{"under: touch began", "under: touch ended", "under: down 1"}));
    inject.keyUp(SDLK_z);
    turn();
}

// Several boxes at once: one panel, of the oldest, over whatever screen runs (a new screen leaves it
// up); the next once it is answered; none once all are. A long message is wrapped and the panel
// stays on the screen, its buttons inside it.
TEST_F(AlertBoxTest, BoxesComeOneAtATimeOverTheRunningScreen) {
    std::string longMessage;
    for (int i = 0; i < 60; ++i) longMessage += "Your progress could not be saved. ";
    UIAlertView* first = show("OK", {});
    UIAlertView* second = UIAlertView::alertViewWithTitle("Second", longMessage, &answers, "Quit without saving",
                                                          {"Try again"});
    second->show();
    EXPECT_EQ(box()->alert(), first);
    ASSERT_NE(box()->panel(), nullptr);
    EXPECT_EQ(box()->panel()->parent(), director->notificationNode());

    director->replaceScene(QNScene::node());
    director->drawScene();
    inject.keyDown(SDLK_RETURN);
    inject.keyUp(SDLK_RETURN);
    turn();
    EXPECT_EQ(answers.heard, (std::vector<int>{0}));
    EXPECT_EQ(box()->alert(), second);
    ASSERT_NE(box()->panel(), nullptr);
    const CGRect face = box()->faceFrame();
    EXPECT_GE(face.origin.x, 0);
    EXPECT_GE(face.origin.y, 0);
    EXPECT_LE(face.origin.x + face.size.width, 480);
    EXPECT_LE(face.origin.y + face.size.height, 320);
    EXPECT_GT(face.size.height, 150) << "the message takes many lines";
    for (int i = 0; i < 2; ++i) {
        const CGRect b = box()->buttonFrame(i);
        EXPECT_GT(b.size.width, 0);
        EXPECT_GE(b.origin.x, face.origin.x);
        EXPECT_GE(b.origin.y, face.origin.y);
        EXPECT_LE(b.origin.x + b.size.width, face.origin.x + face.size.width);
    }
    EXPECT_EQ(box()->markedButton(), 1) << "Try again";

    tap(onButton(1), onButton(1));
    EXPECT_EQ(answers.heard, (std::vector<int>{0, 1}));
    EXPECT_EQ(box()->alert(), nullptr);
    EXPECT_EQ(box()->panel(), nullptr);
    EXPECT_EQ(director->notificationNode(), nullptr) << "the node the box made goes with it";
    EXPECT_EQ(platform::InputQueue::shared().capture(), nullptr);
}

// A box shown before the screen has its size (the launch's, while the screen is still reported in
// portrait) lays itself out again when it is drawn on the screen as it is then: centred, dimming
// all of it, its mark kept.
TEST_F(AlertBoxTest, TheBoxLaysItselfOutForTheScreenItIsDrawnOn) {
    show("Cancel", {"One", "Two"});
    inject.keyDown(SDLK_RIGHT);
    inject.keyUp(SDLK_RIGHT);
    turn();
    const auto centre = [] {
        const CGRect f = box()->faceFrame();
        return CGPointMake(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2);
    };
    EXPECT_EQ(centre(), CGPointMake(240, 160));
    director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, 568, 320)));
    ASSERT_EQ(director->winSize(), CGSizeMake(568, 320));
    director->drawScene();
    EXPECT_EQ(centre(), CGPointMake(284, 160));
    EXPECT_EQ(box()->markedButton(), 2);
    inject.keyDown(SDLK_RETURN);
    turn();
    EXPECT_EQ(answers.heard, (std::vector<int>{2}));
    inject.keyUp(SDLK_RETURN);
    turn();
}

// A message fits its panel on every device: a path breaks after its separators and words at spaces;
// a message the panel cannot hold widens it (within the screen), and only what the whole screen
// cannot hold is cut, in its middle, marked "...", so its end (the reason, after a path of thousands
// of bytes) is still read, and the box says so once in the log (the whole text is in the alert's own
// line). Realistic documents paths of a few hundred bytes show whole.
TEST_F(AlertBoxTest, AMessageFitsItsPanelOnEveryDevice) {
    std::string folder = "/home/player";
    while (folder.size() < 280) folder += "/a-rather-long-folder-name";
    folder += "/brondix/Documents";
    std::string tooLong = "/home/player";
    while (tooLong.size() < 4070) tooLong += "/a-rather-long-folder-name";
    std::string sentences;
    for (int i = 0; i < 60; ++i) sentences += "Your progress could not be saved. ";
    sentences += "The end.";
    struct Case {
        const char* name;
        std::string title, message;
        bool whole;  // else cut
        std::string end = "";  // what a cut message still shows at its end
    } cases[] = {
        {"a short message", "Title", "A message.", true},
        {"a write failed", "Progress not saved",
         "Your progress could not be saved: write " + folder +
             "/gamedata.plist.tmp: No space left on device. The game will try again at its next save.",
         true},
        {"a damaged store kept aside", "Progress damaged",
         "Your saved progress was damaged by another program while the game was running. The damaged file is kept "
         "as " + folder + "/gamedata.plist.corrupt, and this session is saved in its place.",
         true},
        {"a folder's path too long", "Progress not saved",
         "Your progress cannot be saved: the path of its folder, " + tooLong +
             ", is too long for the system (File name too long).",
         false, ", is too long for the system (File name too long)."},
        {"sixty sentences", "Title", sentences, false, "could not be saved. The end."},
    };
    const std::string saved = platform::currentDeviceProfile().name;
    for (const platform::DeviceProfile& profile : platform::allDeviceProfiles()) {
        platform::setCurrentDeviceProfile(profile.name);
        director->setContentScaleFactor(profile.directorContentScale);
        director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, profile.points.width, profile.points.height)));
        const CGSize win = director->winSize();
        const float k = std::max(1.0f, std::min(win.width / 480, win.height / 320));
        for (const Case& c : cases) {
            SCOPED_TRACE(profile.name + ": " + c.name);
            testsupport::LogCapture log;
            UIAlertView* alert = UIAlertView::alertViewWithTitle(c.title, c.message, &answers, "Quit without saving",
                                                                 {"Try again"});
            alert->show();
            director->drawScene();
            ASSERT_EQ(box()->alert(), alert);
            const CGRect face = box()->faceFrame();
            EXPECT_GE(face.origin.x, 0);
            EXPECT_GE(face.origin.y, 0);
            EXPECT_LE(CGRectGetMaxX(face), win.width);
            EXPECT_LE(CGRectGetMaxY(face), win.height);
            QNLabelTTF* message = box()->messageLabel();
            ASSERT_NE(message, nullptr);
            const CGSize size = message->dimensions();
            const CGPoint at = message->position();
            EXPECT_GE(at.x - size.width / 2, face.origin.x);
            EXPECT_LE(at.x + size.width / 2, CGRectGetMaxX(face));
            EXPECT_LE(at.y + size.height / 2, CGRectGetMaxY(face));
            EXPECT_GE(at.y - size.height / 2, CGRectGetMaxY(box()->buttonFrame(0))) << "over the buttons";

            // The lines read as the message does, broken only at spaces and after separators (a break
            // inside a word would read as a space); a cut one as its beginning, "...", and its end.
            const std::vector<std::string> lines = message->lines();
            ASSERT_FALSE(lines.empty());
            std::string shown;
            for (const std::string& line : lines)
                shown += (shown.empty() || shown.back() == '/' ? "" : " ") + line;
            if (c.whole) {
                EXPECT_EQ(shown, c.message);
            } else {
                const size_t cut = shown.find("...");
                ASSERT_NE(cut, std::string::npos) << "the cut is not marked: " << shown;
                std::string head = shown.substr(0, cut), tail = shown.substr(cut + 3);
                while (!head.empty() && head.back() == ' ') head.pop_back();
                while (!tail.empty() && tail.front() == ' ') tail.erase(0, 1);
                EXPECT_EQ(c.message.compare(0, head.size(), head), 0) << "its beginning: " << head;
                ASSERT_GE(tail.size(), c.end.size()) << "its end is not shown: " << shown;
                EXPECT_EQ(c.message.compare(c.message.size() - tail.size(), tail.size(), tail), 0)
                    << "its end: " << tail;
                EXPECT_GT(head.size(), 30u) << "its beginning is not shown: " << shown;
            }

            // Cut only at the widest panel; told once, whatever lays the box out again.
            director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, profile.points.width + 8, profile.points.height)));
            director->drawScene();
            director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, profile.points.width, profile.points.height)));
            director->drawScene();
            EXPECT_EQ(log.count("GameEngineAlertBox: "), c.whole ? 0 : 1);
            if (!c.whole) {
                EXPECT_EQ(face.size.width, win.width - 32 * k) << "cut before it grew";
            }
            UIAlertView::clearShown();
        }
    }
    platform::setCurrentDeviceProfile(saved);
    director->setContentScaleFactor(1);
}

}  // namespace
