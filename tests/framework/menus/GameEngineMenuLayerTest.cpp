// Menu data layers: reading files once in either format, the value rules, the background per
// device, showing, touches through the real dispatcher, and a layer drawn headless.
#include <gtest/gtest.h>

#include <filesystem>

#include "MenuTestSupport.h"
#include "engine/base/QNScene.h"
#include "engine/fixtures/GLTestHelpers.h"
#include "engine/input/QNTouchDispatcher.h"
#include "framework/menus/GameEngineLabel.h"
#include "framework/menus/GameEngineSprite.h"
#include "platform/input/UIView.h"

using namespace menutest;

namespace {

class MenuLayerTest : public MenuFixture {};

// Assumes that every node implements GameEngineNodeProtocol; the cast result is used without a
// null check.
std::vector<std::string> names(const std::vector<Ref<QNNode>>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(dynamic_cast<GameEngineNodeProtocol*>(n.get())->name());
    return out;
}

}  // namespace

TEST_F(MenuLayerTest, EachFileIsReadOnceInEitherFormat) {
    writeImage("btn.png", 40, 20);
    for (auto format : {platform::PlistFormat::Xml, platform::PlistFormat::Binary}) {
        const std::string file = format == platform::PlistFormat::Xml ? "xmlmenu" : "binmenu";
        SCOPED_TRACE(file);
        // The second scene holds B, and a second A that loses to the first.
        writeMenu(file, menuFile({{layer("A", {entry({{"Name", "play"}, {"image", "btn.png"}})}, {{"z", 7}})},
                                  {layer("B", {entry({{"Name", "logo"}, {"Type", "Sprite"}, {"imageIPhone", "btn.png"}})}),
                                   layer("A", {})}}),
                  format);
        // Layer A comes from the first scene, so the z of 7 shows that the later empty A is
        // ignored.
        Ref<GameEngineMenuLayer> a = makeLayer(file, "A");
        // Deleting the file before B is built shows that B comes from the parse made for A, not
        // from a second read.
        std::filesystem::remove(bundle.file(file + ".menudata"));
        Ref<GameEngineMenuLayer> b = makeLayer(file, "B");

        EXPECT_EQ(names(a->nodeButtons()), std::vector<std::string>{"play"});  // no "Type": a button
        EXPECT_EQ(a->initialZOrder(), 7);
        EXPECT_EQ(names(b->nodeSprites()), std::vector<std::string>{"logo"});  // from the cache
        EXPECT_FALSE(a->visible());
        // A freshly built layer is hidden but already takes touches.
        EXPECT_TRUE(a->isTouchEnabled());
        EXPECT_EQ(a->dictFile(), b->dictFile());
    }
}

