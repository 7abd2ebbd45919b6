// Image buttons, labels and sprites of menu data: areas, captions, the action types, controller
// keys and images, and paths that data may not choose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "MenuTestSupport.h"
#include "framework/menus/GameEngineLabel.h"
#include "framework/menus/GameEngineSprite.h"
#include "framework/online/GameEngineGameCenter.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/app/UIAlertView.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/URLOpener.h"

using namespace menutest;

namespace {

// Each button targets a RecordingMenuLayer that answers three selectors and appends each call to
// log as "selector name"; pic.png at 90×30 is the default image.
class ImageButtonTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        target = Ref<RecordingMenuLayer>::adopt(new RecordingMenuLayer(
            {"bClicked:", "bClickedLeft:", "bClickedRight:"}, &log));
        target->init();
        // The 90×30 default image, centred at (240, 160), spans x 195..285 and y 145..175.
        writeImage("pic.png", 90, 30);
    }
    void TearDown() override {
        target = nullptr;
        MenuFixture::TearDown();
    }
    // A shown button named "b" of the recording class at (240, 160), with further keys.
    GameEngineImageButton* button(std::initializer_list<std::pair<const char*, PlistValue>> keys) {
        // Keys given by a case win: defaults fill in only the keys that entry lacks, so an
        // explicit empty image is kept.
        PlistValue e = entry(keys);
        e.set("Name", "b");
        if (!e.contains("image")) e.set("image", "pic.png");
        if (!e.contains("positionIPhone.x")) e.set("positionIPhone.x", 240);
        if (!e.contains("positionIPhone.y")) e.set("positionIPhone.y", 160);
        // make returns null when the data cannot build a button, for example with a missing font;
        // naming and showing are then skipped.
        GameEngineImageButton* b = RecordingButton::make(e, target);
        if (b) {
            b->setName("b");
            // Shown so that touches and controller keys reach it; the cases below check that a
            // hidden button refuses keys.
            b->show();
        }
        return b;
    }
    QNTexture2D* image(const std::string& name) { return QNTextureCache::sharedTextureCache()->addImage(name); }

    Ref<RecordingMenuLayer> target;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(ImageButtonTest, ButtonCases) {
    // flagde.png and flagfr.png are the entry images that an image-list button derives from base
    // flag.png and its captions de and fr.
    writeImage("alt.png", 30, 10);
    writeImage("flag.png", 10, 8);
    writeImage("flagde.png", 12, 8);
    writeImage("flagfr.png", 14, 8);
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, PlistValue>> keys;
        std::function<void(GameEngineImageButton*)> check;
    };
    const Case cases[] = {
        {"an empty image gives an area of half the size, with its caption",
         {{"image", ""}, {"size.x", 200}, {"size.y", 81}, {"font", "font.fnt"}, {"caption", "Go"},
          {"align.horizontal", 1}, {"align.vertical", 1}},
         [&](GameEngineImageButton* b) {
             EXPECT_EQ(b->texture(), nullptr);
             // The area is half of 200×81; 81 halved comes out as 40, not 40.5.
             EXPECT_EQ(b->size(), CGSizeMake(100, 40));
             EXPECT_EQ(b->contentSize(), CGSizeMake(100, 40));
             ASSERT_NE(b->label(), nullptr);
             EXPECT_EQ(b->label()->string(), "Go");
             // Centred alignment puts the label at the middle of the 100×40 area.
             EXPECT_EQ(b->label()->position(), CGPointMake(50, 20));
             // The 100-wide area centred at x 240 spans 190..290, so x 195 hits and x 185 misses.
             EXPECT_TRUE(b->isPressed(CGPointMake(195, 150)));
             EXPECT_FALSE(b->isPressed(CGPointMake(185, 150)));
             // The one press that hit logs a single bClicked.
             EXPECT_EQ(log, (Log{"bClicked: b"}));
         }},
        {"each hit margin grows its own side only",
         {},
         [&](GameEngineImageButton* b) {
             // The image spans x 195..285 and y 145..175.
             const struct {
                 float left, top, right, bottom;
                 CGPoint inside;
             } sides[] = {{5, 0, 0, 0, {192, 160}}, {0, 5, 0, 0, {240, 177}}, {0, 0, 5, 0, {287, 160}}, {0, 0, 0, 5, {240, 142}}};
             const CGPoint outside[] = {{192, 160}, {240, 177}, {287, 160}, {240, 142}};
             for (const auto& s : sides) {
                 b->setMarginHit({s.left, s.top, s.right, s.bottom});
                 // inside is one of the four outside points, so each pass expects exactly one hit:
                 // the point on the side that grew.
                 for (const CGPoint p : outside) EXPECT_EQ(b->checkTouchHit(p), p == s.inside) << p.x << "," << p.y;
             }
         }},
        {"a list steps back in its left third and on in its right third",
         {{"type", 6}, {"caption", "Easy,Normal,Hard"}, {"font", "font.fnt"}, {"audioClick", "c.wav"}},
         [&](GameEngineImageButton* b) {
             EXPECT_EQ(b->label()->string(), "Easy");
             // The thirds of 195..285 split at 225 and 255; a press in the left third steps back
             // from Easy and wraps round to Hard.
             b->isPressed(CGPointMake(210, 160));  // left of 225
             EXPECT_EQ(b->selectedEntryName(), "Hard");
             EXPECT_EQ(b->label()->string(), "Hard");
             // The middle third only clicks: the entry stays 2.
             b->isPressed(CGPointMake(240, 160));
             EXPECT_EQ(b->selectedEntry(), 2);
             // The right third steps on from Hard and wraps round to Easy.
             b->isPressed(CGPointMake(270, 160));  // right of 255
             EXPECT_EQ(b->selectedEntryName(), "Easy");
             // Each press logs the click sound first, then the left or right action if there is
             // one, then bClicked.
             EXPECT_EQ(log, (Log{"click b c.wav", "bClickedLeft: b", "bClicked: b", "click b c.wav", "bClicked: b",
                                 "click b c.wav", "bClickedRight: b", "bClicked: b"}));
             // Names match regardless of case; an unknown name leaves the current entry in place.
             b->setSelectedEntryByName("nORMAL");
             EXPECT_EQ(b->selectedEntry(), 1);
             b->setSelectedEntryByName("Other");
             EXPECT_EQ(b->selectedEntry(), 1);
         }},
        {"list types take their controller key and do nothing with it",
         {{"type", 6}, {"caption", "a,b"}, {"controllerButton", 1}},
         [&](GameEngineImageButton* b) {
             // Types 6 and 10 report key 1 as handled but neither step the entry nor log anything.
             EXPECT_TRUE(b->onControllerKeyDown(1));
             b->setButtonType(10);
             EXPECT_TRUE(b->onControllerKeyDown(1));
             EXPECT_EQ(b->selectedEntry(), 0);
             EXPECT_TRUE(log.empty());
             b->setButtonType(0);  // a plain button acts as on a touch
             // Only the configured key, 1, is taken.
             EXPECT_FALSE(b->onControllerKeyDown(2));
             EXPECT_TRUE(b->onControllerKeyDown(1));
             // A disabled button refuses keys and touches alike; a hidden one refuses keys.
             b->setDisabled(true);
             EXPECT_FALSE(b->onControllerKeyDown(1));
             EXPECT_FALSE(b->isPressed(CGPointMake(240, 160)));
             b->setDisabled(false);
             b->hide();
             EXPECT_FALSE(b->onControllerKeyDown(1));
             // Only the key press on the plain button reached the target.
             EXPECT_EQ(log, (Log{"bClicked: b"}));
         }},
        {"a toggle flips image and caption, and back",
         {{"type", 1}, {"imageAlternate", "alt-hd.png"}, {"caption", "On"}, {"captionAlternate", "Off"},
          {"font", "font.fnt"}},
         [&](GameEngineImageButton* b) {
             b->isPressed(CGPointMake(240, 160));
             EXPECT_TRUE(b->toggled());
             // Data names alt-hd.png, yet the texture is alt.png: the -hd suffix is dropped when
             // the file is resolved.
             EXPECT_EQ(b->texture(), image("alt.png"));
             // The content size follows the new texture, 30×10.
             EXPECT_EQ(b->contentSize(), CGSizeMake(30, 10));
             EXPECT_EQ(b->label()->string(), "Off");
             b->onControllerKeyDown(0);  // key 0 presses nothing
             b->isPressed(CGPointMake(240, 160));
             EXPECT_FALSE(b->toggled());
             EXPECT_EQ(b->texture(), image("pic.png"));
             EXPECT_EQ(b->label()->string(), "On");
             // Each toggle press sends bClicked only.
             EXPECT_EQ(log, (Log{"bClicked: b", "bClicked: b"}));
         }},
        {"an image list shows the entry's image beside the base image",
         {{"type", 10}, {"image", "art/flag.png"}, {"caption", "de,fr"}},
         [&](GameEngineImageButton* b) {
             // The base path loses the art/ folder; each entry image is the base stem plus the
             // entry name, then .png.
             EXPECT_EQ(b->imageListBasePath(), "flag.png");
             // Entry 0, de, shows flagde.png from the start.
             EXPECT_EQ(b->texture(), image("flagde.png"));
             b->isPressed(CGPointMake(240, 160));
             EXPECT_EQ(b->texture(), image("flagfr.png"));
             EXPECT_EQ(b->contentSize(), CGSizeMake(14, 8));
             b->isPressed(CGPointMake(240, 160));
             EXPECT_EQ(b->texture(), image("flagde.png"));
             // For this type, a press in the middle third still steps on, logging bClickedRight
             // before bClicked, and fr wraps round to de.
             EXPECT_EQ(log, (Log{"bClickedRight: b", "bClicked: b", "bClickedRight: b", "bClicked: b"}));
         }},
        {"a plain button without entries keeps its caption",
         {{"caption", "Hi"}, {"font", "font.fnt"}},
         [&](GameEngineImageButton* b) {
             // With no comma-separated entries, selecting entry 2 changes neither the caption nor
             // the label, and the entry name is empty.
             b->setSelectedEntry(2);
             EXPECT_EQ(b->caption(), "Hi");
             EXPECT_EQ(b->label()->string(), "Hi");
             EXPECT_EQ(b->selectedEntryName(), "");
         }},
        {"types 4 and 5 do nothing",
         {{"type", 4}},
         [&](GameEngineImageButton* b) {
             // isPressed still reports the hit, though no action is sent.
             EXPECT_TRUE(b->isPressed(CGPointMake(240, 160)));
             EXPECT_TRUE(log.empty());
         }},
    };
    // log is cleared for each case and each button is removed afterwards, so no case sees
    // another's entries or children.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        GameEngineImageButton* b = button(c.keys);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parent(), target.get());
        c.check(b);
        b->removeFromParentAndCleanup(true);
    }
}

