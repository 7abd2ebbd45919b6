// Checks the generated resource folder: everything the game names is there at both scales, every
// file decodes, fonts and sheet lists are consistent with their images, and the match sheet's
// pieces are drawn where the match cuts them.
#include "tools/content/Content.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "framework/audio/WBSoundDecoder.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/image/Image.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The build's resource folder; BRONDIX_RESOURCES points elsewhere when set.
std::string resourceDir() {
    // An empty BRONDIX_RESOURCES counts as unset and falls back to the build default.
    const char* dir = std::getenv("BRONDIX_RESOURCES");
    return dir && *dir ? dir : BRONDIX_RESOURCES_DEFAULT;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size check comes first, so a tail longer than s returns false instead of underflowing
    // the offset.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An image decoded by the platform's decoder (premultiplied RGBA, top row first).
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // The size_t cast keeps y * w from overflowing int on large images. Callers keep x and y
    // inside w and h.
    const uint8_t* at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

// On failure, img is left untouched.
bool decodeImage(const std::string& path, Image& img) {
    CGImage* decoded = platform::decodeImageFile(path);
    if (!decoded) return false;
    img.w = (int)decoded->width();
    img.h = (int)decoded->height();
    // The pixels are copied out before release drops the decoded image.
    img.rgba = decoded->pixels();
    decoded->release();
    return true;
}

// The ".fnt" reader's rule: cut at "=", piece k+1 starts with the k-th value.
std::vector<long> fntValues(const std::string& line) {
    std::vector<long> v;
    size_t pos = line.find('=');
    while (pos != std::string::npos) {
        // strtol stops at the first non-digit. "char id=65 x=3 y=4" gives 65, 3, 4.
        v.push_back(std::strtol(line.c_str() + pos + 1, nullptr, 10));
        pos = line.find('=', pos + 1);
    }
    return v;
}

struct Fnt {
    int lineHeight = 0;
    std::string page;
    std::map<int, std::vector<long>> glyphs;  // id -> x, y, w, h, xoff, yoff, adv
    std::map<std::pair<int, int>, long> kerning;
};

Fnt readFnt(const std::string& path) {
    Fnt f;
    std::istringstream in(testsupport::readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("info face", 0) == 0) continue;
        // The first "=" value on a common line is taken as the line height.
        if (line.rfind("common lineHeight", 0) == 0) f.lineHeight = (int)fntValues(line).at(0);
        else if (line.rfind("page id", 0) == 0) {
            // The page file name is the text between the first two quotes.
            size_t a = line.find('"'), b = line.find('"', a + 1);
            f.page = line.substr(a + 1, b - a - 1);
        } else if (line.rfind("chars c", 0) == 0) continue;
        else if (line.rfind("char", 0) == 0) {
            std::vector<long> v = fntValues(line);
            // The id is value 0, and the next seven become the glyph, so a char line needs at
            // least eight "=" values.
            f.glyphs[(int)v.at(0)] = std::vector<long>(v.begin() + 1, v.begin() + 8);
        } else if (line.rfind("kerning first", 0) == 0) {
            std::vector<long> v = fntValues(line);
            // The values are first, second and amount, keyed by the pair.
            f.kerning[{(int)v.at(0), (int)v.at(1)}] = v.at(2);
        }
    }
    return f;
}

std::vector<std::string> filesWith(const std::string& ext) {
    std::vector<std::string> out;
    // Only the top level is listed. Sorting gives a stable order in failure messages.
    for (const auto& e : fs::directory_iterator(resourceDir()))
        if (e.is_regular_file() && endsWith(e.path().filename().string(), ext)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Files that exist at one scale only: the launch images are made per device.
bool singleScale(const std::string& name) {
    // Launch images are matched by the "Default" prefix, the other files by extension or exact
    // name.
    return name.rfind("Default", 0) == 0 || endsWith(name, ".ttf") || endsWith(name, ".wav") ||
           endsWith(name, ".mp3") || endsWith(name, ".menudata") || name == "moreGames.plist" ||
           name == "gameNetwork.plist" || name == "Info.plist";
}

class Content : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the generated folder, the fixture skips rather than fails.
        if (resourceDir().empty() || !fs::is_directory(resourceDir()))
            GTEST_SKIP() << "BRONDIX_RESOURCES does not name the generated folder";
    }
    std::string path(const std::string& name) const { return resourceDir() + "/" + name; }
};

