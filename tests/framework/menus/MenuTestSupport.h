#pragma once
// Menu layer tests: the director with a view on the headless GL context, the file lookup on a
// temporary bundle, a device service of the test's chosen profile, an empty menu data cache and a
// controller service of the test's own; everything process-wide is put back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/labels/LabelTestFixture.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/menus/GameEngineImageButton.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/menus/GameEngineMenuData.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/display/DeviceProfile.h"
#include "platform/input/InputQueue.h"
#include "support/ImageFixtures.h"

namespace menutest {

using platform::PlistValue;

// A node entry from key/value pairs.
inline PlistValue entry(std::initializer_list<std::pair<const char*, PlistValue>> pairs) {
    PlistValue d = PlistValue::makeDict();
    for (const auto& [k, v] : pairs) d.set(k, v);
    return d;
}

// A layer entry with its nodes and further keys.
inline PlistValue layer(const std::string& name, std::vector<PlistValue> nodes,
                        std::initializer_list<std::pair<const char*, PlistValue>> keys = {}) {
    PlistValue l = entry(keys);
    l.set("Name", name);
    l.set("children", PlistValue::Array(nodes.begin(), nodes.end()));
    return l;
}

// A file root: one scene per list of layers.
inline PlistValue menuFile(std::vector<std::vector<PlistValue>> scenes) {
    PlistValue sceneArray = PlistValue::makeArray();
    int i = 0;
    for (auto& layers : scenes) {
        PlistValue scene = PlistValue::makeDict();
        scene.set("Name", "Scene" + std::to_string(i++));
        scene.set("children", PlistValue::Array(layers.begin(), layers.end()));
        sceneArray.push(scene);
    }
    PlistValue project = PlistValue::makeDict();
    project.set("children", sceneArray);
    PlistValue root = PlistValue::makeDict();
    root.set("children", project);
    return root;
}

// A bitmap font whose letters and digits are all 8 x 10 pixels with an advance of 8, on a white page.
inline std::string fontText(const std::string& page) {
    std::string s = "info face=\"T\" size=10\ncommon lineHeight=10 base=8 scaleW=16 scaleH=16 pages=1\n"
                    "page id=0 file=\"" + page + "\"\n";
    auto glyph = [&s](int id) {
        s += "char id=" + std::to_string(id) + " x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=0\n";
    };
    for (int c = '0'; c <= '9'; ++c) glyph(c);
    for (int c = 'A'; c <= 'Z'; ++c) glyph(c);
    for (int c = 'a'; c <= 'z'; ++c) glyph(c);
    glyph('.'), glyph('-'), glyph('+');
    return s;
}

// A layer that answers the messages it is given and writes them, with the sender's name, to a list.
class RecordingMenuLayer : public GameEngineMenuLayer {
public:
    RecordingMenuLayer(std::vector<std::string> messages, std::vector<std::string>* log) {
        for (const std::string& m : messages)
            addButtonHandler(m, [m, log](GameEngineImageButton* sender) { log->push_back(m + " " + sender->name()); });
    }
};

// The button class "RecordingButton": writes its clicks to `clicks` instead of playing them.
class RecordingButton : public GameEngineImageButton {
public:
    static inline std::vector<std::string>* clicks = nullptr;
    static GameEngineImageButton* make(const platform::PlistValue& entry, GameEngineMenuLayer* target) {
        auto* b = new RecordingButton();
        return autoreleasedIf(b, b->initFromDict(entry, target));
    }
    void playClickAudio() override {
        if (clicks && !audioClickPath().empty()) clicks->push_back("click " + name() + " " + audioClickPath());
    }
};

// Builds a layer of the given class from a file.
template <class T = GameEngineMenuLayer, class... Args>
Ref<T> makeLayer(const std::string& file, const std::string& name, Args&&... args) {
    auto layer = Ref<T>::adopt(new T(std::forward<Args>(args)...));
    layer->initFromDict(file, name);
    return layer;
}

class MenuFixture : public LabelTest {
protected:
    void SetUp() override {
        savedScale = globalContentScale;
        globalContentScale = 1;
        LabelTest::SetUp();
        savedCache = gameEngineMenuDataCache;
        gameEngineMenuDataCache = new PlistValue(PlistValue::makeDict());
        savedDevice = gameEngineDevice;
        savedHook = gameEngineFrameHook;
        savedController = gameEngineGameController;
        savedHandler = platform::InputQueue::shared().controllerHandler();
        useDevice("phone");
        GameEngineImageButton::registerButtonClass("RecordingButton", &RecordingButton::make);
        RecordingButton::clicks = &log;
        testsupport::writeSolidPng(bundle.file("font.png"), 16, 16, 255, 255, 255, 255);
        write("font.fnt", fontText("font.png"));
    }
    void TearDown() override {
        GameEngineImageButton::registerButtonClass("RecordingButton", nullptr);
        RecordingButton::clicks = nullptr;
        if (controller) {
            controller->release();
            controller = nullptr;
        }
        gameEngineGameController = savedController;
        platform::InputQueue::shared().setControllerHandler(savedHandler);
        gameEngineDevice = savedDevice;
        gameEngineFrameHook = savedHook;
        device = nullptr;
        globalContentScale = savedScale;  // before the file lookup rebuilds its order from it
        LabelTest::TearDown();  // drains the pool: layers go before the cache they point into
        delete gameEngineMenuDataCache;
        gameEngineMenuDataCache = savedCache;
    }

    // The device service of a profile ("phone", "tall-phone", "tablet", ...).
    void useDevice(const std::string& profile) {
        const platform::DeviceProfile* p = platform::findDeviceProfile(profile);
        ASSERT_NE(p, nullptr);
        testsupport::LogCapture quiet;
        device = Ref<GameEngineDevice>::adopt(new GameEngineDevice());
        device->initWithProfile(*p, "x86_64");
        gameEngineDevice = device.get();
    }
    // A controller service of the test's own, with a game pad connected or not.
    GameEngineGameController* useController(bool connected) {
        if (!controller) {
            controller = new GameEngineGameController();
            controller->init();
            gameEngineGameController = controller;
        }
        controller->setConnectedController(connected ? GameEngineGameController::kControllerGamepad : 0);
        return controller;
    }
    void writeMenu(const std::string& name, const PlistValue& root, platform::PlistFormat format = platform::PlistFormat::Xml) {
        write(name + ".menudata", platform::serializePlist(root, format));
    }
    void writeImage(const std::string& name, int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
        testsupport::writeSolidPng(bundle.file(name), w, h, r, g, b, 255);
    }

    Ref<GameEngineDevice> device;
    GameEngineGameController* controller = nullptr;
    // Messages and clicks in the order they happened.
    std::vector<std::string> log;

private:
    float savedScale = 1;
    PlistValue* savedCache = nullptr;
    GameEngineDevice* savedDevice = nullptr;
    void (*savedHook)(float) = nullptr;
    GameEngineGameController* savedController = nullptr;
    platform::ControllerHandler* savedHandler = nullptr;
};

}  // namespace menutest
