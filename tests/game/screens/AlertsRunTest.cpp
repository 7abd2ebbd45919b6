// The game's boxes and its quit, end to end: the program in a child process, driven turn by turn
// through its real run loop. A box over the main menu keeps every key and touch from the menu; a
// quit whose save fails asks the player (as in a window) and waits for nothing but the answer; where
// nobody can answer, the next start says the last session was not saved.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScheduler.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/services/GameEngineStorage.h"
#include "game/match/CGOptions.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/MenuLayer.h"
#include "platform/app/UIAlertView.h"
#include "platform/display/DisplayConnection.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Quit.h"
#include "support/TestSupport.h"
#include "game/screens/ProgramRun.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

using programrun::ProgramRun;
using programrun::runScenario;
using programrun::Scenario;
using programrun::shellQuote;

struct Answers : UIAlertViewDelegate {
    std::vector<int> heard;
    void alertViewClickedButtonAtIndex(UIAlertView*, int index) override { heard.push_back(index); }
};

// Over the main menu, a box takes every key and touch: a tap on the menu's Quick Game button under
// it, the arrows, Return, a controller's A do nothing there; the box's buttons answer to keys and a
// controller, and the key that answered reaches nothing after it. Once it is gone the menu hears.
void boxOverTheMenuScenario() {
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(90);  // the buttons have slid in
    QNNode* quick = ProgramRun::buttonWithTag(3);
    ASSERT_NE(quick, nullptr);

    // A box of no buttons, so the tap finds none of its own.
    UIAlertView* waiting = UIAlertView::alertViewWithTitle("Please wait", "", nullptr, "", {});
    waiting->show();
    program.turns(1);
    program.tap(quick);
    program.type(SDLK_LEFT);
    program.type(SDLK_RETURN);
    program.pad(SDL_CONTROLLER_BUTTON_A);
    program.turns(30);
    EXPECT_EQ(quickMode, 0) << "the tap under the box pressed Quick Game";
    EXPECT_NE(program.screen<MenuLayer>(), nullptr) << "a key under the box left the menu";
    EXPECT_TRUE(waiting->isVisible());
    UIAlertView::clearShown();

    Answers answers;
    UIAlertView::alertViewWithTitle("Game Center Disabled", "Sign in with the Game Center application to enable.",
                                    &answers, "Cancel", {"Sign In"})
        ->show();
    program.type(SDLK_LEFT);
    program.type(SDLK_RETURN);  // the marked button: Cancel
    UIAlertView::alertViewWithTitle("Two", "", &answers, "Cancel", {"OK"})->show();
    program.pad(SDL_CONTROLLER_BUTTON_A);
    UIAlertView::alertViewWithTitle("Three", "", &answers, "Cancel", {"OK"})->show();
    program.pad(SDL_CONTROLLER_BUTTON_B);
    UIAlertView::alertViewWithTitle("Four", "", &answers, "Cancel", {"OK"})->show();
    program.type(SDLK_ESCAPE);
    EXPECT_EQ(answers.heard, (std::vector<int>{0, 1, 0, 0}));
    program.turns(30);
    EXPECT_NE(program.screen<MenuLayer>(), nullptr) << "a key that answered a box reached the menu";

    program.tap(quick);
    EXPECT_EQ(quickMode, 1);
    ASSERT_NE(program.waitFor<FastLayer1>(), nullptr);
}