TEST_F(Content, EveryNamedResourceIsThereAtBothScales) {
    std::vector<std::string> missing;
    for (const std::string& name : content::requiredResources()) {
        // A missing plain file and a missing hd file are recorded separately, so both can appear.
        if (!fs::exists(path(name))) missing.push_back(name);
        std::string hd = content::withSuffix(name, "-hd");
        // withSuffix builds the hd name, which is required only for names that singleScale
        // rejects.
        if (!singleScale(name) && !fs::exists(path(hd))) missing.push_back(hd);
    }
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
}

TEST_F(Content, PngImagesDecodeAndHdVariantsAreTwiceTheSize) {
    for (const std::string& name : filesWith(".png")) {
        Image img;
        ASSERT_TRUE(decodeImage(path(name), img)) << name;
        EXPECT_GT(img.w, 0) << name;
        std::string hd = content::withSuffix(name, "-hd");
        Image big;
        // Only plain names are compared. An hd file that is absent or fails to decode is skipped
        // here.
        if (name.find("-hd") == std::string::npos && decodeImage(path(hd), big)) {
            EXPECT_EQ(big.w, img.w * 2) << hd;
            EXPECT_EQ(big.h, img.h * 2) << hd;
        }
    }
    // The statistics digits keep the sizes the director expects.
    Image digits, digitsHd;
    ASSERT_TRUE(decodeImage(path("qn_fps_images.png"), digits));
    ASSERT_TRUE(decodeImage(path("qn_fps_images-hd.png"), digitsHd));
    // The digit strip is fixed at 256 x 32, and exactly double at hd.
    EXPECT_EQ(digits.w, 256);
    EXPECT_EQ(digits.h, 32);
    EXPECT_EQ(digitsHd.w, 512);
    EXPECT_EQ(digitsHd.h, 64);
    // Ropes repeat the default sheet's texture, which GL ES 2 does for power-of-two sizes only.
    for (const char* name : {"gameEngineSpriteSheetDefault.png", "gameEngineSpriteSheetDefault-hd.png"}) {
        Image sheet;
        ASSERT_TRUE(decodeImage(path(name), sheet)) << name;
        // x & (x - 1) is 0 only for powers of two (and zero): 256 & 255 == 0, but 384 & 383 ==
        // 256.
        EXPECT_EQ(sheet.w & (sheet.w - 1), 0) << name;
        EXPECT_EQ(sheet.h & (sheet.h - 1), 0) << name;
    }
}

TEST_F(Content, JpegPicturesDecodeAndHdVariantsAreTwiceTheSize) {
    for (const std::string& name : filesWith(".jpg")) {
        Image img, big;
        ASSERT_TRUE(decodeImage(path(name), img)) << name;
        // Unlike the PNG loop, an hd JPEG that exists but does not decode fails the test.
        if (name.find("-hd") == std::string::npos && fs::exists(path(content::withSuffix(name, "-hd")))) {
            ASSERT_TRUE(decodeImage(path(content::withSuffix(name, "-hd")), big));
            EXPECT_EQ(big.w, img.w * 2) << name;
            EXPECT_EQ(big.h, img.h * 2) << name;
        }
    }
    // The reduced pitch halves are half the pixels of the plain ones.
    Image reduced;
    // The reduced pitch picture has a fixed size of 420 x 320.
    ASSERT_TRUE(decodeImage(path("Field2R-sd.jpg"), reduced));
    EXPECT_EQ(reduced.w, 420);
    EXPECT_EQ(reduced.h, 320);
}

