// Menu data files from arbitrary bytes: the file is read as "fuzz.menudata" from a bundle folder of
// its own (which also holds one image "pic.png" and one font "font.fnt" for entries to name), every
// layer it names is built for a device chosen by the input's length, shown, pressed at each of its
// buttons' places and offered controller keys. Inputs starting with "M" are not the file itself but
// the recipe of a well-formed one: node entries whose keys and values are picked by the bytes, so
// the builders are reached without a corpus.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/menus/GameEngineImageButton.h"
#include "framework/menus/GameEngineMenuData.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/GLContext.h"
#include "platform/display/Screenshot.h"
#include "platform/app/URLOpener.h"
#include "platform/foundation/Log.h"

namespace {

// Reports success only when every byte was written and the close also succeeded, so a file cut
// short at either step counts as a failure.
bool writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

const std::string& bundleFolder() {
    // Built once per process: two 16 by 8 pictures whose bytes are all 200, and a font description
    // whose single page is "page.png" and whose single glyph sits in that page's corner, so
    // entries can name "pic.png" and "font.fnt" and find them.
    static const std::string folder = [] {
        // The process's scratch folder, gone when the process ends.
        std::string f = fuzzsupport::scratchFolder();
        // Four bytes per pixel, as the RGBA writer takes them: 16 * 8 * 4 = 512 bytes.
        const std::vector<uint8_t> pixels(16 * 8 * 4, 200);
        platform::writeRGBAPNG(f + "/pic.png", pixels.data(), 16, 8);
        platform::writeRGBAPNG(f + "/page.png", pixels.data(), 16, 8);
        const std::string font =
            "common lineHeight=8 base=6 scaleW=16 scaleH=8 pages=1\npage id=0 file=\"page.png\"\n"
            "char id=65 x=0 y=0 width=6 height=8 xoffset=0 yoffset=0 xadvance=6 page=0\n";
        writeFile(f + "/font.fnt", font.data(), font.size());
        return f;
    }();
    return folder;
}

// Log sink that drops every line; the context set-up installs it.
void quiet(const std::string&, void*) {}

GameEngineDevice* deviceFor(size_t size) {
    // The three devices are made once and held by the static vector for the process's life, so the
    // raw pointer handed out stays valid.
    static std::vector<Ref<GameEngineDevice>> devices = [] {
        std::vector<Ref<GameEngineDevice>> d;
        for (const char* name : {"phone", "tall-phone", "tablet"}) {
            auto device = Ref<GameEngineDevice>::adopt(new GameEngineDevice());
            device->initWithProfile(*platform::findDeviceProfile(name), "x86_64");
            d.push_back(device);
        }
        return d;
    }();
    // The device follows the input's length: a 10-byte input gives 10 % 3 = 1, "tall-phone".
    return devices[size % devices.size()].get();
}

// The names of the layer entries, at most a few.
std::vector<std::string> layerNames(const platform::PlistValue& root) {
    std::vector<std::string> names;
    // The walk follows the shape recipeFile writes: root, project, scenes array, each scene's
    // layers array; a level that is missing or not an array yields no names from it.
    const platform::PlistValue::Array* scenes = root["children"]["children"].array();
    if (!scenes) return names;
    for (const platform::PlistValue& scene : *scenes) {
        const platform::PlistValue::Array* layers = scene["children"].array();
        if (!layers) continue;
        for (const platform::PlistValue& layer : *layers) {
            if (const std::string* name = layer["Name"].string()) names.push_back(*name);
            // Checked after each push, across all scenes, so at most 8 names come back.
            if (names.size() >= 8) return names;
        }
    }
    return names;
}

// A well-formed file from the bytes after the "M": each node takes a type, then key/value pairs
// until a zero byte.
std::string recipeFile(const uint8_t* data, size_t size) {
    // One slot of five is null, so a type byte with value % 5 == 3 leaves the node with no "Type"
    // key at all.
    static const char* const kTypes[] = {"Button", "Label", "Sprite", nullptr, "Other"};
    static const char* const kKeys[] = {
        "Name", "image", "imageIPhone", "imageIPad", "imageIPhone5", "font", "caption", "type", "class",
        "imageAlternate", "captionAlternate", "size.x", "size.y", "positionIPhone.x", "positionIPhone.y",
        "positionIPad.x", "opacity", "scale", "rotation", "zOrder", "align.horizontal", "align.vertical",
        "margin.left", "margin.right", "hitMargin.left", "hitMargin.top", "color", "color.useFromFont",
        "controllerButton", "controllerScale", "controllerAlign.horizontal", "controllerOffset.x", "audioClick"};
    static const char* const kStrings[] = {"pic.png", "font.fnt", "", "../pic.png", "/pic.png", "x/pic-hd.png",
                                           "Easy,Normal,Hard", "pi,c", "7px", "-3.7", "GameEngineImageButton",
                                           "Nope", "a\\nb", "pic.png.png", "-hd", "fuzz.menudata"};
    platform::PlistValue nodes = platform::PlistValue::makeArray();
    // Starts at 1 to step over the leading "M".
    size_t i = 1;
    while (i < size && nodes.size() < 16) {
        platform::PlistValue node = platform::PlistValue::makeDict();
        if (const char* type = kTypes[data[i++] % 5]) node.set("Type", type);
        // A pair needs two bytes, and a zero key byte ends the node, so "Name" (index 0 of the 33
        // keys) is reached only through key bytes 33, 66, 99 and so on.
        while (i + 1 < size && data[i] != 0) {
            const char* key = kKeys[data[i] % (sizeof(kKeys) / sizeof(kKeys[0]))];
            const uint8_t v = data[i + 1];
            i += 2;
            // High bit set picks one of the 16 strings, e.g. 0x83 gives 131 % 16 = 3,
            // "../pic.png"; 0x40 to 0x7F give (v & 0x3F) - 16 over 4, from -4.0 to 11.75, e.g.
            // 0x41 gives -3.75; below 0x40 give v * 7 - 100, from -100 to 341.
            if (v & 0x80)
                node.set(key, kStrings[v % (sizeof(kStrings) / sizeof(kStrings[0]))]);
            else if (v & 0x40)
                node.set(key, double(int(v & 0x3F) - 16) / 4);
            else
                node.set(key, int(v) * 7 - 100);
        }
        // Steps over the zero that ended the node, or past the end when the input ran out first.
        ++i;
        nodes.push(node);
    }
    // Every node goes under one layer named "L" in one scene, so layerNames always finds exactly
    // that name for a recipe.
    platform::PlistValue layer = platform::PlistValue::makeDict();
    layer.set("Name", "L");
    layer.set("backgroundImageIPhone", "pic.png");
    layer.set("editorOnly", int(size & 1));
    layer.set("children", nodes);
    platform::PlistValue scene = platform::PlistValue::makeDict();
    scene.set("children", platform::PlistValue::Array{layer});
    platform::PlistValue project = platform::PlistValue::makeDict();
    project.set("children", platform::PlistValue::Array{scene});
    platform::PlistValue root = platform::PlistValue::makeDict();
    root.set("children", project);
    // Bit 1 of the length chooses the format, so both the binary and the XML reader see recipes.
    return platform::serializePlist(root, size & 2 ? platform::PlistFormat::Binary : platform::PlistFormat::Xml);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Done once per process: the log sink, the URL opener, the GL context and the file search
    // order against the scratch bundle.
    static platform::GLContext* context = [] {
        platform::setLogSink(&quiet, nullptr);
        // Every address is refused, so a button that opens one launches nothing.
        platform::setURLOpener([](const std::string&) { return false; });
        platform::GLContext* c = platform::openMainGLContext(true);
        if (c) c->makeCurrent();
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(bundleFolder());
        fu->buildSearchResolutionsOrder(kQNDeviceiPhone);
        return c;
    }();
    // A missing GL context stops the run outright.
    if (!context) __builtin_trap();
    // An input starting with "M" always takes the recipe path; any other input is written to the
    // file as it is.
    const bool recipe = size > 0 && data[0] == 'M';
    const std::string made = recipe ? recipeFile(data, size) : std::string();
    if (!(recipe ? writeFile(bundleFolder() + "/fuzz.menudata", made.data(), made.size())
                 : writeFile(bundleFolder() + "/fuzz.menudata", data, size)))
        return 0;

    // The global device is swapped for each input; the static vector keeps all three alive.
    gameEngineDevice = deviceFor(size);
    // A fresh, empty cache each input, deleted below, so nothing parsed from one input is kept
    // into the next.
    gameEngineMenuDataCache = new platform::PlistValue(platform::PlistValue::makeDict());
    {
        NSAutoreleasePool pool;
        const platform::PlistValue* root = gameEngineMenuDataFile("fuzz");
        // A file that does not parse gives no layers, and the input ends with only the cleanup.
        for (const std::string& name : root ? layerNames(*root) : std::vector<std::string>{}) {
            auto layer = Ref<GameEngineMenuLayer>::adopt(new GameEngineMenuLayer());
            layer->initFromDict("fuzz", name);
            layer->show();
            const std::vector<Ref<QNNode>> buttons = layer->nodeButtons();
            for (const Ref<QNNode>& node : buttons) {
                auto* button = static_cast<GameEngineImageButton*>(node.get());
                // Two presses per button: at its position and a third of its width to the left of
                // it.
                layer->qnDown(button->position());
                layer->qnDown(CGPointMake(button->position().x - button->size().width / 3, button->position().y));
                layer->onControllerKeyDown(button->gameControllerButton());
                // Moves the selection one entry past the current one.
                button->setSelectedEntry(button->selectedEntry() + 1);
            }
            layer->hide();
        }
    }
    delete gameEngineMenuDataCache;
    gameEngineMenuDataCache = nullptr;
    // Runs after the pool has drained, dropping textures no longer used so pictures loaded for
    // this input are not kept into the next.
    QNTextureCache::sharedTextureCache()->removeUnusedTextures();
    return 0;
}