TEST_F(ImageButtonTest, CaptionsAndLabelsAlignInTheirBoxes) {
    struct Case {
        int h, v;
        CGPoint anchor, position;
    };
    // Button 90 x 30 with margins left 4, top 3, right 6, bottom 2.
    const Case cases[] = {
        {0, 0, {0, 1}, {4, 27}}, {1, 1, {0.5f, 0.5f}, {45, 15}}, {2, 2, {1, 0}, {84, 2}}, {7, 7, {0, 0}, {45, 15}},
    };
    for (const Case& c : cases) {
        GameEngineImageButton* b = button({{"font", "font.fnt"}, {"caption", "Ab"}, {"align.horizontal", c.h},
                                           {"align.vertical", c.v}, {"margin.left", 4}, {"margin.top", 3},
                                           {"margin.right", 6}, {"margin.bottom", 2}, {"color", 0xFF0000},
                                           {"opacity", 128}});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->label()->anchorPoint(), c.anchor) << c.h;
        EXPECT_EQ(b->label()->position(), c.position) << c.h;
        // 0xFF0000 splits into red 255, green 0, blue 0.
        EXPECT_EQ(b->label()->color(), (_qnColor3B{255, 0, 0}));
        EXPECT_EQ(b->label()->opacity(), 128);
        // The opacity applies to both the button and its label.
        EXPECT_EQ(b->opacity(), 128);
    }

    // A label right-aligned in a 100-point box at x 200 with a right margin of 10 ends at 240.
    PlistValue e = entry({{"Name", "t"}, {"Type", "Label"}, {"font", "fonts/font-hd.fnt"}, {"caption", "One\\nTwo"},
                          {"align.horizontal", 2}, {"align.vertical", 2}, {"size.x", 100}, {"size.y", 40},
                          {"margin.right", 10}, {"margin.bottom", 5}, {"positionIPhone.x", 200}, {"positionIPhone.y", 100},
                          {"color", 0x00FF00}, {"color.useFromFont", 1}});
    GameEngineLabel* label = GameEngineLabel::labelFromDict(e, target);
    ASSERT_NE(label, nullptr);
    // The escaped \n in the data becomes a real line break.
    EXPECT_EQ(label->string(), "One\nTwo");
    EXPECT_FLOAT_EQ(CGRectGetMaxX(label->boundingBox()), 240);
    // The 40-point box centred at y 100 spans 80..120; bottom alignment plus the 5-point margin
    // puts the lower edge at 85.
    EXPECT_FLOAT_EQ(CGRectGetMinY(label->boundingBox()), 85);
    EXPECT_EQ(label->color(), (_qnColor3B{255, 255, 255}));  // the font's own colour kept
    // A label built from data starts hidden.
    EXPECT_FALSE(label->visible());

    e.set("font", "missing.fnt");
    testsupport::LogCapture capture;
    // Neither a label nor a button is built when the font file is missing.
    EXPECT_EQ(GameEngineLabel::labelFromDict(e, target), nullptr);
    EXPECT_EQ(button({{"font", "missing.fnt"}}), nullptr);
}

