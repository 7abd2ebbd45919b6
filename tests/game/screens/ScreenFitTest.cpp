// The program's own screens on every device: every label and button shows whole inside the window
// and inside the panel drawn for it, and texts stand clear of each other. Boxes are in window points:
// a label's is its content rectangle, a button's or picture's the box of its drawn (non-transparent)
// pixels. Panels are those the generator draws into the backgrounds and into pictures. The last
// frame of each screen is kept in "test-artefacts/screens" beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/input/GameEngineGameController.h"
#include "game/match/CGOptions.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "game/match/CGGame.h"
#include "game/match/GameLayer.h"
#include "game/match/HudLayer.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/HelpLayer.h"
#include "game/screens/LoadingLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/ProgramRun.h"
#include "game/screens/SeasonLayer1.h"
#include "game/screens/SeasonLayer2.h"
#include "game/screens/ShirtLayer.h"
#include "platform/display/GLContext.h"
#include "platform/image/Image.h"
#include "support/TestSupport.h"
#include "tools/content/Content.h"

#ifdef BRONDIX_BINARY
namespace {
using programrun::ProgramRun;

struct Box {
    float left, bottom, right, top;
};

bool inside(const Box& inner, const Box& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
           inner.top <= outer.top;
}

// Overlapping or sharing an edge.
bool touch(const Box& a, const Box& b) {
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// Overlapping by more than a hairline.
bool overlap(const Box& a, const Box& b) {
    return a.left < b.right - 0.5f && b.left < a.right - 0.5f && a.bottom < b.top - 0.5f && b.bottom < a.top - 0.5f;
}

std::string text(const Box& b) {
    return "(" + std::to_string(b.left) + ", " + std::to_string(b.bottom) + ")-(" + std::to_string(b.right) + ", " +
           std::to_string(b.top) + ")";
}

// A rectangle of a node's own content (x, y from its lower-left corner) in window points.
Box worldBox(QNNode* node, float x0, float y0, float x1, float y1) {
    const CGPoint a = node->convertToWorldSpace(CGPointMake(x0, y0));
    const CGPoint b = node->convertToWorldSpace(CGPointMake(x1, y1));
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Box worldBox(QNNode* node) {
    const CGSize size = node->contentSize();
    return worldBox(node, 0, 0, size.width, size.height);
}

// The pictures the screens load, by texture: name, and the box of the drawn pixels in the picture's
// own points (y down), read through the platform's decoder from the plain file ("-hd" is twice it).
struct Picture {
    std::string name;
    double w = 0, h = 0;                                // in points: the plain file's pixels
    double inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;  // drawn pixels, y down
};

class Pictures {
public:
    const Picture* of(QNNode* node) {
        auto* sprite = dynamic_cast<QNSprite*>(node);
        if (!sprite || !sprite->texture()) return nullptr;
        auto hit = _byTexture.find(sprite->texture());
        if (hit != _byTexture.end()) return &hit->second;
        QNFileUtils* files = QNFileUtils::sharedFileUtils();
        for (const auto& entry : std::filesystem::directory_iterator(files->bundle())) {
            const std::string name = entry.path().filename().string();
            if (name.find("-hd.") != std::string::npos) continue;
            if (QNTextureCache::sharedTextureCache()->textureForKey(files->standarizePath(name)) != sprite->texture())
                continue;
            // The same file comes back on later screens under another texture: decoded once.
            if (auto known = _byName.find(name); known != _byName.end())
                return &(_byTexture[sprite->texture()] = known->second);
            Picture p;
            p.name = name;
            Ref<CGImage> image = Ref<CGImage>::adopt(platform::decodeImageFile(entry.path().string()));
            if (!image) break;
            p.w = double(image->width());
            p.h = double(image->height());
            const auto& px = image->pixels();
            p.inkX0 = p.w, p.inkY0 = p.h;
            for (size_t y = 0; y < image->height(); ++y)
                for (size_t x = 0; x < image->width(); ++x)
                    if (px[(y * image->width() + x) * 4 + 3] > 8) {
                        p.inkX0 = std::min(p.inkX0, double(x)), p.inkX1 = std::max(p.inkX1, double(x + 1));
                        p.inkY0 = std::min(p.inkY0, double(y)), p.inkY1 = std::max(p.inkY1, double(y + 1));
                    }
            _byName[name] = p;
            return &(_byTexture[sprite->texture()] = p);
        }
        return nullptr;
    }
    // A rectangle given in the picture's points (y down, as the generator draws) in window points.
    static Box box(QNNode* sprite, const Picture& p, double x, double y, double w, double h) {
        const double k = sprite->contentSize().width / p.w;  // node points per picture point
        return worldBox(sprite, float(x * k), float((p.h - y - h) * k), float((x + w) * k), float((p.h - y) * k));
    }
    // The drawn pixels of a sprite in window points.
    static Box ink(QNNode* sprite, const Picture& p) {
        return box(sprite, p, p.inkX0, p.inkY0, p.inkX1 - p.inkX0, p.inkY1 - p.inkY0);
    }

    // Textures go between screens and their addresses come back for other pictures.
    void forget() { _byTexture.clear(); }

private:
    std::map<const QNTexture2D*, Picture> _byTexture;
    std::map<std::string, Picture> _byName;
};

struct Element {
    std::string what;
    Box box;
    QNNode* picture;  // the sprite it is drawn from, if any
};

struct Panel {
    std::string what;
    Box box;
    bool title;       // nothing stands on a title
    QNNode* picture;  // the sprite it is drawn in
};

bool shown(QNNode* node) {
    auto* rgba = dynamic_cast<QNRGBAProtocol*>(node);
    return node->visible() && (!rgba || rgba->displayedOpacity() > 0);
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The first label below the node that shows the text.
QNLabelBMFont* labelSaying(QNNode* node, const std::string& text) {
    if (!node) return nullptr;
    if (auto* label = dynamic_cast<QNLabelBMFont*>(node); label && label->string() == text) return label;
    if (QNArray* children = node->children())
        for (uint32_t i = 0; i < children->count(); ++i)
            if (QNLabelBMFont* found = labelSaying(static_cast<QNNode*>(children->objectAtIndex(i)), text)) return found;
    return nullptr;
}

// The height of n lines of a label's font, in window points.
float linesHigh(QNLabelBMFont* label, int n) {
    const float line = float(label->configuration()->commonHeight()) / QNDirector::sharedDirector()->contentScaleFactor();
    const Box b = worldBox(label, 0, 0, 0, line * float(n));
    return b.top - b.bottom;
}

Box windowBox() {
    const CGSize win = QNDirector::sharedDirector()->winSize();
    return {0, 0, win.width, win.height};
}

// The other titles a configuration names: title and description.
void configureOtherTitles(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<Ref<GameEngineMoreGamesNode>> nodes;
    for (const auto& [title, description] : texts) {
        auto node = Ref<GameEngineMoreGamesNode>::adopt(new GameEngineMoreGamesNode());
        node->init();
        node->setAppID(title);
        node->setEnabled(true);
        node->setITunesPath("https://example.invalid/" + std::to_string(nodes.size()));
        node->setImageSD("MenuStart_Logo.png");
        node->setImageHD("MenuStart_Logo.png");
        node->setTextHeader(title);
        node->setTextDescription(description);
        nodes.push_back(node);
    }
    GameEngineMoreGamesManager::Instance()->setGameNodes(nodes);
}

// Each entry's title (one line) and description (two at most) lie in the column from where the
// title starts to the window's right edge, clear of each other and of the buy button.
void checkOtherTitlesFit(OtherLayer* other) {
    const Box window = windowBox();
    for (const Ref<GameEngineMoreGamesNode>& node : other->nodeMoreGames()) {
        SCOPED_TRACE(node->textHeader());
        QNLabelBMFont* title = node->title();
        QNLabelBMFont* description = node->descriptionLabel();
        ASSERT_TRUE(title && description && node->spriteGetIt());
        const Box t = worldBox(title), d = worldBox(description), buy = worldBox(node->spriteGetIt());
        EXPECT_FALSE(blank(title->string()));
        EXPECT_FALSE(blank(description->string()));
        EXPECT_LE(t.right, window.right) << "title " << text(t) << " \"" << title->string() << "\"";
        EXPECT_LE(d.right, window.right) << "description " << text(d) << " \"" << description->string() << "\"";
        EXPECT_GE(d.left, t.left - 0.5f) << text(d);
        EXPECT_LE(t.top - t.bottom, linesHigh(title, 1) + 0.5f) << text(t);
        EXPECT_LE(d.top - d.bottom, linesHigh(description, 2) + 0.5f) << text(d);
        EXPECT_FALSE(overlap(t, d)) << text(t) << " " << text(d);
        EXPECT_FALSE(overlap(d, buy)) << text(d) << " " << text(buy);
    }
}

// The list is seen in a region of its own, which spans the window above the back button and
// nothing of the button; the entries `whole` (by index) show whole in it.
void checkOtherTitlesRegion(OtherLayer* other, std::vector<size_t> whole) {
    Pictures pictures;
    const Picture* back = pictures.of(other->spriteBack());
    ASSERT_NE(back, nullptr);
    const CGRect r = other->listRegion();
    const Box region = worldBox(other, r.origin.x, r.origin.y, CGRectGetMaxX(r), CGRectGetMaxY(r));
    const Box button = Pictures::ink(other->spriteBack(), *back), window = windowBox();
    EXPECT_FALSE(overlap(region, button)) << "the back button " << text(button) << " covers the list " << text(region);
    EXPECT_LE(region.left, window.left + 0.5f);
    EXPECT_GE(region.right, window.right - 0.5f);
    EXPECT_GE(region.top, window.top - 0.5f);
    EXPECT_LE(region.bottom, button.top + 8) << "the list leaves room unused above the back button";
    for (size_t i : whole) {
        ASSERT_LT(i, other->nodeMoreGames().size());
        GameEngineMoreGamesNode* node = other->nodeMoreGames()[i].get();
        SCOPED_TRACE(node->textHeader());
        for (QNNode* part : {static_cast<QNNode*>(node->title()), static_cast<QNNode*>(node->descriptionLabel()),
                             static_cast<QNNode*>(node->spriteGetIt())})
            EXPECT_TRUE(inside(worldBox(part), region)) << text(worldBox(part)) << " outside " << text(region);
    }
}

// The strip under the list's region, left of the back corner, shows no row: 36 clicks there, 12
// across it at each of three scroll positions, open no store page.
void checkOtherTitlesStripPressesNothing(ProgramRun& program, OtherLayer* other) {
    testsupport::LogCapture log;
    const CGRect r = other->listRegion();
    const Box strip = worldBox(other, 0, 0, CGRectGetMaxX(r), r.origin.y);
    const float right = worldBox(other->backCorner()).left;
    ASSERT_GT(strip.top - strip.bottom, 4) << text(strip);
    const platform::DeviceProfile& profile = platform::currentDeviceProfile();
    const float scale = float(profile.windowWidth) / profile.points.width;
    for (int offset : {0, int(420 * other->scaleFactor()) + 30, 100000}) {
        other->setScrollOffset(offset);
        program.turns(1);
        for (int i = 0; i < 12; ++i) {
            const float x = (strip.left + (right - strip.left) * (float(i) + 0.5f) / 12) * scale;
            const float y = (profile.points.height - (strip.bottom + strip.top) / 2) * scale;
            program.press(int(x), int(y));
            program.release(int(x), int(y));
        }
    }
    EXPECT_EQ(log.count("linkTo"), 0) << "a click under the list opened a store page";
}

// Every character of the entries' texts that is no blank shows a glyph; letters of scripts the
// fonts carry show their own, others the font's replacement glyph.
void checkOtherTitlesCharacters(OtherLayer* other) {
    for (const Ref<GameEngineMoreGamesNode>& node : other->nodeMoreGames()) {
        SCOPED_TRACE(node->textHeader());
        for (QNLabelBMFont* label : {node->title(), node->descriptionLabel()}) {
            ASSERT_NE(label, nullptr);
            const _BMFontDef* replacement = label->configuration()->fontDefForCharacter(0xFFFD);
            ASSERT_NE(replacement, nullptr);
            const float s = QNDirector::sharedDirector()->contentScaleFactor();
            const std::u16string& shown = label->string16();
            for (size_t i = 0; i < shown.size(); ++i) {
                const char16_t c = shown[i];
                if (c == u' ' || c == u'\n' || (c >= 0xDC00 && c <= 0xDFFF)) continue;
                auto* glyph = dynamic_cast<QNSprite*>(label->getChildByTag(int(i)));
                ASSERT_TRUE(glyph && glyph->visible()) << "character " << i << " of \"" << label->string() << "\"";
                const bool marked = glyph->textureRect().origin.x * s == replacement->rect.origin.x &&
                                    glyph->textureRect().origin.y * s == replacement->rect.origin.y;
                const bool carried = c < 0x250 || (c >= 0x370 && c < 0x530) || (c >= 0x2010 && c < 0x2040);
                EXPECT_EQ(marked, !carried) << "character " << i << " of \"" << label->string() << "\"";
            }
        }
    }
}

// The match overlay's panel shows with the title given, and over none of the joystick and buttons
// that show.
void checkMatchPanel(HudLayer* hud, const std::string& title) {
    QNSprite* panel = hud->pauseFrame();
    ASSERT_TRUE(panel && panel->visible());
    QNLabelBMFont* label = hud->pauseTitle();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->string(), title);
    EXPECT_TRUE(shown(label));
    EXPECT_TRUE(inside(worldBox(label), worldBox(panel))) << text(worldBox(label));
    const Box p = worldBox(panel);
    for (QNSprite* control : {hud->joy(), hud->joyStick(), hud->joyButtons()}) {
        ASSERT_NE(control, nullptr);
        if (shown(control)) {
            EXPECT_FALSE(overlap(p, worldBox(control))) << "the panel " << text(p) << " covers " << text(worldBox(control));
        }
    }
}

// The answers the leave question shows lie inside the panel and clear of its title and rows.
void checkLeaveAnswers(HudLayer* hud) {
    QNNode* answers = hud->leaveAnswers();
    ASSERT_NE(answers, nullptr);
    ASSERT_TRUE(answers->children() && answers->children()->count() == 4) << "two pictures and two words";
    const Box panel = worldBox(hud->pauseFrame());
    for (uint32_t i = 0; i < answers->children()->count(); ++i) {
        auto* part = static_cast<QNNode*>(answers->children()->objectAtIndex(i));
        const Box b = worldBox(part);
        EXPECT_TRUE(inside(b, panel)) << text(b) << " outside the panel " << text(panel);
        EXPECT_FALSE(overlap(b, worldBox(hud->pauseTitle()))) << text(b);
        for (int r = 0; r < 18; ++r) EXPECT_FALSE(overlap(b, worldBox(hud->statTxt(r)))) << text(b) << " row " << r;
    }
}

HudLayer* overlayOf(QNScene* scene) {
    QNArray* children = scene ? scene->children() : nullptr;
    for (uint32_t i = 0; children && i < children->count(); ++i)
        if (auto* hud = dynamic_cast<HudLayer*>(static_cast<QNNode*>(children->objectAtIndex(i)))) return hud;
    return nullptr;
}

// Walks what the screen shows: labels and buttons are the elements; backgrounds and pictures with
// panels drawn in them give the panels.
void collect(QNNode* node, Pictures& pictures, std::vector<Element>& elements, std::vector<Panel>& panels) {
    if (!node || !shown(node)) return;
    if (auto* label = dynamic_cast<QNLabelBMFont*>(node)) {
        if (!blank(label->string())) elements.push_back({"label \"" + label->string() + "\"", worldBox(label), nullptr});
        return;
    }
    if (auto* item = dynamic_cast<QNMenuItemSprite*>(node)) {
        if (const Picture* p = pictures.of(item->normalImage()))
            elements.push_back({"button " + p->name, Pictures::ink(item->normalImage(), *p), item->normalImage()});
        else
            elements.push_back({"button", worldBox(item), nullptr});
    } else if (const Picture* p = pictures.of(node)) {
        for (const content::BackgroundPart& part : content::backgroundParts())
            if (part.background == p->name)
                panels.push_back({p->name + " " + (part.text.empty() ? "panel" : part.text),
                                  Pictures::box(node, *p, part.x, part.y, part.w, part.h),
                                  part.kind == content::BackgroundPart::Title, node});
        for (const content::PicturePanel& part : content::picturePanels())
            if (part.picture == p->name)
                panels.push_back({p->name + " panel", Pictures::box(node, *p, part.x, part.y, part.w, part.h),
                                  false, node});
    }
    if (QNArray* children = node->children())
        for (uint32_t i = 0; i < children->count(); ++i)
            collect(static_cast<QNNode*>(children->objectAtIndex(i)), pictures, elements, panels);
}

class FitRun {
public:
    ProgramRun program;

    // The running screen: every element that shows lies wholly inside the window, and an element
    // on a panel lies wholly inside it; nothing stands on a title. Extra elements (pictures the
    // screen shows as its buttons or captions) are checked by their drawn pixels.
    void check(const std::string& screen, std::vector<QNNode*> extra = {}) {
        SCOPED_TRACE(screen);
        shoot(screen);
        QNScene* scene = QNDirector::sharedDirector()->runningScene();
        ASSERT_NE(scene, nullptr);
        _pictures.forget();
        std::vector<Element> elements;
        std::vector<Panel> panels;
        collect(scene, _pictures, elements, panels);
        for (QNNode* node : extra) {
            ASSERT_NE(node, nullptr);
            const Picture* p = _pictures.of(node);
            ASSERT_NE(p, nullptr);
            elements.push_back({"picture " + p->name, Pictures::ink(node, *p), node});
        }
        const CGSize win = QNDirector::sharedDirector()->winSize();
        const Box window{0, 0, win.width, win.height};
        checkMarks(elements);
        for (const Element& e : elements) {
            // Slid away or scrolled off: not shown at all.
            if (!overlap(e.box, window)) continue;
            EXPECT_TRUE(inside(e.box, window)) << e.what << " " << text(e.box) << " leaves the window";
            for (const Panel& p : panels) {
                if (p.picture == e.picture || !overlap(e.box, p.box)) continue;
                if (p.title) ADD_FAILURE() << e.what << " " << text(e.box) << " stands on the title " << p.what;
                else EXPECT_TRUE(inside(e.box, p.box)) << e.what << " " << text(e.box) << " sticks out of " << p.what << " " << text(p.box);
            }
        }
    }
    // The marks alone, on the screen running (its panels and pictures as check reads them).
    void checkMarksOnly() {
        _pictures.forget();
        std::vector<Element> elements;
        std::vector<Panel> panels;
        collect(QNDirector::sharedDirector()->runningScene(), _pictures, elements, panels);
        checkMarks(elements);
    }
    // The marks again, kept clear of these pictures too (the flags of a strip) where they show.
    void checkMarksClearOf(const std::vector<QNNode*>& pictures) {
        _pictures.forget();
        std::vector<Element> elements;
        std::vector<Panel> panels;
        collect(QNDirector::sharedDirector()->runningScene(), _pictures, elements, panels);
        for (QNNode* node : pictures) {
            const Picture* p = node && shown(node) ? _pictures.of(node) : nullptr;
            if (p) elements.push_back({"picture " + p->name, Pictures::ink(node, *p), node});
        }
        checkMarks(elements);
    }
    // Moves to the screen and waits until its buttons have slid in.
    template <class T>
    T* open(const std::string& name, int settle = 75) {
        if (!changeScreen(name)) return nullptr;
        program.turns(1);  // the fade takes over at the next frame: the screen before may be a T too
        T* layer = program.waitFor<T>();
        program.turns(settle);
        return layer;
    }
    // The next frame goes to test-artefacts/screens/<device>-<screen>.png.
    void shoot(const std::string& screen) {
        const std::filesystem::path dir = std::filesystem::path(BRONDIX_BINARY).parent_path() / "test-artefacts" / "screens";
        std::filesystem::create_directories(dir);
        platform::mainGLContext()->captureAtNextPresent(
            (dir / (platform::currentDeviceProfile().name + "-" + screen + ".png")).string());
        program.turns(1);
    }

    // The focus mark, a keyboard's and a controller's, on each button of the screen that shows: whole
    // inside the window, drawn whole (full opacity, also beside a button drawn faint), and over no
    // text (no label, no button's or picture's drawn pixels).
    void checkMarks(const std::vector<Element>& elements) {
        ButtonNavigation* navigation = ButtonNavigation::Instance();
        ASSERT_NE(gameEngineGameController, nullptr);
        const Box window = windowBox();
        for (bool controller : {false, true}) {
            SCOPED_TRACE(controller ? "a controller's mark" : "a keyboard's mark");
            if (controller) gameEngineGameController->gameControllerDidConnect();
            const std::vector<Ref<ButtonItem>> entries = navigation->items();
            for (const Ref<ButtonItem>& entry : entries) {
                QNNode* node = entry->item();
                bool showing = node->isRunning();
                for (QNNode* n = node; n; n = n->parent()) showing = showing && shown(n);
                if (!showing || !overlap(worldBox(node), window)) continue;
                navigation->focus(node);
                program.turns(1);  // as drawn: a screen may set its buttons' opacity every frame
                QNSprite* mark = navigation->activeItemSprite();
                ASSERT_NE(mark, nullptr);
                ASSERT_EQ(mark->parent(), node);
                const Picture* p = _pictures.of(mark);
                ASSERT_NE(p, nullptr);
                const Box m = Pictures::ink(mark, *p);
                std::string what = "the mark on ";
                for (const Element& e : elements)
                    if (e.picture == node || (dynamic_cast<QNMenuItemSprite*>(node) &&
                                              e.picture == static_cast<QNMenuItemSprite*>(node)->normalImage()))
                        what += e.what;
                if (what == "the mark on ") what += text(worldBox(node));
                EXPECT_TRUE(inside(m, window)) << what << " " << text(m) << " leaves the window";
                EXPECT_EQ(mark->displayedOpacity(), 255) << what << " is drawn faint";
                for (const Element& e : elements) {
                    if (!overlap(e.box, window)) continue;
                    EXPECT_FALSE(overlap(m, e.box)) << what << " " << text(m) << " covers " << e.what << " " << text(e.box);
                }
            }
            if (controller) gameEngineGameController->gameControllerDidDisconnect({});
        }
        if (!navigation->items().empty()) navigation->focus(navigation->items().front()->item());
    }

private:
    Pictures _pictures;
};

// Keys of a finished season where the player's team (14) ends at the given place.
void finishedSeason(int standing) {
    MenuLayer::saveFast(1, 14);
    MenuLayer::saveFast(2, 43);
    for (int team = 0, k = 0; team < 22; ++team)
        if (team != 14) MenuLayer::saveFast(100 + team, 200 - 5 * k++);
    MenuLayer::saveFast(100 + 14, 202 - 5 * (standing - 1));
    MenuLayer::saveOnly();
}

// Every screen in turn: intro, main menu (with sound off, and its ranking panel full), team
// choices, options from every origin (and the reset's confirmation), shirts, the season table
// running and at each kind of season end, help in both running modes, other titles (none, then
// a configuration's with texts too long), loading, and the match paused and at full time.
void screenFitScenario() {
    FitRun run;
    ProgramRun& program = run.program;
    ASSERT_TRUE(program.launched);
    run.shoot("intro");
    MenuLayer* menu = program.waitFor<MenuLayer>();
    ASSERT_NE(menu, nullptr);
    program.turns(120);  // the buttons have slid in
    program.type(SDLK_c);  // a key no screen uses: the focus is marked from now on
    menu->rowLabel(1, 0)->setString("Wins: 9999");
    for (int row = 1; row <= 5; ++row) {
        menu->rowLabel(0, row)->setString(std::to_string(9995 + row) + ".");
        menu->rowLabel(1, row)->setString("Player");
        menu->rowLabel(2, row)->setString("999");
    }
    program.tap(ProgramRun::buttonWithTag(1));  // sound off: the strike-through shows
    ASSERT_TRUE(menu->soundLabel()->visible());
    run.check("menu");
    QNNode* ranking = ProgramRun::buttonWithTag(7);
    ASSERT_NE(ranking, nullptr);
    for (int row = 0; row <= 5; ++row)
        for (int column = 0; column < 3; ++column) {
            QNLabelBMFont* l = menu->rowLabel(column, row);
            EXPECT_TRUE(inside(worldBox(l), worldBox(ranking))) << "row " << row << " column " << column;
            if (row < 5) {
                EXPECT_FALSE(touch(worldBox(l), worldBox(menu->rowLabel(column, row + 1)))) << "row " << row;
            }
        }

    // The flags of a strip as pictures the marks keep clear of.
    auto flags = [](std::vector<FlagScroller*> strips) {
        std::vector<QNNode*> nodes;
        for (FlagScroller* strip : strips)
            for (int j = 0; j < strip->cnt; ++j) nodes.push_back(strip->flag[j]);
        return nodes;
    };
    SeasonLayer1* seasonTeam = run.open<SeasonLayer1>("SeasonLayer1");
    ASSERT_NE(seasonTeam, nullptr);
    run.check("season-team");
    run.checkMarksClearOf(flags({&seasonTeam->strip()}));
    for (int street : {0, 1}) {
        quickMode = !street;
        streetMode = street;
        const std::string kind = street ? "street" : "quick";
        FastLayer1* teams = run.open<FastLayer1>("FastLayer1");
        ASSERT_NE(teams, nullptr);
        run.check(kind + "-teams");
        run.checkMarksClearOf(flags({&teams->strip(0), &teams->strip(1)}));
        optionsOrigin = street ? 4 : 3;
        ASSERT_NE(run.open<OptionsLayer>("OptionsLayer"), nullptr);
        run.check(kind + "-options");
        team1 = 17;
        team2 = 17;  // a clash: team 2 opens in away shirts
        ASSERT_NE(run.open<ShirtLayer>("ShirtLayer"), nullptr);
        run.check(kind + "-shirts");
    }
    quickMode = streetMode = 0;

    optionsOrigin = 1;
    ASSERT_NE(run.open<OptionsLayer>("OptionsLayer"), nullptr);
    run.check("season-options");
    optionsOrigin = 2;
    OptionsLayer* options = run.open<OptionsLayer>("OptionsLayer");
    ASSERT_NE(options, nullptr);
    run.check("season-options-reset");
    program.tap(options->buttonWithTag(11));
    program.turns(300);  // the Reset button has left, the confirmation slid in
    run.check("season-options-reset-sure");

    // The season table in round 30 with three-digit points on top and Netherlands, the widest name.
    MenuLayer::saveFast(1, 14);
    MenuLayer::saveFast(2, 30);
    for (int team = 0; team < 22; ++team) MenuLayer::saveFast(100 + team, 126 - 5 * team);
    MenuLayer::saveOnly();
    SeasonLayer2* table = run.open<SeasonLayer2>("SeasonLayer2");
    ASSERT_NE(table, nullptr);
    run.check("season-table");
    for (int r = 0; r < 22; ++r) {
        SCOPED_TRACE(table->rowLabel(r)->string());
        const Box name = worldBox(table->rowLabel(r)), points = worldBox(table->rowPoints(r));
        EXPECT_FALSE(touch(name, points)) << text(name) << " " << text(points);
        if (r < 21) {
            EXPECT_FALSE(touch(name, worldBox(table->rowLabel(r + 1)))) << text(name);
            EXPECT_FALSE(touch(points, worldBox(table->rowPoints(r + 1)))) << text(points);
        }
    }
    // By keys the table scrolls as far as a drag does, five rows: its last row shows whole, on its
    // panel, with the mark still on the table.
    ButtonNavigation::Instance()->focus(table->tableFocus());
    for (int i = 0; i < 5; ++i) program.type(SDLK_DOWN);
    EXPECT_EQ(ButtonNavigation::Instance()->focused(), table->tableFocus());
    run.check("season-table-end");
    EXPECT_GE(table->rowLabel(21)->displayedOpacity(), 200);
    EXPECT_TRUE(inside(worldBox(table->rowLabel(21)), windowBox())) << text(worldBox(table->rowLabel(21)));
    // The round and opponent lines, and the skill captions.
    for (int i : {23, 25, 26})
        EXPECT_FALSE(touch(worldBox(table->rowLabel(i)), worldBox(table->rowLabel(i + 1)))) << table->rowLabel(i)->string();
    // The season's end at each trophy; the place below the third is written on the small one.
    for (int standing : {1, 2, 3, 22}) {
        finishedSeason(standing);
        ASSERT_NE(run.open<SeasonLayer2>("SeasonLayer2"), nullptr);
        run.check("season-end-" + std::to_string(standing));
    }

    MenuLayer::save(33, 0);
    HelpLayer* help = run.open<HelpLayer>("HelpLayer");
    ASSERT_NE(help, nullptr);
    run.check("help-manual");
    program.tap(help->buttonWithTag(2));
    run.check("help-auto");

    OtherLayer* other = run.open<OtherLayer>("OtherLayer");
    ASSERT_NE(other, nullptr);
    // The list scrolls past the window's edges; its back button and header show whole.
    run.check("other-titles", {other->spriteBack(), other->spriteHeader()});
    // A new player's list is empty, and the screen says so.
    QNLabelBMFont* empty = labelSaying(other, "No other games to show right now");
    EXPECT_NE(empty, nullptr) << "the empty list says nothing";
    if (empty) {
        EXPECT_TRUE(shown(empty));
        EXPECT_TRUE(inside(worldBox(empty), windowBox())) << text(worldBox(empty));
    }

    // A configuration's titles: texts far longer than two lines hold (one a single word, one with
    // characters of two bytes), a title wider than the column, a description of 45 characters. The
    // list is scrolled to its end, where the last two rows show whole.
    // Titles in scripts the fonts carry (Cyrillic, Greek) and one they lack (Japanese) show.
    // The list is seen above the back button, at the top, scrolled and at its end.
    std::string longer, kilobyte;
    for (int i = 0; i < 30; ++i) longer += "Jeu de balle à Noël, ";
    while (kilobyte.size() < 1024) kilobyte += "Score in the final and be the champion of the world. ";
    configureOtherTitles({{"Supercalifragilisticexpialidociousfootballers", std::string(300, 'W')},
                          {"Футбольный чемпионат", "Забей гол в финале и стань чемпионом мира по футболу"},
                          {"Brondix Ice Hockey", "Skate, pass and score on frozen lakes at dusk"},
                          {"Ποδόσφαιρο", "Σκόραρε στον τελικό και γίνε πρωταθλητής"},
                          {"Brondix Tennis Grand Slam Championship Édition", longer},
                          {"サッカー選手権", "決勝でゴールを決めて世界チャンピオンになろう"},
                          {kilobyte, kilobyte}});
    other = run.open<OtherLayer>("OtherLayer");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->nodeMoreGames().size(), 7u);
    empty = labelSaying(other, "No other games to show right now");
    EXPECT_TRUE(!empty || !shown(empty));
    run.shoot("other-titles-configured-top");
    checkOtherTitlesRegion(other, {0});
    checkOtherTitlesCharacters(other);
    // A Cyrillic title is drawn about as wide as Latin letters are.
    QNLabelBMFont* cyrillic = other->nodeMoreGames()[1]->title();
    QNLabelBMFont* latin = other->nodeMoreGames()[2]->title();
    const float perLetter = latin->contentSize().width * latin->scale() / 18;
    EXPECT_GT(cyrillic->contentSize().width * cyrillic->scale(), 0.5f * perLetter * 20) << cyrillic->string();
    EXPECT_LT(cyrillic->contentSize().width * cyrillic->scale(), 2.0f * perLetter * 20) << cyrillic->string();
    other->setScrollOffset(int(420 * other->scaleFactor()) + 30);  // the fourth row at the top, one under the button
    program.turns(1);
    run.shoot("other-titles-configured-scrolled");
    checkOtherTitlesRegion(other, {});
    other->setScrollOffset(100000);
    program.turns(1);
    run.check("other-titles-configured", {other->spriteBack(), other->spriteHeader()});
    checkOtherTitlesFit(other);
    checkOtherTitlesRegion(other, {5, 6});
    checkOtherTitlesStripPressesNothing(program, other);
    configureOtherTitles({});

    // The loading screen leads into the match by itself (played by hand: joystick and buttons show).
    autoRun = 0;
    for (int street : {0, 1}) {
        streetMode = street;
        ASSERT_NE(run.open<LoadingLayer>("LoadingLayer", 0), nullptr);
        run.shoot(street ? "street-loading" : "loading");  // a picture and no text of the screen's
        ASSERT_NE(program.waitFor<GameLayer>(), nullptr);
    }

    // The street match paused, then at full time.
    HudLayer* hud = overlayOf(QNDirector::sharedDirector()->runningScene());
    ASSERT_NE(hud, nullptr);
    CGGame* game = hud->game();
    ASSERT_NE(game, nullptr);
    program.turns(60);  // the pause button has slid in
    program.tap(hud->item(1));
    ASSERT_EQ(game->pause, 1);
    run.shoot("match-paused");
    checkMatchPanel(hud, "PAUSE");
    run.checkMarksOnly();
    // Leaving by key asks first, its answers drawn under the question.
    ButtonNavigation::Instance()->focus(hud->item(2));
    program.type(SDLK_RETURN);
    run.shoot("match-leave-question");
    checkMatchPanel(hud, "LEAVE MATCH?");
    checkLeaveAnswers(hud);
    program.type(SDLK_DOWN);
    program.tap(hud->item(3));
    ASSERT_EQ(game->pause, 0);
    game->period = 2;
    game->end = 199;  // the whistle has gone; the statistics come at 200
    program.turns(2);
    run.shoot("match-full-time");
    checkMatchPanel(hud, "FULL TIME");
    run.checkMarksOnly();
}

const programrun::Scenario kScreenFit("screen-fit", screenFitScenario);

}  // namespace

// The devices' runs are processes of their own and go side by side.
TEST(ScreenFit, EveryScreenOnEveryDevice) {
    programrun::runOnEveryDevice("screen-fit");
}
#endif