TEST_F(MenuLayerTest, AMissingFileOrLayerLeavesAnEmptyLayer) {
    writeMenu("menu", menuFile({{layer("A", {})}}));
    write("broken.menudata", "<?xml version=\"1.0\"?><plist><dict><key>children</key>");
    // The cases are a missing file, a truncated XML plist, a name that climbs out of the bundle,
    // and an empty name; each leaves no nodes and logs a message naming the layer.
    for (const std::string file : {"missing", "broken", "../menu", ""}) {
        testsupport::LogCapture log;
        Ref<GameEngineMenuLayer> l = makeLayer(file, "LrShop");
        EXPECT_TRUE(l->nodes().empty());
        EXPECT_TRUE(log.contains("initLayerFrom: invalid menudata file LrShop")) << file;
    }
    // A valid file that lacks the layer is not an error: the layer is empty, its dictionary is
    // None, and nothing is logged.
    testsupport::LogCapture log;
    Ref<GameEngineMenuLayer> l = makeLayer("menu", "Nope");  // a layer the file does not have
    EXPECT_TRUE(l->nodes().empty());
    EXPECT_TRUE(l->dictLayer().isNone());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MenuLayerTest, ValuesAreNumbersOrLeadingDecimalsOfStrings) {
    struct Case {
        PlistValue value;
        int i;
        float f;
    };
    // Strings give their leading number: "-3.7" gives -3 as an int and -3.7 as a float, "7px"
    // gives 7, ".5" gives 0 and 0.5. Doubles truncate toward zero, so -2.9 gives -2. "99999999999"
    // clamps to INT_MAX, while the float keeps 1e11.
    const Case cases[] = {
        {"12", 12, 12},   {"-3.7", -3, -3.7f}, {"7px", 7, 7}, {"abc", 0, 0}, {"+5", 5, 5},   {" 4", 4, 4},
        {".5", 0, 0.5f},  {"-", 0, 0},         {"", 0, 0},    {2.9, 2, 2.9f}, {-2.9, -2, -2.9f}, {true, 1, 1},
        {PlistValue(), 0, 0}, {PlistValue::makeArray(), 0, 0}, {"99999999999", INT_MAX, 1e11f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gameEngineMenuInt(c.value), c.i) << c.value.stringValue();
        // stringValue labels each failure with the input that caused it.
        EXPECT_FLOAT_EQ(gameEngineMenuFloat(c.value), c.f) << c.value.stringValue();
    }

    // The file follows the same rules; unknown kinds and classes are skipped, like nodes whose
    // factories give none.
    writeImage("pic.png", 10, 10);
    // Against the current device, entries with an unknown Type or class, a button with no image,
    // and a sprite with only an iPad image all fail to build; an empty class falls back to the
    // default button.
    writeMenu("menu", menuFile({{layer("A", {
        entry({{"Name", "s"}, {"Type", "Sprite"}, {"imageIPhone", "pic.png"}, {"positionIPhone.x", "12"},
               {"positionIPhone.y", "-3.7"}, {"opacity", "7px"}, {"rotation", "abc"}}),
        entry({{"Name", "widget"}, {"Type", "Widget"}, {"image", "pic.png"}}),
        entry({{"Name", "unknownClass"}, {"Type", "Button"}, {"class", "NoSuchButton"}, {"image", "pic.png"}}),
        entry({{"Name", "defaultClass"}, {"Type", "Button"}, {"class", ""}, {"image", "pic.png"}}),
        entry({{"Name", "noImage"}, {"Type", "Button"}}),
        entry({{"Name", "noSpriteImage"}, {"Type", "Sprite"}, {"imageIPad", "pic.png"}}),
        entry({{"Name", "text"}, {"Type", "Label"}, {"caption", "Hi"}}),
    })}}));
    Ref<GameEngineMenuLayer> l = makeLayer("menu", "A");
    // Only the three entries that built survive, and they keep the order of the file.
    EXPECT_EQ(names(l->nodes()), (std::vector<std::string>{"s", "defaultClass", "text"}));
    auto* s = dynamic_cast<GameEngineSprite*>(l->getNodeWithName("s"));
    ASSERT_NE(s, nullptr);
    // The y of -3 from "-3.7" shows that positions take the int rule.
    EXPECT_EQ(s->position(), CGPointMake(12, -3));
    EXPECT_EQ(s->opacity(), 7);
    // "abc" reads as 0, so the rotation stays at 0.
    EXPECT_EQ(s->rotation(), 0);
    EXPECT_EQ(s->scale(), 1);  // absent "scale"
    auto* text = dynamic_cast<GameEngineLabel*>(l->getNodeWithName("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->opacity(), 0);  // absent "opacity": transparent
    EXPECT_EQ(l->getNodeWithName("widget"), nullptr);
}

TEST_F(MenuLayerTest, TheBackgroundFollowsTheDevice) {
    writeImage("bg.png", 40, 30);
    writeImage("bgpad.png", 20, 10);
    struct Case {
        const char* profile;
        PlistValue padKey;  // "backgroundImageIPad", None when absent
        int editorOnly;
        const char* expected;  // nullptr: no background
        float scale;
    };
    // The phone key names art/bg-hd.png, yet bg.png's texture is expected whenever that key is
    // used. An iPad key that is present, even an empty one, replaces it on a tablet, and
    // editorOnly suppresses the background on any device.
    const Case cases[] = {
        {"phone", PlistValue(), 0, "bg.png", 1.0f},
        {"tablet", PlistValue(), 0, "bg.png", 1.2f},
        {"tall-phone", PlistValue(), 0, "bg.png", 1.1833333f},
        {"tablet", "bgpad.png", 0, "bgpad.png", 1.0f},
        {"tablet", "", 0, nullptr, 0},  // the device's own key, empty: none
        {"phone", PlistValue(), 1, nullptr, 0},
    };
    // Each case gets its own file, so no case can read a file that an earlier case already parsed.
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " case " + std::to_string(i));
        useDevice(c.profile);
        PlistValue l = layer("A", {entry({{"Name", "b"}, {"image", "bg.png"}})},
                             {{"backgroundImageIPhone", "art/bg-hd.png"}, {"editorOnly", c.editorOnly}});
        if (!c.padKey.isNone()) l.set("backgroundImageIPad", c.padKey);
        const std::string file = "bgmenu" + std::to_string(i++);
        writeMenu(file, menuFile({{l}}));
        Ref<GameEngineMenuLayer> layer = makeLayer(file, "A");
        // The button is built even when there is no background, so a background failure never
        // costs the nodes.
        EXPECT_EQ(layer->nodeButtons().size(), 1u);  // nodes are built in every case
        if (!c.expected) {
            EXPECT_EQ(layer->backgroundImage(), nullptr);
            continue;
        }
        QNSprite* bg = layer->backgroundImage();
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->texture(), QNTextureCache::sharedTextureCache()->addImage(c.expected));
        EXPECT_FLOAT_EQ(bg->scale(), c.scale);
        // Half the content height as y puts the background's bottom edge at y 0, centred across
        // the screen.
        EXPECT_EQ(bg->position(), CGPointMake(device->logicalScreenCenter().x, bg->contentSize().height / 2));
        EXPECT_EQ(bg->parent(), layer.get());
    }
}