TEST_F(ImageButtonTest, ControllerImagesSitOnTheirCornerAndGoWithTheController) {
    writeImage("buttonA_iOS.png", 8, 8);
    // Every button built after this sees a connected controller.
    useController(true);
    struct Case {
        int h, v;
        CGPoint at;
    };
    // Image 90 x 30, offset (10, -4) at twice the point size.
    const Case cases[] = {{0, 0, {5, 28}}, {1, 1, {50, 13}}, {2, 2, {95, -2}}, {3, 3, {5, -2}}};
    for (const Case& c : cases) {
        GameEngineImageButton* b = button({{"controllerButton", 1}, {"controllerAlign.horizontal", c.h},
                                           {"controllerAlign.vertical", c.v}, {"controllerOffset.x", 10},
                                           {"controllerOffset.y", -4}, {"controllerScale", 0.5}, {"controllerOpacity", 300}});
        QNSprite* image = b->gameControllerButtonImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->parent(), b);
        // Each point is a corner of the 90×30 image plus the halved offset (5, −2): top-left (0,
        // 30) gives (5, 28), centre (45, 15) gives (50, 13), bottom-right (90, 0) gives (95, −2);
        // 3 on both axes lands bottom-left.
        EXPECT_EQ(image->position(), c.at) << c.h;
        EXPECT_EQ(image->scale(), 0.5f);
        // 300 keeps only its low byte, 44.
        EXPECT_EQ(image->opacity(), 300 & 0xFF);
        EXPECT_TRUE(image->visible());
    }

    GameEngineImageButton* b = button({{"controllerButton", 1}});
    b->hide();
    // Hiding the button hides its controller image as well.
    EXPECT_FALSE(b->gameControllerButtonImage()->visible());
    b->show();
    useController(false);
    b->gameControllerConnectionChanged();
    // On a disconnect while shown, the image is dropped and also removed from the button's
    // children.
    EXPECT_EQ(b->gameControllerButtonImage(), nullptr);
    EXPECT_EQ(b->children()->count(), 0u);
    useController(true);
    b->gameControllerConnectionChanged();
    EXPECT_NE(b->gameControllerButtonImage(), nullptr);
    b->hide();
    useController(false);
    b->gameControllerConnectionChanged();  // hidden: not told
    // The hidden button was not told, so its image outlives the disconnect.
    EXPECT_NE(b->gameControllerButtonImage(), nullptr);

    // A button without a controller key, or with no image for its key, gets none.
    EXPECT_EQ(button({})->gameControllerButtonImage(), nullptr);
    useController(true);
    // Only buttonA_iOS.png was written, so key 10 finds no image even with a controller connected.
    EXPECT_EQ(button({{"controllerButton", 10}})->gameControllerButtonImage(), nullptr);
}

