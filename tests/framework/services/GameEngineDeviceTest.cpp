/*
 * Covers the device service: what each named profile reports and how machine strings map to model,
 * family and performance. It also covers the rolling frame-rate windows and the global per-frame
 * hook that feeds the published device. Aspect-ratio conversions, version comparison and lookup of
 * device-specific entries in configuration lists are tested as well. The last group covers the
 * graphic quality level kept in the main store together with its observers. DeviceQualityTest
 * gives each quality test a fresh store in a temporary documents folder and puts the process's
 * store back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Paths.h"
#include "support/TestSupport.h"

using platform::PlistValue;

namespace {

// The machine defaults to x86_64. The profile must exist, because it is dereferenced after the
// check.
Ref<GameEngineDevice> makeDevice(const std::string& profile, const std::string& machine = "x86_64") {
    const platform::DeviceProfile* p = platform::findDeviceProfile(profile);
    EXPECT_NE(p, nullptr) << profile;
    auto device = Ref<GameEngineDevice>::adopt(new GameEngineDevice());
    device->initWithProfile(*p, machine);
    return device;
}

// Counts its calls and appends its name to the shared order list, which must be set before any
// notification. onCall then lets a test change registrations from inside the callback.
struct QualityObserver : NSObject, GameEngineGraphicQualityObserver {
    void graphicQualityChanged() override {
        ++calls;
        order->push_back(name);
        if (onCall) onCall(this);
    }
    int calls = 0;
    std::string name;
    std::vector<std::string>* order = nullptr;
    std::function<void(QualityObserver*)> onCall;
};

}  // namespace

TEST(GameEngineDevice, ProfilesGiveTheirScreenAndModel) {
    struct Case {
        const char* profile;
        bool iPad, retina, fourInch;
        const char *model, *family, *exact;
        CGSize logical;
        float bg, bgX, bgY;
    };
    // In each row the overall background factor is the larger of the X and Y factors; the tall
    // phone's X factor is 568 / 480 ≈ 1.1833.
    const Case cases[] = {
        {"phone", false, false, false, "iPhone3GS", "iPhone", "x86_64", {480, 320}, 1, 1, 1},
        {"retina-phone", false, true, false, "iPhone4", "iPhone", "x86_64", {480, 320}, 1, 1, 1},
        {"tall-phone", false, true, true, "iPhone5", "iPhone", "x86_64", {568, 320}, 1.1833333f, 1.1833333f, 1},
        {"tablet", true, false, false, "iPad", "iPad", "iPad3,6", {1024, 768}, 1.2f, 1.0666667f, 1.2f},
        {"retina-tablet", true, true, false, "iPad", "iPad", "iPad3,6", {1024, 768}, 1.2f, 1.0666667f, 1.2f},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        auto d = makeDevice(c.profile);
        SCOPED_TRACE(c.profile);
        EXPECT_EQ(d->isIPad(), c.iPad);
        EXPECT_EQ(d->isRetinaDevice(), c.retina);
        EXPECT_EQ(d->is4InchDevice(), c.fourInch);
        EXPECT_EQ(d->deviceModel(), c.model);
        EXPECT_EQ(d->deviceFamily(), c.family);
        // With machine x86_64 the phone profiles report that string as the exact model, while the
        // tablet profiles report iPad3,6.
        EXPECT_EQ(d->deviceModelExact(), c.exact);
        EXPECT_EQ(d->devicePerformance(), 3u);
        EXPECT_EQ(d->logicalScreenSize(), c.logical);
        EXPECT_EQ(d->logicalScreenCenter(), CGPointMake(c.logical.width / 2, c.logical.height / 2));
        EXPECT_FLOAT_EQ(d->backgroundImageScaleFactor(), c.bg);
        EXPECT_FLOAT_EQ(d->backgroundImageScaleFactorX(), c.bgX);
        EXPECT_FLOAT_EQ(d->backgroundImageScaleFactorY(), c.bgY);
        EXPECT_FLOAT_EQ(d->glDrawRatio(), 1);
        EXPECT_FALSE(d->isMacOS());
        EXPECT_TRUE(d->isTouchDevice() && d->isRateSupported() && d->hasDeviceMultitasking());
        EXPECT_TRUE(d->appConfigPlatformKey().empty());
        EXPECT_TRUE(log.contains("GameEngineDevice: DeviceModel '" + std::string(c.model) + "' , DeviceFamily '" +
                                 c.family + "', DeviceModelExact '" + c.exact + "'"));
        EXPECT_TRUE(log.contains("GameEngineDevice: Performance Indicator 3"));
        EXPECT_TRUE(log.contains("GameEngineDevice: Logical screen size: " + std::to_string((int)c.logical.width) +
                                 " x " + std::to_string((int)c.logical.height)));
    }
}

TEST(GameEngineDevice, MachineStrings) {
    testsupport::LogCapture quiet;
    struct Case {
        const char* machine;
        const char *model, *family;
        unsigned perf;
    };
    // Unknown numbers fall back to the family name with performance 3, as in iPhone7,2, iPad2,8
    // and iPod9,1, and so do bare family names. armv7 and the empty string give iPhone5, and i386
    // gives iPhone4.
    const Case cases[] = {
        {"iPhone1,1", "iPhone2G", "iPhone", 3}, {"iPhone1,2", "iPhone3G", "iPhone", 3},
        {"iPhone2,1", "iPhone3GS", "iPhone", 1}, {"iPhone3,3", "iPhone4", "iPhone", 2},
        {"iPhone4,1", "iPhone4S", "iPhone", 3}, {"iPhone6,2", "iPhone5S", "iPhone", 4},
        {"iPhone7,2", "iPhone", "iPhone", 3},    {"iPhone", "iPhone", "iPhone", 3},
        {"iPhone1", "iPhone", "iPhone", 3},      {"iPad1,1", "iPad1", "iPad", 2},
        {"iPad2,4", "iPad2", "iPad", 3},         {"iPad2,7", "iPadMini", "iPad", 3},
        {"iPad2,8", "iPad", "iPad", 3},          {"iPad3,4", "iPad4", "iPad", 3},
        {"iPad4,2", "iPadAir", "iPad", 4},       {"iPad4,5", "iPadMini Retina", "iPad", 4},
        {"iPad", "iPad", "iPad", 3},             {"iPod4,1", "iPod4", "iPod", 2},
        {"iPod2,1", "iPod2", "iPod", 1},         {"iPod5,1", "iPod5", "iPod", 3},
        {"iPod9,1", "iPod", "iPod", 3},          {"armv7", "iPhone5", "iPhone", 3},
        {"", "iPhone5", "iPhone", 3},            {"i386", "iPhone4", "iPhone", 3},
    };
    for (const auto& c : cases) {
        auto d = makeDevice("retina-phone", c.machine);
        EXPECT_EQ(d->deviceModel(), c.model) << c.machine;
        EXPECT_EQ(d->deviceFamily(), c.family) << c.machine;
        EXPECT_EQ(d->devicePerformance(), c.perf) << c.machine;
        // The exact model always echoes the machine string, whatever the string maps to.
        EXPECT_EQ(d->deviceModelExact(), c.machine);
    }
}

TEST(GameEngineDevice, FrameRateWindowsAndHook) {
    testsupport::LogCapture quiet;
    auto d = makeDevice("retina-phone");
    const float dt = 1.0f / 60;
    // At 1/60 s a frame, each window first reports a non-zero rate just past its length: at frame
    // 7 for 100 ms, frame 61 for 1 s and frame 181 for 3 s.
    for (int frame = 1; frame <= 181; ++frame) {
        d->computeFramsPerSecond(dt);
        SCOPED_TRACE(frame);
        EXPECT_EQ(d->fpsLast100msec() != 0, frame >= 7);
        EXPECT_EQ(d->fpsLast1sec() != 0, frame >= 61);
        EXPECT_EQ(d->fpsLast3secs() != 0, frame >= 181);
    }
    EXPECT_NEAR(d->fpsLast1sec(), 60, 1.5);
    EXPECT_NEAR(d->fpsLast3secs(), 60, 0.5);

    // The director's per-frame hook feeds the published device.
    ASSERT_NE(gameEngineFrameHook, nullptr);
    GameEngineDevice* saved = gameEngineDevice;
    auto hooked = makeDevice("phone");
    gameEngineDevice = hooked.get();
    // Four frames of 0.05 s give 1 / 0.05 = 20 frames per second in the 100 ms window.
    for (int i = 0; i < 4; ++i) gameEngineFrameHook(0.05f);
    EXPECT_NEAR(hooked->fpsLast100msec(), 20, 0.01);
    gameEngineDevice = nullptr;
    gameEngineFrameHook(0.05f);  // nothing published: no effect, no crash
    // Puts back whichever device was published before.
    gameEngineDevice = saved;
}

TEST(GameEngineDevice, ConversionsAndVersions) {
    testsupport::LogCapture quiet;
    auto tall = makeDevice("tall-phone");
    // On the tall phone x scales by 568 / 480, so 480 becomes 568, and y stays the same.
    EXPECT_FLOAT_EQ(tall->fixAspectRatioPositionForX(480), 568);
    EXPECT_FLOAT_EQ(tall->fixAspectRatioPositionForY(320), 320);
    EXPECT_EQ(tall->fixAspectRatioPositionForPointX(CGPointMake(480, 7)), CGPointMake(568, 7));
    EXPECT_EQ(tall->normalizeTouchPoint(CGPointMake(3, 4)), CGPointMake(3, 4));
    auto tablet = makeDevice("tablet");
    // The tablet scales x by 1024 / 480 and y by 768 / 320.
    EXPECT_EQ(tablet->fixAspectRatioPositionForPoint(CGPointMake(480, 320)), CGPointMake(1024, 768));

    // The platform reports system version 7.1.
    for (const char* older : {"7.1", "7.0", "7.0.4", "6.1.3", "7", "07.1"}) EXPECT_TRUE(tall->isIOSVersionOrGreater(older)) << older;
    // Components compare as numbers, so 7.10 is newer than 7.1, 07.1 equals 7.1, and a bare 7
    // counts as older.
    for (const char* newer : {"7.1.1", "7.2", "8.0", "10.0", "7.10"}) EXPECT_FALSE(tall->isIOSVersionOrGreater(newer)) << newer;

    // The relative path is joined to the documents folder with a slash.
    EXPECT_EQ(tall->getDocumentRelativePath("a.plist"), platform::documentsPath() + "/a.plist");
}

TEST(GameEngineDevice, DeviceSpecificConfiguration) {
    testsupport::LogCapture quiet;
    auto entry = [](const char* types, int id) {
        PlistValue d = PlistValue::makeDict();
        d.set("DeviceTypes", types);
        d.set("id", id);
        return d;
    };
    PlistValue list = PlistValue::makeArray();
    // The lookup skips a non-dictionary entry and an entry whose DeviceTypes is not a string.
    list.push(PlistValue("not a dictionary"));
    PlistValue wrongTypes = PlistValue::makeDict();
    wrongTypes.set("DeviceTypes", 5);
    list.push(wrongTypes);
    // DeviceTypes is a comma-separated list. Matching ignores case and spaces, so IPOD4 finds this
    // entry and "De fault" acts as default.
    list.push(entry("iPhone4, iPod4", 1));
    list.push(entry("iPad", 2));
    list.push(entry("De fault", 3));
    PlistValue config = PlistValue::makeDict();
    config.set("ads", list);
    config.set("broken", "a string where a list belongs");

    auto phone = makeDevice("retina-phone");  // model iPhone4
    auto tablet = makeDevice("tablet");        // family iPad
    auto tall = makeDevice("tall-phone");      // model iPhone5
    // A missing entry reads as -1.
    auto idOf = [](const PlistValue* v) { return v ? (*v)["id"].intValue() : -1; };
    EXPECT_EQ(idOf(phone->getDeviceSpecificDictionaryFromArray(list, "ads", "IPOD4")), 1);
    EXPECT_EQ(idOf(phone->getDeviceSpecificDictionaryFromDictionary(config, "ads")), 1);
    EXPECT_EQ(idOf(tablet->getDeviceSpecificDictionaryFromDictionary(config, "ads")), 2);
    EXPECT_EQ(idOf(tall->getDeviceSpecificDictionaryFromDictionary(config, "ads")), 3);  // "De fault" matches "default"
    EXPECT_EQ(tall->getDeviceSpecificDictionaryFromDictionary(config, "missing"), nullptr);
    EXPECT_EQ(tall->getDeviceSpecificDictionaryFromDictionary(config, "broken"), nullptr);
    // Given iPhone5 explicitly, the array lookup returns null, although the dictionary lookup
    // above returned the "De fault" entry for the iPhone5 device.
    EXPECT_EQ(tall->getDeviceSpecificDictionaryFromArray(list, "ads", "iPhone5"), nullptr);
}

// Each test gets an empty main store in its own documents folder; the process's store comes back after.
struct DeviceQualityTest : ::testing::Test {
    void SetUp() override {
        const char* old = std::getenv("BRONDIX_DOCUMENTS");
        _old = old ? old : "";
        setenv("BRONDIX_DOCUMENTS", _dir.path().c_str(), 1);
        // The global store is taken out so that the code under test creates a new one in the
        // temporary folder.
        _savedStore = std::exchange(gameEngineStorage, nullptr);
    }
    void TearDown() override {
        // Releases a store the test created; a null pointer means the test created none.
        if (gameEngineStorage) gameEngineStorage->release();
        gameEngineStorage = _savedStore;
        setenv("BRONDIX_DOCUMENTS", _old.c_str(), 1);
    }
    testsupport::TempDir _dir;
    std::string _old;
    GameEngineStorage* _savedStore = nullptr;
    testsupport::LogCapture log;
};

TEST_F(DeviceQualityTest, ConstructionLeavesTheStoreAlone) {
    // The global store is cleared again so that any store made during construction would show up.
    GameEngineStorage* saved = std::exchange(gameEngineStorage, nullptr);
    auto d = makeDevice("retina-phone");
    EXPECT_EQ(gameEngineStorage, nullptr);
    gameEngineStorage = saved;
    // With nothing stored the level reads 0 while the configured name is Medium, and only level 0
    // counts as met.
    EXPECT_EQ(d->graphicQuality(), 0);
    EXPECT_EQ(d->configuredGraphicQualityName(), "Medium");  // nothing stored
    EXPECT_TRUE(d->configuredGraphicQualityMeets(0));
    EXPECT_FALSE(d->configuredGraphicQualityMeets(1));
}

TEST_F(DeviceQualityTest, LevelsNamesAndStore) {
    auto d = makeDevice("retina-phone");
    // With nothing stored, the default is written to the store and logged.
    d->setDefaultGraphicQuality(3);
    EXPECT_EQ(GameEngineStorage::Instance()->getIntValueForKey("GraphicQuality"), 3);
    EXPECT_TRUE(log.contains("GameEngineDevice: Switched graphic quality to High"));
    d->setDefaultGraphicQuality(1);  // a stored level wins
    EXPECT_EQ(d->configuredGraphicQualityName(), "High");

    struct Case {
        const char* name;
        int level;
        const char* canonical;
    };
    // Names match regardless of case and are reported in canonical form, and each one is written
    // to the store.
    for (const auto& c : {Case{"low", 1, "Low"}, Case{"MEDIUM", 2, "Medium"}, Case{"High", 3, "High"},
                          Case{"veryhigh", 4, "VeryHigh"}}) {
        d->setConfiguredGraphicQualityByName(c.name);
        EXPECT_EQ(d->graphicQuality(), c.level);
        EXPECT_EQ(d->configuredGraphicQualityName(), c.canonical);
        EXPECT_EQ(gameEngineStorage->getIntValueForKey("GraphicQuality"), c.level);
    }
    log.clear();
    // An unknown name is logged and leaves level 4 in place.
    d->setConfiguredGraphicQualityByName("Ultra");
    EXPECT_TRUE(log.contains("GameEngineDevice: Invalid graphic quality in setConfiguredGraphicQualityByName"));
    EXPECT_EQ(d->graphicQuality(), 4);

    // A fresh device reads the stored level lazily.
    auto later = makeDevice("phone");
    // The level comes from the store written by the earlier device and is read on first use.
    EXPECT_TRUE(later->configuredGraphicQualityMeets(4));
    EXPECT_EQ(later->graphicQuality(), 4);
}

TEST_F(DeviceQualityTest, ObserversMayChangeTheListFromTheirCallback) {
    auto d = makeDevice("retina-phone");
    std::vector<std::string> order;
    auto a = Ref<QualityObserver>::adopt(new QualityObserver());
    auto b = Ref<QualityObserver>::adopt(new QualityObserver());
    auto late = Ref<QualityObserver>::adopt(new QualityObserver());
    a->name = "a", b->name = "b", late->name = "late";
    a->order = b->order = late->order = &order;
    auto plain = Ref<NSObject>::adopt(new NSObject());  // implements nothing: kept, never called

    // Registering notifies the new observer at once; plain stays in the list but is never called.
    d->registerGraphicQualityChangeObserver(a);
    d->registerGraphicQualityChangeObserver(plain);
    d->registerGraphicQualityChangeObserver(b);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));  // told at once
    // The list holds all three observers, plain included.
    EXPECT_EQ(d->targetsGraphicQualityChanged().size(), 3u);

    // During a notification, a registers a newcomer and b unregisters itself.
    a->onCall = [&](QualityObserver* self) {
        d->registerGraphicQualityChangeObserver(late);
        self->onCall = nullptr;
    };
    b->onCall = [&](QualityObserver* self) { d->unRegisterGraphicQualityChangeObserver(self); };
    order.clear();
    // Changing the level notifies the observers. late is called once, between a and b, and b
    // removing itself during its own call does not cut the pass short.
    d->setConfiguredGraphicQuality(2);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "late", "b"}));

    order.clear();
    // b is gone and late stays. a's hook was cleared, so late is not registered a second time.
    d->notifyGraphicQualityChangeObservers();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "late"}));
    d->unRegisterGraphicQualityChangeObserver(a);
    d->unRegisterGraphicQualityChangeObserver(late);
    d->unRegisterGraphicQualityChangeObserver(plain);
    EXPECT_TRUE(d->targetsGraphicQualityChanged().empty());
    // The retain count is back to 1, so the device keeps no hold on a after unregistering it.
    EXPECT_EQ(a->retainCount(), 1u);
}
