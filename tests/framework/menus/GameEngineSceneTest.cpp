// Framework scenes: layer states through show and hide, the scene background, events to the
// layers, the current-scene global and what is freed when a scene goes, and the start-up splash
// on the director's own frames.
#include <gtest/gtest.h>

#include <sstream>

#include "MenuTestSupport.h"
#include "engine/base/QNDirector.h"
#include "engine/transitions/QNTransition.h"
#include "framework/menus/GameEngineScene.h"
#include "platform/display/DisplayLink.h"

using namespace menutest;

namespace {

// Writes what happens to it into a shared list; counts its frees.
class TraceLayer : public GameEngineMenuLayer {
public:
    // Shared list every TraceLayer writes to; note() drops entries while it is null, and TearDown
    // sets it back to null so a layer freed later records nothing.
    static inline std::vector<std::string>* trace = nullptr;
    // Counts TraceLayer destructor runs; SetUp resets it, and the current-scene test reads it to
    // see which layers went with their scene and which a held reference kept alive.
    static inline int freed = 0;
    void initLayer() override { note("init"); }
    // The base show runs before the note, so a trace line appears only after the layer's own state
    // has changed; "show show" therefore traces show twice.
    void show() override {
        GameEngineMenuLayer::show();
        note("show");
    }
    void hide() override {
        GameEngineMenuLayer::hide();
        note("hide");
    }
    void onMenuShow(bool shown) override { note(shown ? "menu on" : "menu off"); }
    void onPause(bool paused) override { note(paused ? "pause" : "resume"); }
    void onApplicationResume() override { note("app resume"); }
    void onApplicationSuspend() override { note("app suspend"); }

protected:
    // Protected, so a TraceLayer is freed only through its reference count, and each such free is
    // counted.
    ~TraceLayer() override { ++freed; }

private:
    // Prefixes the layer's name so tests can pick one layer's lines out of the shared list by that
    // prefix.
    void note(const std::string& what) {
        if (trace) trace->push_back(layerName() + " " + what);
    }
};

class SceneTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // Director frames now advance only when frames() refreshes this driver; TearDown ends the
        // director and then clears the driver.
        static_cast<QNDirectorDisplayLink*>(QNDirector::sharedDirector())->setDisplayLinkDriver(&driver);
        savedCurrent = gameEngineCurrentScene;
        // Starts each test with no current scene, so onEnter checks compare against a known null.
        gameEngineCurrentScene = nullptr;
        TraceLayer::trace = &log;
        TraceLayer::freed = 0;
        // Both names build TraceLayers; only LrA has an entry in the file, so LrB loads with its
        // class but without file data.
        for (const char* name : {"LrA", "LrB"})
            GameEngineScene::registerLayerClass(name, []() -> GameEngineMenuLayer* { return new TraceLayer(); });
        // LrA sits at z 5 in the file; LrB is not in it.
        writeMenu("menu", menuFile({{layer("LrA", {}, {{"z", 5}})}}));
    }
    void TearDown() override {
        for (const char* name : {"LrA", "LrB"}) GameEngineScene::registerLayerClass(name, nullptr);
        TraceLayer::trace = nullptr;
        QNDirector* d = QNDirector::sharedDirector();
        // Ending the director before the driver is cleared leaves no running scene tied to the
        // fixture's driver.
        d->end();
        static_cast<QNDirectorDisplayLink*>(d)->setDisplayLinkDriver(nullptr);
        gameEngineCurrentScene = savedCurrent;
        MenuFixture::TearDown();
    }
    // Builds a scene from the "menu" file; a name absent from the file still yields a scene whose
    // layers come from that file.
    Ref<GameEngineScene> makeScene(const std::string& name = "Scene0") {
        auto s = Ref<GameEngineScene>::adopt(new GameEngineScene());
        s->initFromDict("menu", name);
        return s;
    }
    // The director's own frames on a manual display link.
    void frames(int n) {
        QNDirector* d = QNDirector::sharedDirector();
        // Animation starts once; each refresh adds 1/60 s to simulated time, so 20 frames are 1/3
        // s.
        if (!d->isAnimating()) d->startAnimation();
        for (int i = 0; i < n; ++i) driver.refresh(now += 1.0 / 60);
    }

    platform::DisplayLinkDriver driver;
    double now = 0;
    GameEngineScene* savedCurrent = nullptr;
};

int childCount(QNNode* parent, QNNode* child) {
    // Counts how often child appears among parent's children rather than testing presence, so a
    // layer added twice would show as 2; a null children array gives 0.
    int n = 0;
    if (QNArray* children = parent->children())
        for (uint32_t i = 0; i < children->count(); ++i) n += children->objectAtIndex(i) == child;
    return n;
}

}  // namespace