TEST_F(ImageButtonTest, PathsFromDataStayInsideTheBundle) {
    std::filesystem::create_directories(bundle.file("sub"));
    writeImage("sub/alt.png", 30, 10);
    writeImage("flag.png", 5, 5);
    struct Case {
        const char* alternate;
        bool loads;
    };
    // Only the path that stays inside the bundle loads, as sub/alt.png once -hd is dropped; the
    // absolute path and each .. leading out of the bundle are refused.
    const Case cases[] = {{"sub/alt-hd.png", true}, {"/etc/alt.png", false}, {"../alt.png", false}, {"sub/../../alt.png", false}};
    for (const Case& c : cases) {
        testsupport::LogCapture capture;
        GameEngineImageButton* b = button({{"type", 1}, {"imageAlternate", c.alternate}});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->imageAlternateTexture() != nullptr, c.loads) << c.alternate;
        // Each refusal logs one line naming imageAlternate.
        EXPECT_EQ(capture.contains("initFromDict: imageAlternate"), !c.loads) << c.alternate;
    }

    testsupport::LogCapture capture;
    // Each entry is joined onto the base stem, giving flag../pic.png and flag/pic.png; neither is
    // a plain file name, so the base image stays.
    GameEngineImageButton* list = button({{"type", 10}, {"image", "flag.png"}, {"caption", "../pic,/pic"}});
    EXPECT_EQ(list->texture(), image("flag.png"));
    EXPECT_TRUE(capture.contains("setSelectedEntry: image 'flag../pic.png' is not a plain file name, ignored"));
    list->isPressed(CGPointMake(240, 160));
    EXPECT_EQ(list->texture(), image("flag.png"));
    // The entry still steps on even though its image is refused.
    EXPECT_EQ(list->selectedEntryName(), "/pic");
}