// A box answered by keys leaves the screen under it marked at once, with the mark of the device that
// answered: a mouse player's RANKING box answered by Return, then by a controller's A.
void boxAnsweredByKeysScenario() {
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(90);
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    EXPECT_EQ(navigation->activeItemSprite(), nullptr) << "a mark before any key";
    struct Answer {
        const char* how;
        bool pad;
    } answers[] = {{"Return", false}, {"a controller's A", true}};
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.how);
        if (a.pad) {
            gameEngineGameController->gameControllerDidConnect();
            program.type(SDLK_c);  // a key no screen uses: the keyboard was used last
        }
        program.tap(ProgramRun::buttonWithTag(7));  // RANKING, by the mouse
        ASSERT_NE(UIAlertView::presentedAlert(), nullptr);
        if (a.pad) program.pad(SDL_CONTROLLER_BUTTON_A);
        else program.type(SDLK_RETURN);
        EXPECT_EQ(UIAlertView::presentedAlert(), nullptr);
        QNSprite* mark = navigation->activeItemSprite();
        ASSERT_NE(mark, nullptr) << "no mark once the box has gone";
        EXPECT_EQ(mark->parent(), navigation->focused());
        EXPECT_EQ(std::string(gameEngineGameController->focusMarkImage()) == "keyReturn.png", !a.pad);
    }
    EXPECT_NE(program.screen<MenuLayer>(), nullptr);
}

// The main store's writes fail with this error (a full disk); 0 lets them run.
int gStoreWritesFail = 0;
bool failStoreWrites(const char* step, const std::string& path) {
    if (!gStoreWritesFail || std::strcmp(step, "write") != 0 || path.find("gamedata.plist") == std::string::npos)
        return true;
    errno = gStoreWritesFail;
    return false;
}

// The value the main store holds on disk under "boxes" (-1: none).
int savedBoxes() {
    auto root = platform::readPlistDictFile(platform::documentPath("gamedata.plist"));
    if (!root) return -1;
    const platform::PlistValue& v = (*root)["boxes"];
    return v.isNone() ? -1 : int(v.intValue());
}

bool exists(const char* name) { return std::filesystem::exists(platform::documentPath(name)); }

// Up to the quit's box: the menu, a value to save, the disk full, a quit as in a window.
UIAlertView* quitIntoItsBox(ProgramRun& program) {
    EXPECT_TRUE(program.launched);
    EXPECT_NE(program.waitFor<MenuLayer>(), nullptr);
    UIAlertView::setPlayerCanAnswer(true);
    platform::setFileStepHook(failStoreWrites);
    gStoreWritesFail = ENOSPC;
    gameEngineStorage->setValueForKey("boxes", 7);
    program.quit();
    EXPECT_TRUE(program.turn()) << "the quit's box keeps the loop turning";
    return UIAlertView::presentedAlert();
}

// The quit's save fails on a full disk: the quit's own box says why and offers "Try again" and "Quit
// without saving"; the loop turns for it (frames drawn, the game under it standing still, no
// promise of a next save); Try again failing again asks again with the new reason; space freed,
// Try again saves and the quit ends, the rest of it in its order after.
void quitBoxTryAgainScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    UIAlertView* box = quitIntoItsBox(program);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Progress not saved");
    EXPECT_EQ(box->message(), "Your progress could not be saved: No space left on device.");
    EXPECT_EQ(box->buttonTitleAtIndex(box->cancelButtonIndex()), "Quit without saving");
    EXPECT_EQ(box->buttonTitleAtIndex(1), "Try again");
    EXPECT_EQ(log.count("The game will try again at its next save"), 0);
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_TRUE(platform::quitHasBegun());

    // The menu's buttons were sliding in when the quit came: they stand still under the box.
    QNDirector* director = QNDirector::sharedDirector();
    const uint32_t framesBefore = director->totalFrames();
    QNNode* quick = ProgramRun::buttonWithTag(3);
    ASSERT_NE(quick, nullptr);
    const CGPoint quickAt = quick->position();
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(program.turn());
    EXPECT_GE(director->totalFrames(), framesBefore + 30) << "no frames while the box is up";
    EXPECT_EQ(quick->position(), quickAt) << "the game ran on under the quit's box";
    EXPECT_TRUE(exists("running.dat")) << "the rest of the quit ran before the answer";
    EXPECT_EQ(savedBoxes(), -1);

    gStoreWritesFail = EIO;
    program.type(SDLK_RETURN);  // Try again, marked
    box = UIAlertView::presentedAlert();
    ASSERT_NE(box, nullptr) << "a second failure asks again";
    EXPECT_EQ(box->message(), "Your progress could not be saved: Input/output error.");

    gStoreWritesFail = 0;  // space freed
    program.type(SDLK_RETURN);
    EXPECT_FALSE(program.turn()) << "the quit ended";
    EXPECT_EQ(savedBoxes(), 7);
    EXPECT_FALSE(exists("running.dat"));
    EXPECT_FALSE(exists("unsaved.dat"));
    EXPECT_EQ(log.count("GameEngineAppDelegate: quit without saving"), 0);
    EXPECT_EQ(program.finish(), 0);
    platform::setFileStepHook(nullptr);
    UIAlertView::setPlayerCanAnswer(std::nullopt);
}