TEST_F(Content, BitmapFontsMatchTheirPagesAndDoubleExactly) {
    for (const char* font : {"Impact.fnt", "Tahoma.fnt", "arial10w.fnt", "americanPurposeBig.fnt", "americanPurposeSmall.fnt",
                             "americanPurposeBigExtended.fnt", "americanPurposeSmallExtended.fnt"}) {
        Fnt plain = readFnt(path(font)), hd = readFnt(path(content::withSuffix(font, "-hd")));
        EXPECT_GT(plain.lineHeight, 0) << font;
        // At hd, the line height and every glyph value are exactly double, with no rounding
        // allowed.
        EXPECT_EQ(hd.lineHeight, plain.lineHeight * 2) << font;
        EXPECT_EQ(hd.page, content::withSuffix(plain.page, "-hd")) << font;
        for (int id = 32; id <= 255; ++id) {
            // Ids 127 to 159 (DEL and the C1 controls) are not required.
            if (id > 126 && id < 160) continue;
            EXPECT_TRUE(plain.glyphs.count(id)) << font << " lacks " << id;
        }
        // The replacement glyph, drawn for characters a font lacks; the other titles' extended fonts
        // carry Latin Extended-A, Greek and Cyrillic letters for texts from outside.
        std::vector<int> drawn = {0xFFFD};
        if (std::string(font).find("Extended") != std::string::npos)
            for (auto [first, last] : {std::pair{0x100, 0x17F}, {0x391, 0x3A1}, {0x3A3, 0x3CE}, {0x400, 0x45F}})
                for (int id = first; id <= last; ++id) drawn.push_back(id);
        for (int id : drawn) {
            ASSERT_TRUE(plain.glyphs.count(id)) << font << " lacks " << id;
            // Indexes 2 and 3 are width and height, so a zero in either means the glyph draws
            // nothing.
            EXPECT_GT(plain.glyphs.at(id)[2] * plain.glyphs.at(id)[3], 0) << font << " draws nothing for " << id;
        }
        // The counts must match before the per-id lookups below, where at() throws on a missing hd
        // glyph.
        ASSERT_EQ(plain.glyphs.size(), hd.glyphs.size()) << font;
        for (const auto& [id, v] : plain.glyphs) {
            const std::vector<long>& d = hd.glyphs.at(id);
            // Offsets and advances are doubled too, not just the rectangle.
            for (size_t k = 0; k < v.size(); ++k) ASSERT_EQ(d[k], v[k] * 2) << font << " glyph " << id << " value " << k;
        }
        // at() throws if the hd font lacks a kerning pair that the plain one has.
        for (const auto& [pair, amount] : plain.kerning) EXPECT_EQ(hd.kerning.at(pair), amount * 2) << font;
        for (const Fnt* f : {&plain, &hd}) {
            Image page;
            ASSERT_TRUE(decodeImage(path(f->page), page)) << f->page;
            for (const auto& [id, v] : f->glyphs) {
                // The glyph rectangle is bounded by the page before the pixel loop indexes it.
                ASSERT_LE(v[0] + v[2], page.w) << f->page << " glyph " << id;
                ASSERT_LE(v[1] + v[3], page.h) << f->page << " glyph " << id;
                // Glyph pixels are white (premultiplied, every channel equals alpha): colour comes from the label.
                for (long y = v[1]; y < v[1] + v[3]; ++y)
                    for (long x = v[0]; x < v[0] + v[2]; ++x) {
                        const uint8_t* p = page.at((int)x, (int)y);
                        if (p[3] > 0) {
                            // A premultiplied white pixel has every colour channel equal to its
                            // alpha, at any opacity.
                            ASSERT_TRUE(p[0] == p[3] && p[1] == p[3] && p[2] == p[3]) << f->page << " glyph " << id;
                        }
                    }
            }
            // "W" has ink.
            const std::vector<long>& w = f->glyphs.at('W');
            // 'W' converts to its character code, the map key.
            EXPECT_GT(w[2] * w[3], 0);
        }
    }
}