TEST_F(ImageButtonTest, GameNetworkAndMakerPageButtons) {
    // The test installs its own service, so the previous one is saved here and restored at the
    // end.
    GameEngineGameCenter* savedCenter = gameEngineGameCenter;
    auto center = Ref<GameEngineGameCenter>::adopt(new GameEngineGameCenter());
    center->init();
    gameEngineGameCenter = center.get();
    std::vector<std::string> opened;
    // The opener records each address and reports success instead of opening anything.
    platform::setURLOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    setenv("BRONDIX_MAKER_SOCIAL_APP", "social://page/1", 1);
    setenv("BRONDIX_MAKER_SOCIAL_PAGE", "https://social.example/maker", 1);
    setenv("BRONDIX_MAKER_MICROBLOG_PAGE", "https://short.example/maker", 1);

    {
        // Nobody is signed in: both screens explain that instead.
        UIAlertView::clearShown();
        // Types 2 and 3 each show one alert while nobody is signed in; only the first has a click
        // sound, which the log checks below.
        button({{"type", 2}, {"audioClick", "c.wav"}})->isPressed(CGPointMake(240, 160));
        button({{"type", 3}})->isPressed(CGPointMake(240, 160));
        ASSERT_EQ(UIAlertView::shownAlerts().size(), 2u);
        EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "Game Center Disabled");
        EXPECT_EQ(UIAlertView::shownAlerts()[1]->title(), "Game Center Disabled");
        UIAlertView::clearShown();
    }
    // Types 7, 8 and 9 are the maker-page buttons, fed by the three variables set above.
    for (int type : {7, 8, 9}) button({{"type", type}})->isPressed(CGPointMake(240, 160));
    // The application link is no web address, so the page opens; an unset web site opens nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://social.example/maker", "https://short.example/maker"}));
    // A page button shows only while it has an address to open: the unset web site's is not shown.
    EXPECT_TRUE(button({{"type", 7}})->visible());
    EXPECT_TRUE(button({{"type", 8}})->visible());
    EXPECT_FALSE(button({{"type", 9}})->visible());
    EXPECT_EQ(log, (Log{"click b c.wav"}));  // clicks without a file are silent

    unsetenv("BRONDIX_MAKER_SOCIAL_APP");
    unsetenv("BRONDIX_MAKER_SOCIAL_PAGE");
    unsetenv("BRONDIX_MAKER_MICROBLOG_PAGE");
    // The opener captures opened by reference, so it is removed before the test ends.
    platform::setURLOpener(nullptr);
    // What the service queued for the main loop runs while it is still the one in place.
    platform::MainThreadQueue::shared().runPending();
    // Restored only after the queued work has run.
    gameEngineGameCenter = savedCenter;
}