// A minimised window closed (from a taskbar) when the quit's save fails: the quit's box is drawn
// whatever the director was doing (the background stopped its frames), and the window restored
// while the quit waits shows it, answering as ever.
void quitBoxOfAMinimisedWindowScenario() {
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    QNDirector* director = QNDirector::sharedDirector();
    program.windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    ASSERT_FALSE(director->isAnimating()) << "the background stops the frames";
    UIAlertView* box = quitIntoItsBox(program);
    ASSERT_NE(box, nullptr);
    program.windowEvent(SDL_WINDOWEVENT_RESTORED);
    const uint32_t framesBefore = director->totalFrames();
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(program.turn());
    EXPECT_GT(director->totalFrames(), framesBefore) << "no frame drew the quit's box";
    EXPECT_EQ(UIAlertView::presentedAlert(), box);
    gStoreWritesFail = 0;
    program.type(SDLK_RETURN);  // Try again, marked
    EXPECT_FALSE(program.turn()) << "the quit ended";
    EXPECT_EQ(savedBoxes(), 7);
    EXPECT_EQ(program.finish(), 0);
    platform::setFileStepHook(nullptr);
    UIAlertView::setPlayerCanAnswer(std::nullopt);
}

// "Quit without saving", a close while the box is up, the display going away: the quit ends unsaved
// and the log says what was not saved and why. The player saw the box, except when the display went:
// then the next start tells.
void quitBoxUnsavedScenario() {
    const std::string how = std::getenv("BRONDIX_BOX_ANSWER");
    testsupport::LogCapture log;
    ProgramRun program;
    UIAlertView* box = quitIntoItsBox(program);
    ASSERT_NE(box, nullptr);
    int connection[2] = {-1, -1};
    if (how == "escape") {
        program.type(SDLK_ESCAPE);
    } else if (how == "close") {
        program.quit();
    } else {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
        platform::DisplayConnection::watchSocket(connection[0]);
        close(connection[1]);
    }
    program.turns(1);
    EXPECT_FALSE(program.turn()) << "the quit ended";
    const std::string line = "GameEngineAppDelegate: quit without saving: this session's progress was not written to " +
                             platform::documentPath("gamedata.plist") + " (No space left on device)";
    EXPECT_EQ(log.count(line), 1);
    EXPECT_EQ(log.count(line + "; the next start tells the player"), how == "display" ? 1 : 0);
    EXPECT_EQ(savedBoxes(), -1);
    EXPECT_FALSE(exists("running.dat"));
    EXPECT_EQ(exists("unsaved.dat"), how == "display");
    EXPECT_EQ(program.finish(), 0);
    platform::setFileStepHook(nullptr);
    UIAlertView::setPlayerCanAnswer(std::nullopt);
    if (connection[0] >= 0) {
        platform::DisplayConnection::forget();
        close(connection[0]);
    }
}

// Headless nobody can answer: no box; the log says what was not saved and why, and the crash marker
// becomes the note (a rename: no new room on a full disk) that the next start tells the player of.
void unsavedQuitScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    platform::setFileStepHook(failStoreWrites);
    gStoreWritesFail = ENOSPC;
    gameEngineStorage->setValueForKey("boxes", 7);
    program.quit();
    EXPECT_FALSE(program.turn()) << "headless, nothing waits for a player";
    EXPECT_EQ(program.finish(), 0);
    platform::setFileStepHook(nullptr);
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    EXPECT_EQ(log.count("GameEngineAppDelegate: quit without saving: this session's progress was not written to " +
                        platform::documentPath("gamedata.plist") +
                        " (No space left on device); the next start tells the player"),
              1);
    EXPECT_FALSE(exists("running.dat"));
    EXPECT_EQ(testsupport::readFile(platform::documentPath("unsaved.dat")), std::string("\xFE\xAF\xAD\xDE", 4));
}

void startAfterUnsavedQuitScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    ASSERT_FALSE(UIAlertView::shownAlerts().empty());
    UIAlertView* told = UIAlertView::shownAlerts().front().get();
    EXPECT_EQ(told->title(), "Progress not saved");
    EXPECT_EQ(told->message(), "The progress of your last session could not be saved.");
    EXPECT_EQ(UIAlertView::presentedAlert(), told) << "drawn over the menu";
    EXPECT_EQ(log.count("Crash start"), 0);
    GameEngineStorage::finishWrites();
    EXPECT_FALSE(exists("unsaved.dat")) << "told once";
    EXPECT_TRUE(exists("running.dat"));
}

// The quit's save refused or failed for a cause no retry mends: the path too long for the system,
// the store changed or removed by another program, its folder removed during that very save. It
// used to end as if it had saved (no line, no note; in a window the store's box flashed by as the
// game ended, or offered "Try again", which ended the quit as saved). In a window the quit's box
// holds, with "Quit without saving" alone; headless, the line and the note for the next start.
void removeTheFolderAtTheCheck() {
    platform::setFileStepHook([](const char* step, const std::string& path) {
        if (std::strcmp(step, "check") == 0 && path.find("gamedata.plist") != std::string::npos)
            std::filesystem::remove_all(platform::documentsPath());
        return true;
    });
}

void quitRefusedScenario() {
    const std::string cause = std::getenv("BRONDIX_QUIT_CAUSE");
    const bool window = std::getenv("BRONDIX_QUIT_SEEN") != nullptr;
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    UIAlertView::setPlayerCanAnswer(window);
    gameEngineStorage->setValueForKey("boxes", 7);
    const std::string store = platform::documentPath("gamedata.plist");
    if (cause == "changed" || cause == "removed") {
        gameEngineStorage->save();
        GameEngineStorage::finishWrites();
        if (cause == "changed") testsupport::writeFile(store, platform::serializePlist(platform::PlistValue::makeDict()));
        else std::filesystem::remove(store);
    } else if (cause == "folder removed") {
        removeTheFolderAtTheCheck();
    } else if (cause == "note taken") {
        testsupport::writeFile(platform::documentPath("unsaved.dat"), "the player's");
        platform::setFileStepHook(failStoreWrites);
        gStoreWritesFail = ENOSPC;
    }
    UIAlertView::clearShown();
    program.quit();
    const std::string line = "GameEngineAppDelegate: quit without saving: this session's progress was not written to " +
                             store + " (";
    if (window) {
        EXPECT_TRUE(program.turn()) << "the quit's box holds";
        program.turns(30);
        UIAlertView* box = UIAlertView::presentedAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
        EXPECT_EQ(box->title(), "Progress not saved");
        EXPECT_EQ(box->message().rfind("Your progress could not be saved: ", 0), 0u) << box->message();
        EXPECT_EQ(box->numberOfButtons(), 1) << "no retry mends this";
        EXPECT_EQ(box->buttonTitleAtIndex(box->cancelButtonIndex()), "Quit without saving");
        program.type(SDLK_RETURN);
        EXPECT_FALSE(program.turn()) << "the quit ended";
        EXPECT_EQ(log.count(line), 1);
        EXPECT_EQ(log.count("the next start tells the player"), 0);
        EXPECT_FALSE(exists("unsaved.dat"));
    } else {
        EXPECT_FALSE(program.turn()) << "headless, nothing waits for a player";
        EXPECT_TRUE(UIAlertView::shownAlerts().empty());
        EXPECT_EQ(log.count(line), 1);
        const bool noted = cause != "note taken";
        EXPECT_EQ(log.count("; the next start tells the player"), noted ? 1 : 0);
        EXPECT_EQ(testsupport::readFile(platform::documentPath("unsaved.dat")),
                  noted ? std::string("\xFE\xAF\xAD\xDE", 4) : "the player's");
    }
    EXPECT_EQ(program.finish(), 0);
    platform::setFileStepHook(nullptr);
    UIAlertView::setPlayerCanAnswer(std::nullopt);
    if (cause == "changed") {
        EXPECT_EQ(testsupport::readFile(store), platform::serializePlist(platform::PlistValue::makeDict()));
    }
    EXPECT_NE(savedBoxes(), 7);
}