TEST_F(SceneTest, LayerStatesFollowShowAndHide) {
    struct Case {
        const char* steps;  // "show", "hide", "rehide" (show hiding itself first), "self" (its own hide)
        bool added, visible, shown;
        const char* trace;
    };
    // "rehide" passes LrA among the layers to hide, so its trace holds a hide between two shows;
    // "self" hides through the layer, which stays added but is neither visible nor shown.
    const Case cases[] = {
        {"show", true, true, true, "init show"},
        {"show show", true, true, true, "init show show"},
        {"show rehide", true, true, true, "init show hide show"},
        {"hide", false, false, false, "init hide"},
        {"hide show", true, true, true, "init hide show"},
        {"show hide", false, false, false, "init show hide"},
        {"show self", true, false, false, "init show hide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        log.clear();
        Ref<GameEngineScene> scene = makeScene();
        EXPECT_EQ(scene->getLayerWithName("LrA"), nullptr);
        std::istringstream steps(c.steps);
        // Steps are split on whitespace and run in order against one fresh scene.
        for (std::string step; steps >> step;) {
            if (step == "show") {
                EXPECT_NE(scene->showLayerWithName("LrA"), nullptr);
            } else if (step == "hide") {
                scene->hideLayerWithName("LrA");
            } else if (step == "rehide") {
                EXPECT_NE(scene->showLayerWithName("LrA", {"LrB", "LrA"}), nullptr);
            } else if (step == "self") {
                scene->getLayerWithName("LrA")->hide();
            }
        }
        GameEngineMenuLayer* l = scene->getLayerWithName("LrA");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->isAdded(), c.added);
        // A layer that was added is the scene's child exactly once, including after show is
        // repeated.
        EXPECT_EQ(childCount(scene, l), c.added ? 1 : 0);
        EXPECT_EQ(l->visible(), c.visible);
        EXPECT_EQ(scene->isLayerShown("LrA"), c.shown);
        EXPECT_EQ(l->sceneDelegate(), scene.get());
        EXPECT_EQ(l->layerName(), "LrA");
        if (c.added) {
            EXPECT_EQ(l->zOrder(), 5);  // from the layer's entry in "menu"
        }
        std::string trace;
        for (const std::string& line : log)
            if (line.rfind("LrA ", 0) == 0) trace += (trace.empty() ? "" : " ") + line.substr(4);
        EXPECT_EQ(trace, c.trace);
    }

    // Names without a class: logged, nothing loaded; the first load keeps its place in the order.
    Ref<GameEngineScene> scene = makeScene();
    // Captures log lines from here on, so only the two not-found messages below are expected.
    testsupport::LogCapture capture;
    EXPECT_EQ(scene->showLayerWithName("LrNope"), nullptr);
    scene->hideLayerWithName("LrNope");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"showLayer: layer 'LrNope' not found",
                                                         "hideLayer: layer 'LrNope' not found"}));
    EXPECT_EQ(scene->preLoadLayerWithName("LrNope"), nullptr);
    // LrB is loaded before LrA is shown and preloaded again afterwards; the order check shows a
    // repeat load does not move it.
    scene->preLoadLayerWithName("LrB");
    scene->showLayerWithName("LrA");
    scene->preLoadLayerWithName("LrB");
    ASSERT_EQ(scene->layers().size(), 2u);
    EXPECT_EQ(scene->layers()[0].first, "LrB");
    EXPECT_EQ(scene->layers()[1].first, "LrA");
    // Preloading builds the layer without adding it to the scene.
    EXPECT_FALSE(scene->getLayerWithName("LrB")->isAdded());
}

TEST_F(SceneTest, MenuPauseAndApplicationEventsReachEveryLoadedLayer) {
    Ref<GameEngineScene> scene = makeScene();
    scene->preLoadLayerWithName("LrB");
    log.clear();
    // LrB, already loaded, hears "menu on" before LrA is built, so LrA never receives that event.
    scene->showMenu("LrA");  // not loaded yet: it loads after the others heard the event
    EXPECT_TRUE(scene->isMenuActive());
    scene->hideMenu();
    // The trace has "LrB show" after both pause notes: the pause event reaches the loaded layers
    // before the named layer is shown.
    scene->pauseGame("LrB");
    EXPECT_TRUE(scene->isPause());
    scene->resumeGame();
    scene->onApplicationSuspend();
    scene->onApplicationResume();
    EXPECT_FALSE(scene->isMenuActive());
    EXPECT_FALSE(scene->isPause());
    EXPECT_EQ(log, (std::vector<std::string>{
                       "LrB menu on", "LrA init", "LrA show", "LrB menu off", "LrA menu off", "LrB pause",
                       "LrA pause", "LrB show", "LrB resume", "LrA resume", "LrB app suspend", "LrA app suspend",
                       "LrB app resume", "LrA app resume"}));
    // An extra layer is created directly as the scene's child with the requested z.
    QNLayer* extra = scene->addLayerWithZ(-3);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->parent(), scene.get());
    EXPECT_EQ(extra->zOrder(), -3);
}