// A menu background is drawn centred, one of its points to one layout point (the window's points
// on a phone; the 512 x 384 layout, doubled, on a tablet). Its titles and panels lie inside what
// every device shows, clear of the Back and Next buttons in the lower corners (centred 130 points
// below the screen's middle against the side edges) and of each other.
TEST_F(Content, BackgroundPartsLieInsideEveryScreen) {
    // The comparisons are strict, so rectangles that only share an edge do not overlap: x 0 with
    // width 10 against x 10 fails 10 < 10.
    struct Rect {
        double x, y, w, h;
        bool overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
    };
    Image button;
    ASSERT_TRUE(decodeImage(path("MenuButton_Back.png"), button));
    std::map<std::string, Image> pictures;
    for (const content::BackgroundPart& part : content::backgroundParts())
        if (!pictures.count(part.background)) {
            ASSERT_TRUE(decodeImage(path(part.background), pictures[part.background])) << part.background;
        }
    const double margin = 2;
    for (const platform::DeviceProfile& profile : platform::allDeviceProfiles()) {
        const bool tablet = profile.idiom == platform::DeviceIdiom::Tablet;
        // Tablets use the fixed 512 x 384 layout, phones their window size in points.
        const int W = tablet ? 512 : int(profile.points.width), H = tablet ? 384 : int(profile.points.height);
        const auto& parts = content::backgroundParts();
        for (size_t i = 0; i < parts.size(); ++i) {
            const content::BackgroundPart& part = parts[i];
            SCOPED_TRACE(profile.name + " " + part.background + " part " + std::to_string(i));
            const Image& picture = pictures[part.background];
            // The shown area is the W x H window centred in the picture. For a picture 600 wide
            // and W 480, it starts at x 60.
            const Rect shown{(picture.w - W) / 2.0, (picture.h - H) / 2.0, double(W), double(H)};
            const Rect r{part.x, part.y, part.w, part.h};
            EXPECT_GE(r.x, shown.x + margin);
            EXPECT_LE(r.x + r.w, shown.x + shown.w - margin);
            EXPECT_GE(r.y, shown.y + margin);
            EXPECT_LE(r.y + r.h, shown.y + shown.h - margin);
            // H - (H / 2 - 130) puts the button's centre 130 points below the screen middle, and
            // half the button height moves to its top. With H 320: 320 - 30 = 290, then minus half
            // the height. H / 2 is integer division.
            const double buttonTop = shown.y + H - (H / 2 - 130) - button.h / 2.0;
            // The left button sits against the shown left edge, the right one ends at the right
            // edge.
            for (double x : {shown.x, shown.x + W - button.w})
                EXPECT_FALSE(r.overlaps(Rect{x, buttonTop, double(button.w), double(button.h)})) << "corner at " << x;
            // Starting at i + 1 compares each pair once; only parts on the same background can
            // collide.
            for (size_t j = i + 1; j < parts.size(); ++j) {
                if (parts[j].background != part.background) continue;
                EXPECT_FALSE(r.overlaps(Rect{parts[j].x, parts[j].y, parts[j].w, parts[j].h})) << "part " << j;
            }
        }
    }
}

// The panels the screens put texts on inside pictures are where the pictures draw them: inside the
// picture and covered at their corners and centre.
TEST_F(Content, PicturePanelsAreDrawnWhereListed) {
    for (const content::PicturePanel& panel : content::picturePanels()) {
        SCOPED_TRACE(panel.picture);
        Image picture;
        ASSERT_TRUE(decodeImage(path(panel.picture), picture));
        EXPECT_GE(panel.x, 0);
        EXPECT_GE(panel.y, 0);
        EXPECT_LE(panel.x + panel.w, picture.w);
        EXPECT_LE(panel.y + panel.h, picture.h);
        const double inset = 6;
        for (double fx : {0.0, 0.5, 1.0})
            for (double fy : {0.0, 0.5, 1.0}) {
                // A 3 x 3 grid of points is sampled, 6 points in from each edge. For a panel at x
                // 10 and width 112, that gives x 16, 66 and 116.
                const int x = int(panel.x + inset + fx * (panel.w - 2 * inset));
                const int y = int(panel.y + inset + fy * (panel.h - 2 * inset));
                // Alpha above 100 counts as drawn.
                EXPECT_GT(picture.at(x, y)[3], 100) << "at " << x << ", " << y;
            }
    }
}

TEST_F(Content, DefaultSheetListsTheFramesTheFrameworkNames) {
    for (const char* list : {"gameEngineSpriteSheetDefault.plist", "gameEngineSpriteSheetDefault-hd.plist"}) {
        // readPlistFile gives an empty optional when the file cannot be read.
        std::optional<platform::PlistValue> root = platform::readPlistFile(path(list));
        ASSERT_TRUE(root && root->isDict()) << list;
        const platform::PlistValue& meta = (*root)["metadata"];
        EXPECT_EQ(meta["format"].intValue(), 2);
        Image sheet;
        ASSERT_TRUE(decodeImage(path(meta["textureFileName"].stringValue()), sheet)) << list;
        for (const std::string& name : content::requiredDefaultFrames()) {
            const platform::PlistValue& frame = (*root)["frames"][name];
            ASSERT_TRUE(frame.isDict()) << list << " lacks " << name;
            double x, y, w, h;
            // A frame is written as "{{x,y},{w,h}}", and all four numbers must parse.
            ASSERT_EQ(std::sscanf(frame["frame"].stringValue().c_str(), "{{%lf,%lf},{%lf,%lf}}", &x, &y, &w, &h), 4);
            EXPECT_LE(x + w, sheet.w) << name;
            EXPECT_LE(y + h, sheet.h) << name;
        }
    }
}