const Scenario kBoxOverTheMenu("box-over-the-menu", boxOverTheMenuScenario);
const Scenario kBoxAnsweredByKeys("box-answered-by-keys", boxAnsweredByKeysScenario);
const Scenario kQuitBoxTryAgain("quit-box-try-again", quitBoxTryAgainScenario);
const Scenario kQuitBoxUnsaved("quit-box-unsaved", quitBoxUnsavedScenario);
const Scenario kQuitBoxOfAMinimisedWindow("quit-box-minimised", quitBoxOfAMinimisedWindowScenario);
const Scenario kUnsavedQuit("unsaved-quit", unsavedQuitScenario);
const Scenario kStartAfterUnsavedQuit("start-after-unsaved-quit", startAfterUnsavedQuitScenario);
const Scenario kQuitRefused("quit-refused", quitRefusedScenario);

TEST(AlertsRun, ABoxOverTheMenuTakesEveryKeyAndTouch) { runScenario("box-over-the-menu", "retina-phone"); }

TEST(AlertsRun, ABoxAnsweredByKeysLeavesTheScreenMarked) { runScenario("box-answered-by-keys", "retina-phone"); }

TEST(AlertsRun, TheQuitsBoxTriesAgainUntilTheSaveLands) { runScenario("quit-box-try-again", "phone"); }

TEST(AlertsRun, TheQuitsBoxOfAMinimisedWindowIsDrawn) { runScenario("quit-box-minimised", "phone"); }

TEST(AlertsRun, TheQuitsBoxEndsUnsavedAndSaysSo) {
    const char* answers[] = {"escape", "close", "display"};
    programrun::sideBySide(3, [&](size_t i) {
        SCOPED_TRACE(answers[i]);
        runScenario("quit-box-unsaved", "phone", std::string("BRONDIX_BOX_ANSWER=") + answers[i]);
    });
}

TEST(AlertsRun, AQuitWhoseSaveNoRetryMendsEndsUnsavedAndSaysSo) {
    struct Case {
        const char* cause;
        bool window;
    };
    const Case cases[] = {{"too long", true},      {"too long", false},       {"changed", true},
                          {"changed", false},      {"removed", true},         {"removed", false},
                          {"folder removed", true}, {"folder removed", false}, {"note taken", false}};
    programrun::sideBySide(std::size(cases), [&](size_t i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.cause) + (c.window ? " in a window" : " headless"));
        testsupport::TempDir base;
        std::string extra = "BRONDIX_QUIT_CAUSE=" + shellQuote(c.cause) + (c.window ? " BRONDIX_QUIT_SEEN=1" : "");
        // The store's name fits the system's limit, its temporary's does not.
        if (std::string(c.cause) == "too long")
            extra += " BRONDIX_DOCUMENTS=" + shellQuote(testsupport::folderOfLength(base.file("long"), 4070));
        runScenario("quit-refused", "phone", extra);
    });
}

TEST(AlertsRun, AnUnsavedQuitNobodySawIsToldAtTheNextStart) {
    testsupport::TempDir documents;
    const std::string shared = "BRONDIX_DOCUMENTS=" + shellQuote(documents.path());
    runScenario("unsaved-quit", "phone", shared);
    runScenario("start-after-unsaved-quit", "phone", shared);
}

}  // namespace