TEST_F(SceneTest, TheBackgroundComesFromTheScenesEntry) {
    writeImage("bg.png", 40, 30);
    writeImage("other.png", 10, 10);
    // Two empty scenes, Scene0 and Scene1, whose entries are then replaced through the project's
    // children array.
    PlistValue file = menuFile({{}, {}});
    PlistValue& scenes = const_cast<PlistValue&>(file["children"]["children"]);
    PlistValue first = scenes[0], second = scenes[1];
    // The expected 40 x 30 content size is bg.png's, so this path resolves to that written file.
    first.set("backgroundImage", "art/bg-hd.png");
    first.set("editorOnly", 1);  // a layer would drop it; a scene does not look
    second.set("Name", "Scene0");
    // Renamed so two entries share "Scene0"; the scene keeps the first entry's background.
    second.set("backgroundImage", "other.png");  // a later entry of the same name loses
    PlistValue list = PlistValue::makeArray();
    list.push(first);
    list.push(second);
    list.push(entry({{"Name", "Bare"}}));
    scenes = list;
    writeMenu("scenes", file);
    useDevice("tablet");
    // The image's scale comes from this device value, 1.5, not from its size.
    device->setBackgroundImageScaleFactor(1.5f);

    auto s = Ref<GameEngineScene>::adopt(new GameEngineScene());
    s->initFromDict("scenes", "Scene0");
    ASSERT_NE(s->backgroundImage(), nullptr);
    EXPECT_EQ(s->backgroundImage()->parent(), s.get());
    EXPECT_EQ(s->backgroundImage()->contentSize(), CGSizeMake(40, 30));
    expectPoint(s->backgroundImage()->position(), device->logicalScreenCenter().x, device->logicalScreenCenter().y, "centre");
    EXPECT_FLOAT_EQ(s->backgroundImage()->scale(), 1.5f);
    EXPECT_EQ(s->sceneName(), "Scene0");
    EXPECT_NE(s->dictFile(), nullptr);
    s->showMenuBackground(false);
    EXPECT_FALSE(s->backgroundImage()->visible());

    testsupport::LogCapture capture;
    // A scene entry without a background and a name with no entry both give no image, and showing
    // the missing background neither crashes nor logs.
    for (const char* name : {"Bare", "Missing"}) {
        auto bare = Ref<GameEngineScene>::adopt(new GameEngineScene());
        bare->initFromDict("scenes", name);
        EXPECT_EQ(bare->backgroundImage(), nullptr) << name;
        bare->showMenuBackground(true);
    }
    EXPECT_TRUE(capture.lines().empty());
    auto lost = Ref<GameEngineScene>::adopt(new GameEngineScene());
    // A missing file logs the scene name, yet layers still load from "menu" because the layer
    // classes are registered.
    lost->initFromDict("nofile", "SceneX");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"parseFile: invalid menudata file SceneX"});
    // Its layers still load from "menu".
    EXPECT_NE(lost->showLayerWithName("LrA"), nullptr);
}

TEST_F(SceneTest, TheCurrentSceneFollowsEntriesAndNeverOutlivesItsScene) {
    Ref<GameEngineScene> first = makeScene("First");
    // Held only by this raw pointer, so release at 691 frees it while the first scene stays
    // current.
    auto* second = new GameEngineScene();
    second->initFromDict("menu", "Second");
    first->onEnter();
    EXPECT_EQ(gameEngineCurrentScene, first.get());
    second->onEnter();
    EXPECT_EQ(gameEngineCurrentScene, second);
    second->onExit();
    first->onExit();
    // Entering the first scene again before the second is released keeps the first as current
    // after that release.
    first->onEnter();  // back to the first: as a fade has it, it is current before the other goes
    EXPECT_EQ(gameEngineCurrentScene, first.get());
    second->release();
    EXPECT_EQ(gameEngineCurrentScene, first.get());

    // A scene that left is freed with its layers, and nothing names it afterwards; a layer a
    // handler still holds no longer reaches it.
    auto* gone = new GameEngineScene();
    Ref<GameEngineMenuLayer> held;
    {
        // Draining this pool removes autoreleased references made while building, so the release
        // below leaves LrA with no owner besides the scene.
        NSAutoreleasePool frame;  // what the frame made on the way is drained with it
        gone->initFromDict("menu", "Gone");
        gone->showLayerWithName("LrA");
        gone->preLoadLayerWithName("LrB");
        held = gone->getLayerWithName("LrB");
        gone->onEnter();
        gone->onExit();
    }
    EXPECT_EQ(gameEngineCurrentScene, gone);
    gone->release();
    // Freeing the scene clears the global because the scene was still current; LrA is freed with
    // it (freed becomes 1), while LrB survives through held.
    EXPECT_EQ(gameEngineCurrentScene, nullptr);
    EXPECT_EQ(TraceLayer::freed, 1);
    // The surviving layer no longer points at its freed scene; dropping held frees it, making the
    // count 2.
    EXPECT_EQ(held->sceneDelegate(), nullptr);
    held = nullptr;
    EXPECT_EQ(TraceLayer::freed, 2);
    first->onExit();
}