TEST_F(Content, MenuDataHoldsTheOtherTitlesLayer) {
    std::optional<platform::PlistValue> root = platform::readPlistFile(path("menu.menudata"));
    ASSERT_TRUE(root && root->isDict());
    // The scenes are the children of the root's children.
    const platform::PlistValue& scenes = (*root)["children"]["children"];
    ASSERT_TRUE(scenes.isArray());
    bool found = false;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const platform::PlistValue& layers = scenes[i]["children"];
        // Once found is true, the || short-circuits and later names are not read.
        for (size_t j = 0; j < layers.size(); ++j) found = found || layers[j]["Name"].stringValue() == "LrMoreGames";
    }
    EXPECT_TRUE(found);
    std::optional<platform::PlistValue> games = platform::readPlistFile(path("moreGames.plist"));
    ASSERT_TRUE(games);
    EXPECT_TRUE((*games)["Nodes"].isArray());
    // The framework opens the list under the name it ships with.
    auto* manager = new GameEngineMoreGamesManager();
    manager->init();
    // The manager's node count must equal the Nodes array in the shipped file.
    EXPECT_EQ(manager->gameNodes().size(), (*games)["Nodes"].size());
    manager->release();
}

// Every effect goes through the sound engine's own reader: 16-bit mono PCM, loud enough to hear,
// each sample as libsndfile (which wrote them) reads it back.
TEST_F(Content, SoundsReadAsSixteenBitMonoAndTheTuneDecodes) {
    std::vector<std::string> sounds = filesWith(".wav");
    // At least 15 effects must exist before the tune is added.
    EXPECT_GE(sounds.size(), 15u);
    sounds.push_back("soundtrack.mp3");
    for (const std::string& name : sounds) {
        WBDecodedSound sound;
        ASSERT_TRUE(WBGetOpenALAudioData(path(name), sound)) << name;
        EXPECT_EQ(sound.format, AL_FORMAT_MONO16) << name;
        // 1000 bytes is 500 samples, so an empty or stub file fails here.
        ASSERT_GE(sound.data.size(), 1000u) << name;
        int peak = 0;
        for (size_t k = 0; k + 1 < sound.data.size(); k += 2) {
            // Byte pairs are combined low byte first into signed samples; the peak must pass 8000
            // out of 32767.
            int16_t v = (int16_t)(sound.data[k] | sound.data[k + 1] << 8);
            peak = std::max(peak, std::abs((int)v));
        }
        EXPECT_GT(peak, 8000) << name;
        // The MP3 tune is checked only through the engine's reader, without libsndfile.
        if (name.ends_with(".wav")) {
            SF_INFO info{};
            SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
            ASSERT_NE(f, nullptr) << name;
            // The buffer holds one short per frame, matching mono. It is then cut to the frames
            // actually read.
            std::vector<int16_t> written(size_t(info.frames));
            written.resize(size_t(sf_readf_short(f, written.data(), info.frames)));
            sf_close(f);
            // Each 16-bit sample is two bytes of the engine's data.
            ASSERT_EQ(sound.data.size(), written.size() * 2) << name;
            EXPECT_EQ(std::memcmp(sound.data.data(), written.data(), sound.data.size()), 0) << name;
        }
    }
}

// Visible pixels inside a sheet rectangle given in points.
struct Coverage {
    int opaque = 0, total = 0;
    bool neutral = true;  // every opaque pixel is white or grey
};

// x, y, w and h are in points and multiplied by scale, so the scaled rectangle must lie inside the
// image.
Coverage cover(const Image& img, int scale, int x, int y, int w, int h) {
    Coverage c;
    for (int yy = y * scale; yy < (y + h) * scale; ++yy)
        for (int xx = x * scale; xx < (x + w) * scale; ++xx) {
            const uint8_t* p = img.at(xx, yy);
            ++c.total;
            // Alpha above 40 counts as opaque; channels within 2 of each other count as neutral.
            if (p[3] > 40) {
                ++c.opaque;
                if (std::abs(p[0] - p[1]) > 2 || std::abs(p[1] - p[2]) > 2) c.neutral = false;
            }
        }
    return c;
}