TEST_F(ImageButtonTest, SpritesTakeTheirDevicesImageAndPlace) {
    writeImage("phone.png", 10, 10);
    writeImage("pad.png", 20, 20);
    // The scale is given as the string "0.5" and still reads as 0.5; an opacity of 511 comes out
    // as 255.
    const PlistValue e = entry({{"imageIPhone", "phone.png"}, {"imageIPad", "pad.png"}, {"positionIPhone.x", 1},
                                {"positionIPhone5.x", 2}, {"positionIPad.x", 3}, {"scale", "0.5"}, {"opacity", 511},
                                {"rotation", 30}, {"zOrder", -2}});
    const struct {
        const char* profile;
        const char* image;
        float x;
    } cases[] = {{"phone", "phone.png", 1}, {"tall-phone", "phone.png", 2}, {"tablet", "pad.png", 3}};
    for (const auto& c : cases) {
        useDevice(c.profile);
        GameEngineSprite* s = GameEngineSprite::spriteFromDict(e, target);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->texture(), image(c.image)) << c.profile;
        EXPECT_EQ(s->position(), CGPointMake(c.x, 0)) << c.profile;
        // The position at creation is recorded as the initial position.
        EXPECT_EQ(s->initialPosition(), s->position());
        EXPECT_EQ(s->initialScale(), 0.5f);
        EXPECT_EQ(s->opacity(), 255);
        EXPECT_EQ(s->rotation(), 30);
        EXPECT_EQ(s->zOrder(), -2);
        EXPECT_EQ(s->initialZOrder(), -2);
        EXPECT_EQ(s->parent(), target.get());
        // Sprites built from data start hidden.
        EXPECT_FALSE(s->visible());
    }
    // A tablet without its own image uses the phone's; no image at all: no sprite.
    useDevice("tablet");
    EXPECT_EQ(GameEngineSprite::spriteFromDict(entry({{"imageIPhone", "phone.png"}}), target)->texture(), image("phone.png"));
    EXPECT_EQ(GameEngineSprite::spriteFromDict(entry({{"imageIPhone5", "phone.png"}}), target), nullptr);
    EXPECT_EQ(GameEngineSprite::spriteFromDict(entry({{"imageIPhone", "nothere.png"}}), target), nullptr);
}