// Every node is moved, shrunk and hidden by hand, then show must restore the file's placement and
// make every node visible.
TEST_F(MenuLayerTest, ShowPutsEveryNodeBackWhereTheFilePutIt) {
    writeImage("pic.png", 10, 10);
    writeMenu("menu", menuFile({{layer("A", {
        entry({{"Name", "b"}, {"image", "pic.png"}, {"positionIPhone.x", 50}, {"positionIPhone.y", 60}, {"scale", 2}}),
        entry({{"Name", "s"}, {"Type", "Sprite"}, {"imageIPhone", "pic.png"}, {"positionIPhone.x", 70}, {"zOrder", 3}}),
        entry({{"Name", "t"}, {"Type", "Label"}, {"font", "font.fnt"}, {"caption", "Hi"}, {"positionIPhone.y", 9},
               {"align.horizontal", 1}, {"align.vertical", 1}}),
    })}}));
    Ref<GameEngineMenuLayer> l = makeLayer("menu", "A");
    ASSERT_EQ(l->nodes().size(), 3u);
    EXPECT_EQ(l->getNodeWithName("s")->zOrder(), 3);
    for (const auto& n : l->nodes()) {
        EXPECT_FALSE(n->visible());
        n->setPosition(CGPointMake(-5, -5));
        n->setScale(0.25f);
    }
    l->show();
    EXPECT_TRUE(l->visible());
    EXPECT_EQ(l->getNodeWithName("b")->position(), CGPointMake(50, 60));
    EXPECT_EQ(l->getNodeWithName("b")->scale(), 2);
    // s has no y in the file, so its y is 0; t likewise has x 0.
    EXPECT_EQ(l->getNodeWithName("s")->position(), CGPointMake(70, 0));
    EXPECT_EQ(l->getNodeWithName("t")->position(), CGPointMake(0, 9));
    for (const auto& n : l->nodes()) EXPECT_TRUE(n->visible());
    // hide changes only the layer, not its nodes.
    l->hide();
    EXPECT_FALSE(l->visible());
    EXPECT_TRUE(l->getNodeWithName("b")->visible());  // the nodes keep their state
}

// Slots bind nodes to layer fields by name, and a node of the wrong kind leaves its slot null.
// Neither a mismatched slot nor a missing one keeps a node out of the layer.
TEST_F(MenuLayerTest, NodesReachTheLayersSlotsOfTheirName) {
    class SlotLayer : public GameEngineMenuLayer {
    public:
        SlotLayer() {
            addPropertySlot("btnPlay", &btnPlay);
            addPropertySlot("lblTitle", &lblTitle);
            addPropertySlot("wrongKind", &lblWrong);
        }
        Ref<GameEngineImageButton> btnPlay;
        Ref<GameEngineLabel> lblTitle;
        Ref<GameEngineLabel> lblWrong;
    };
    writeImage("pic.png", 10, 10);
    writeMenu("menu", menuFile({{layer("A", {
        entry({{"Name", "btnPlay"}, {"image", "pic.png"}}),
        entry({{"Name", "lblTitle"}, {"Type", "Label"}}),
        entry({{"Name", "wrongKind"}, {"image", "pic.png"}}),
        entry({{"Name", "noSlot"}, {"image", "pic.png"}}),
    })}}));
    Ref<SlotLayer> l = makeLayer<SlotLayer>("menu", "A");
    EXPECT_EQ(l->btnPlay.get(), l->getNodeWithName("btnPlay"));
    EXPECT_EQ(l->lblTitle.get(), l->getNodeWithName("lblTitle"));
    EXPECT_EQ(l->lblWrong, nullptr);
    EXPECT_EQ(l->nodes().size(), 4u);
}