TEST_F(SceneTest, TheSplashSlidesAwayAndFadesThroughWhiteToTheNextScene) {
    for (const char* image : {"gameEngineDefaultScreenPuzzle_iPhoneLandscape.png", "gameEngineDefaultScreenText_iPhoneLandscape.png",
                              "gameEngineDefaultScreenPuzzle_iPadLandscape.png", "gameEngineDefaultScreenText_iPadLandscape.png"})
        writeImage(image, 20, 20);
    struct Case {
        const char* profile;
        CGPoint puzzle, text;
    };
    // Expected puzzle and text centres per profile; the retina and tall profiles differ from the
    // phone by half-point offsets and a wider screen.
    const Case cases[] = {
        {"phone", {108, 170}, {298, 170}},
        {"retina-phone", {107, 169.5f}, {297, 169}},
        {"tall-phone", {151, 170}, {341, 169.5f}},
        {"tablet", {112, 190.5f}, {319.5f, 190}},
        {"retina-tablet", {112, 190.5f}, {319.5f, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        useDevice(c.profile);
        testsupport::LogCapture capture;
        GameEngineSceneDefault* splash = GameEngineSceneDefault::node();
        ASSERT_NE(splash, nullptr);
        // Building the splash logs this line on every profile.
        EXPECT_TRUE(capture.contains("Startup flicker code not implemented"));
        ASSERT_NE(splash->puzzle(), nullptr);
        ASSERT_NE(splash->text(), nullptr);
        expectPoint(splash->puzzle()->position(), c.puzzle.x, c.puzzle.y, "puzzle");
        expectPoint(splash->text()->position(), c.text.x, c.text.y, "text");
        // White and opaque behind the images, which come after it.
        ASSERT_NE(splash->background(), nullptr);
        EXPECT_EQ(splash->background()->color(), (_qnColor3B{255, 255, 255}));
        EXPECT_EQ(splash->background()->opacity(), 255);
        // The white background is the first child, drawn beneath the images; the text is the third
        // child.
        EXPECT_EQ(splash->children()->objectAtIndex(0), splash->background());
        EXPECT_EQ(splash->children()->objectAtIndex(2), splash->text());
    }

    // On stage: the images slide for 0.3 s while the director fades for 0.4 s to the next scene.
    useDevice("retina-phone");
    Ref<GameEngineScene> next = makeScene("Next");
    GameEngineSceneDefault* splash = GameEngineSceneDefault::node();
    splash->setRunScene(next);
    QNDirector* d = QNDirector::sharedDirector();
    d->runWithScene(splash);
    // Two frames: one runs the splash's entry, the next shows a fade transition as the running
    // scene.
    frames(2);  // the splash enters, then the fade replaces it
    auto* fade = dynamic_cast<QNTransitionFade*>(d->runningScene());
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->duration(), 0.4f);
    EXPECT_EQ(fade->inScene(), next.get());
    EXPECT_EQ(fade->color().r, 255);
    EXPECT_EQ(fade->color().g, 255);
    EXPECT_EQ(fade->color().b, 255);
    // After 20 more frames (1/3 s) the 0.3 s slide has ended: the puzzle is off the left edge at
    // -100 and the text at 480 + 200.
    frames(20);
    expectPoint(splash->puzzle()->position(), -100, 169.5f, "puzzle out");
    expectPoint(splash->text()->position(), 480 + 200, 169, "text out");
    // 30 frames in all, 0.5 s, exceed the 0.4 s fade, so the next scene runs and has become
    // current through its onEnter.
    frames(10);
    EXPECT_EQ(d->runningScene(), next.get());
    EXPECT_EQ(gameEngineCurrentScene, next.get());
}