TEST_F(Content, MatchSheetPiecesSitWhereTheMatchCutsThem) {
    struct Cut {
        const char* what;
        int x, y, w, h;
        double minCoverage;  // share of the rectangle that must be opaque
    };
    // Rectangles are in points of the plain sheet, with minCoverage as a share of their area.
    const Cut cuts[] = {
        {"head", 0, 0, 12, 12, 0.4},          {"chest and hip", 0, 13, 8, 11, 0.7},
        {"limb", 0, 25, 7, 11, 0.7},          {"shadow", 0, 80, 50, 15, 0.2},
        {"ball", 7, 113, 10, 10, 0.5},        {"ball spot", 20, 115, 2, 2, 0.5},
        {"direction marker", 43, 112, 11, 11, 0.2}, {"corner flag 0", 130, 0, 16, 30, 0.05},
        {"corner flag 3", 160, 30, 16, 30, 0.05},   {"goal back", 200, 0, 70, 116, 0.05},
        {"street goal back", 340, 0, 80, 116, 0.05}, {"front post", 300, 10, 14, 40, 0.04},
        {"board 0", 139, 124, 120, 16, 0.9},  {"board 3", 499, 124, 120, 16, 0.9},
        {"centre board", 148, 144, 101, 16, 0.9}, {"fence", 0, 226, 680, 48, 0.1},
    };
    for (int scale : {1, 2}) {
        Image sheet;
        ASSERT_TRUE(decodeImage(path(scale == 1 ? "Rolm_.png" : "Rolm_-hd.png"), sheet));
        for (const Cut& c : cuts) {
            Coverage cv = cover(sheet, scale, c.x, c.y, c.w, c.h);
            // For the head at scale 2, the total is 24 x 24 = 576, so at least 230.4 means 231
            // opaque pixels.
            EXPECT_GE(cv.opaque, c.minCoverage * cv.total) << c.what << " at scale " << scale;
        }
        // Shirt pieces are neutral so that team colours tint them.
        EXPECT_TRUE(cover(sheet, scale, 0, 13, 8, 11).neutral);
        EXPECT_TRUE(cover(sheet, scale, 0, 25, 7, 11).neutral);
        // Every head picture and every frame of the control marker has ink.
        for (int i = 1; i <= 40; ++i)
            EXPECT_GE(cover(sheet, scale, (int)(500 - 12.5 * i), 188, 12, 12).opaque, 40 * scale * scale) << "head " << i;
        for (int k = 0; k < 9; ++k)
            EXPECT_GE(cover(sheet, scale, 14 * k, 150, 14, 12).opaque, 10 * scale * scale) << "marker " << k;
    }
    Image hud;
    ASSERT_TRUE(decodeImage(path("Hud.png"), hud));
    const Cut hudCuts[] = {
        {"joystick", 0, 0, 100, 100, 0.5},     {"knob", 0, 103, 43, 43, 0.6},
        {"attack buttons", 100, 40, 80, 120, 0.3}, {"defence buttons", 190, 40, 80, 120, 0.3},
        {"score board", 0, 200, 155, 20, 0.9}, {"score extension", 100, 200, 26, 20, 0.9},
        {"intro strip", 73, 264, 174, 29, 0.9}, {"side plate", 3, 262, 53, 43, 0.5},
    };
    for (const Cut& c : hudCuts) {
        // The HUD is checked at scale 1 only.
        Coverage cv = cover(hud, 1, c.x, c.y, c.w, c.h);
        EXPECT_GE(cv.opaque, c.minCoverage * cv.total) << c.what;
    }
}

// Runs the generator itself (as the build does) into a fresh folder and compares every file.
TEST(ContentGenerator, SameBytesEveryRun) {
    if (resourceDir().empty()) GTEST_SKIP();
    testsupport::TempDir dir;
    std::string out = dir.file("Resources"), stamp = dir.file("stamp");
    // The tool takes the output folder and a stamp file, which lists the names it wrote.
    const char* argv[] = {BRONDIX_CONTENT_TOOL, out.c_str(), stamp.c_str(), nullptr};
    pid_t pid = 0;
    // The tool is started with the test's own environment.
    ASSERT_EQ(posix_spawn(&pid, BRONDIX_CONTENT_TOOL, nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The tool must exit normally with status 0 before its output is read.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream written(testsupport::readFile(stamp));
    std::vector<std::string> differing;
    size_t count = 0;
    // The stamp holds one written name per line, and count grows per line read.
    for (std::string name; std::getline(written, name); ++count)
        if (testsupport::readFile(out + "/" + name) != testsupport::readFile(resourceDir() + "/" + name))
            differing.push_back(name);
    // More than 200 files guards against a stamp that lists too little for the byte comparison to
    // mean anything.
    EXPECT_GT(count, 200u);
    EXPECT_TRUE(differing.empty()) << ::testing::PrintToString(differing);
}

}  // namespace