namespace {

// The window's view: hands the platform's touches to the engine's dispatcher.
class ForwardingView : public UIView {
public:
    // The view's frame is the window's size with the origin at 0, 0.
    explicit ForwardingView(CGSize size) : UIView(CGRectMake(0, 0, size.width, size.height)) {}
    void touchesBegan(const platform::TouchSet& t, UIEvent* e) override { d()->touchesBegan(t, e); }
    void touchesMoved(const platform::TouchSet& t, UIEvent* e) override { d()->touchesMoved(t, e); }
    void touchesEnded(const platform::TouchSet& t, UIEvent* e) override { d()->touchesEnded(t, e); }
    void touchesCancelled(const platform::TouchSet& t, UIEvent* e) override { d()->touchesCancelled(t, e); }

private:
    static QNTouchDispatcher* d() { return QNTouchDispatcher::sharedDispatcher(); }
};

// A handler behind the layer: counts the touches that reach it.
class Catcher : public NSObject, public QNTouchOneByOneDelegate {
public:
    // The comma operator counts the touch and then claims it.
    bool qnTouchBegan(UITouch*, UIEvent*) override { return ++began, true; }
    int began = 0;
};

class MenuTouchTest : public MenuFixture {
protected:
    // The scene is exited before it is dropped, and the view and catcher are detached from the
    // queue and dispatcher, so nothing points at freed objects when the base fixture tears down.
    void TearDown() override {
        if (scene && scene->isRunning()) scene->onExit();
        scene = nullptr;
        if (view) queue.forgetView(view);
        if (catcher) QNTouchDispatcher::sharedDispatcher()->removeDelegate(catcher);
        MenuFixture::TearDown();
    }
    // A window of the device's size whose touches reach the dispatcher, a catcher behind priority
    // 0, and the layer running in a scene.
    void stage(GameEngineMenuLayer* l, CGSize window) {
        ASSERT_TRUE(director.useWindow(window));
        view = Ref<ForwardingView>::adopt(new ForwardingView(window));
        queue.setTouchView(view);
        catcher = Ref<Catcher>::adopt(new Catcher());
        // Priority 1 with swallowing: the catcher sees only touches that the layer does not claim
        // first.
        QNTouchDispatcher::sharedDispatcher()->addTargetedDelegate(catcher, 1, true);
        scene = QNScene::node();
        scene->addChild(l);
        scene->onEnter();
    }
    // A tap at window points (origin top left) at the given time.
    void tap(float x, float y, double time = 1.0) {
        for (auto type : {platform::InputEvent::Type::PointerDown, platform::InputEvent::Type::PointerUp}) {
            platform::InputEvent e;
            e.type = type;
            e.pointer = 1;
            e.location = CGPointMake(x, y);
            e.timestamp = time;
            queue.push(e);
        }
        queue.dispatchPending();
    }

    platform::InputQueue queue;
    Ref<ForwardingView> view;
    Ref<Catcher> catcher;
    Ref<QNScene> scene;
};

}  // namespace

TEST_F(MenuTouchTest, APressOnTouchDownSendsTheButtonsMessageWithItsClick) {
    writeImage("pic.png", 60, 20);
    writeMenu("menu", menuFile({{layer("A", {
        entry({{"Name", "play"}, {"class", "RecordingButton"}, {"image", "pic.png"}, {"audioClick", "sfx/Click.wav"},
               {"positionIPhone.x", 100}, {"positionIPhone.y", 200}}),
        entry({{"Name", "quiet"}, {"class", "RecordingButton"}, {"image", "pic.png"}, {"audioClick", "Click.wav"},
               {"positionIPhone.x", 300}, {"positionIPhone.y", 200}}),
    })}}));
    Ref<RecordingMenuLayer> l = makeLayer<RecordingMenuLayer>("menu", "A", std::vector<std::string>{"playClicked:"}, &log);
    stage(l, CGSizeMake(480, 320));

    // A hidden layer does not claim the touch, so it reaches the catcher.
    tap(100, 120);  // on "play", but the layer is hidden
    EXPECT_EQ(catcher->began, 1);
    l->show();
    tap(200, 120);  // between the buttons
    EXPECT_EQ(catcher->began, 2);
    EXPECT_TRUE(log.empty());

    // With a 320-point window, window y 125 maps to GL y 320 - 125 = 195, which is the lastTouch
    // checked below.
    tap(125, 125, 7.5);  // "play" (window y 120 is GL y 200)
    EXPECT_EQ(catcher->began, 2);
    // The click sound is logged before the handler runs and carries only the file name:
    // "sfx/Click.wav" is logged as Click.wav.
    EXPECT_EQ(log, (std::vector<std::string>{"click play Click.wav", "playClicked: play"}));
    EXPECT_DOUBLE_EQ(l->eventTimeStamp(), 7.5);
    expectPoint(static_cast<GameEngineImageButton*>(l->getNodeWithName("play"))->lastTouch(), 125, 195, "lastTouch");

    log.clear();
    // There is no quietClicked: handler, yet the press is still swallowed, and no click sound is
    // played.
    tap(300, 120);  // "quiet": the layer has no handler; claimed, silent
    EXPECT_EQ(catcher->began, 2);
    EXPECT_TRUE(log.empty());
}

TEST_F(MenuTouchTest, TabletTouchesArriveHalvedAndStillHitTheFullSizeLayout) {
    useDevice("tablet");
    writeImage("pic.png", 60, 20);
    writeMenu("menu", menuFile({{layer("A", {
        entry({{"Name", "play"}, {"image", "pic.png"}, {"positionIPad.x", 800}, {"positionIPad.y", 600}}),
    })}}));
    Ref<RecordingMenuLayer> l = makeLayer<RecordingMenuLayer>("menu", "A", std::vector<std::string>{"playClicked:"}, &log);
    stage(l, CGSizeMake(1024, 768));
    l->show();
    // Window y 768 - 605 maps to GL (810, 605), which lies on the button placed at (800, 600) in
    // the full-size layout.
    tap(810, 768 - 605);
    EXPECT_EQ(log, std::vector<std::string>{"playClicked: play"});
    EXPECT_EQ(catcher->began, 0);
    // The point handed on stays in the halved space that subclasses compare with each other.
    expectPoint(static_cast<GameEngineImageButton*>(l->getNodeWithName("play"))->lastTouch(), 405, 302.5f, "lastTouch");
    // This tap maps to GL (400, 300), which is the halved button position, and it misses the
    // button.
    tap(400, 768 - 300);  // where the button would be in halved points: a miss
    EXPECT_EQ(catcher->began, 1);
}

TEST_F(MenuTouchTest, AHandlerMayRemoveItsLayerDuringThePress) {
    writeImage("pic.png", 60, 20);
    writeMenu("menu", menuFile({{layer("A", {
        entry({{"Name", "close"}, {"image", "pic.png"}, {"positionIPhone.x", 100}, {"positionIPhone.y", 200}}),
    })}}));
    class ClosingLayer : public GameEngineMenuLayer {
    public:
        ClosingLayer() {
            addButtonHandler("closeClicked:", [this](GameEngineImageButton*) { removeFromParentAndCleanup(true); });
        }
    };
    // Created with new and initialised directly, so this test holds the layer's first reference
    // until release.
    auto* l = new ClosingLayer();
    l->initFromDict("menu", "A");
    l->show();
    stage(l, CGSizeMake(480, 320));
    // After the release, removing the layer from the scene inside the handler frees it in the
    // middle of the press; the test then checks that the scene is empty and that the catcher never
    // saw the touch.
    l->release();  // only the scene holds it now
    tap(100, 120);
    EXPECT_EQ(scene->children()->count(), 0u);
    EXPECT_EQ(catcher->began, 0);
}

TEST_F(MenuLayerTest, AFixtureLayerRendersHeadless) {
    writeImage("red.png", 40, 40, 255, 0, 0);
    writeImage("blue.png", 60, 20, 0, 0, 255);
    writeImage("green.png", 480, 100, 0, 255, 0);
    writeMenu("menu", menuFile({{layer("A", {
        entry({{"Name", "s"}, {"Type", "Sprite"}, {"imageIPhone", "red.png"}, {"opacity", 255},
               {"positionIPhone.x", 100}, {"positionIPhone.y", 200}, {"zOrder", 1}}),
        entry({{"Name", "b"}, {"image", "blue.png"}, {"opacity", 255}, {"positionIPhone.x", 300}, {"positionIPhone.y", 250}}),
        entry({{"Name", "t"}, {"image", "red.png"}, {"positionIPhone.x", 400}, {"positionIPhone.y", 250}}),  // transparent
    }, {{"backgroundImageIPhone", "green.png"}})}}));
    Ref<GameEngineMenuLayer> l = makeLayer("menu", "A");
    l->show();
    REQUIRE_GL(480, 320);
    l->visit();
    EXPECT_EQ(gltest::pixelAt(100, 200), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(300, 250), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // t has no opacity entry, so it draws nothing and the clear colour, black, shows through.
    EXPECT_EQ(gltest::pixelAt(400, 250), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(240, 50), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // y 150 lies above the 100-point background, so it is clear as well.
    EXPECT_EQ(gltest::pixelAt(240, 150), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}
