/*
 * Keeps one process-wide description of the device. Instance creates and initialises it before
 * publishing the global. initWithProfile fills model, family, performance tier and logical screen
 * size from the platform profile and the machine string, and installs the frame hook that feeds
 * the frames-per-second windows. Per-device plist settings are picked by model, then family, then
 * default. The graphic quality level lives in memory and in GameEngineStorage and is read lazily
 * while it is 0. Each change reaches the registered observers under a recursive lock.
 */
#include "framework/services/GameEngineDevice.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cctype>

#include "framework/services/GameEngineMisc.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

// Published by Instance after init, and cleared only by the destructor of that same instance.
GameEngineDevice* gameEngineDevice = nullptr;

namespace {

const char* const kGraphicQualityKey = "GraphicQuality";

// Installed as gameEngineFrameHook by initWithProfile. It does nothing until the global is
// published.
void deviceFrameHook(float dt) {
    if (gameEngineDevice) gameEngineDevice->computeFramsPerSecond(dt);
}

std::string lowercase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

GameEngineDevice* GameEngineDevice::Instance() {
    if (!gameEngineDevice) {
        auto* device = new GameEngineDevice();
        device->init();
        gameEngineDevice = device;
    }
    return gameEngineDevice;
}

GameEngineDevice::~GameEngineDevice() {
    if (gameEngineDevice == this) gameEngineDevice = nullptr;
}

bool GameEngineDevice::init() {
    return initWithProfile(platform::currentDeviceProfile(), platform::machineString());
}

// Starts from iPhone5 defaults with tier 3, then applies the profile's idiom and scale, and
// finally the machine string, each step overriding the earlier ones. Calling it again also clears
// the observers and the loaded quality.
bool GameEngineDevice::initWithProfile(const platform::DeviceProfile& profile, const std::string& machine) {
    _appConfigPlatformKey.clear();
    gameEngineFrameHook = &deviceFrameHook;

    _isAndroid = _isAmazon = _isMacOS = _isSamsung = _isConsole = false;
    _devicePerformance = 3;
    _deviceModel = "iPhone5";
    _deviceModelExact = "iPhone5";
    _deviceFamily = "iPhone";
    _isTouchDevice = _isExternalLinkSupported = _isRateSupported = _isVideoPlaybackSupported = true;

    _isIPad = profile.idiom == platform::DeviceIdiom::Tablet;
    _isRetinaDevice = profile.screenScale == 2.0f;
    _hasDeviceMultitasking = true;
    // A 4-inch screen has a scale of exactly 2 and a portrait height of 568 points: 568 × 2 =
    // 1136.
    _is4InchDevice = profile.screenScale == 2.0f &&
                     profile.screenBoundsPortrait().size.height * profile.screenScale == 1136.0f;

    _deviceModelExact = machine;
    if (_isIPad) {
        // parseMachineString may replace these model and family names later. _deviceModelExact
        // keeps this value whatever the machine string.
        _deviceModelExact = "iPad3,6";
        _deviceModel = "iPad4";
        _deviceFamily = "iPad";
    }
    // Must run after the retina and 4-inch flags are set, because the x86 and i386 branch derives
    // the model from them.
    parseMachineString(machine);

    if (_isIPad) {
        _glDrawRatio = 1;
        _logicalScreenSize = CGSizeMake(1024, 768);
        _backgroundImageScaleFactor = 1.2f;
        _backgroundImageScaleFactorX = 1.0666667f;
        _backgroundImageScaleFactorY = 1.2f;
    } else {
        // The Mac build also uses the 568-point width. 568 / 480 ≈ 1.1833 is the background scale
        // factor.
        const bool wide = _is4InchDevice || _isMacOS;
        _backgroundImageScaleFactor = wide ? 1.1833333f : 1.0f;
        _logicalScreenSize = CGSizeMake(wide ? 568 : 480, 320);
        _backgroundImageScaleFactorX = _backgroundImageScaleFactor;
        _backgroundImageScaleFactorY = 1;
        _glDrawRatio = 1;
    }
    _logicalScreenCenter = CGPointMake(_logicalScreenSize.width / 2, _logicalScreenSize.height / 2);

    QNLog("GameEngineDevice: DeviceModel '%s' , DeviceFamily '%s', DeviceModelExact '%s'", _deviceModel.c_str(),
          _deviceFamily.c_str(), _deviceModelExact.c_str());
    QNLog("GameEngineDevice: Performance Indicator %d", static_cast<int>(_devicePerformance));
    QNLog("GameEngineDevice: Logical screen size: %d x %d", static_cast<int>(_logicalScreenSize.width),
          static_cast<int>(_logicalScreenSize.height));

    {
        std::lock_guard<std::recursive_mutex> lock(_observersLock);
        _targetsGraphicQualityChanged.clear();
    }
    // 0 means not loaded: loadGraphicQualityIfNeeded reads the stored level on the next query.
    _graphicQuality = 0;
    return true;
}

void GameEngineDevice::parseMachineString(const std::string& m) {
    // Digits are single characters at fixed places; a string too short for them has no number pair.
    auto at = [&m](size_t i) -> char { return i < m.size() ? m[i] : '\0'; };
    auto set = [this](const char* model, std::uint32_t perf) {
        _deviceModel = model;
        _devicePerformance = perf;
    };

    // The major digit is at index 6 and the minor at index 8: iPhone5,2 gives major 5, model
    // iPhone5 and tier 3. A major with no case leaves the model as iPhone and the tier at its
    // prior value.
    if (m.compare(0, 6, "iPhone") == 0 && m.size() >= 6) {
        _deviceFamily = _deviceModel = "iPhone";
        const char major = at(6), minor = at(8);
        switch (major) {
            case '1':
                if (minor == '1') _deviceModel = "iPhone2G";
                if (minor == '2') _deviceModel = "iPhone3G";
                break;
            case '2': set("iPhone3GS", 1); break;
            case '3': set("iPhone4", 2); break;
            case '4': set("iPhone4S", 3); break;
            case '5': set("iPhone5", 3); break;
            case '6': set("iPhone5S", 4); break;
            default: break;
        }
    } else if (m.compare(0, 4, "iPad") == 0 && m.size() >= 4) {
        _deviceFamily = _deviceModel = "iPad";
        // Example: iPad3,4 has major 3 and minor 4, which falls in the 4 to 6 band, giving iPad4
        // with tier 3.
        const char major = at(4), minor = at(6);
        const bool low = minor >= '1' && minor <= '3';
        const bool high = minor >= '4' && minor <= '6';
        switch (major) {
            case '1': set("iPad1", 2); break;
            case '2':
                if (minor >= '1' && minor <= '4') set("iPad2", 3);
                if (minor >= '5' && minor <= '7') set("iPadMini", 3);
                break;
            case '3':
                if (low) set("iPad3", 3);
                if (high) set("iPad4", 3);
                break;
            case '4':
                if (low) set("iPadAir", 4);
                if (high) set("iPadMini Retina", 4);
                break;
            default: break;
        }
    } else if (m.compare(0, 4, "iPod") == 0 && m.size() >= 4) {
        _deviceFamily = _deviceModel = "iPod";
        switch (at(4)) {
            case '1': set("iPod1", 1); break;
            case '2': set("iPod2", 1); break;
            case '3': set("iPod3", 1); break;
            case '4': set("iPod4", 2); break;
            case '5': set("iPod5", 3); break;
            default: break;
        }
    } else if (m.compare(0, 3, "x86") == 0 || m.compare(0, 4, "i386") == 0) {
        // For x86 and i386 strings, the model comes from the idiom and screen flags set before
        // this call.
        if (_isIPad) {
            _deviceFamily = _deviceModel = "iPad";
        } else {
            _deviceFamily = "iPhone";
            if (_isRetinaDevice && _is4InchDevice) _deviceModel = "iPhone5";
            else if (_isRetinaDevice) _deviceModel = "iPhone4";
            else _deviceModel = "iPhone3GS";
        }
    }
}

// Three windows of 0.1, 1 and 3 seconds each count frames and time. When a window passes its
// length, its average replaces the last value and the window restarts from zero, dropping any
// overshoot.
void GameEngineDevice::computeFramsPerSecond(float dt) {
    ++_frames100msec;
    ++_frames1sec;
    ++_frames3secs;
    _time100msec += dt;
    _time1sec += dt;
    _time3secs += dt;
    // Float thresholds: six frames of 1/60 s sum to just under 0.1f.
    if (_time100msec > 0.1f) {
        // At a steady 60 fps this window closes on the seventh frame: 7 / 0.1167 s ≈ 60.
        _fpsLast100msec = static_cast<float>(_frames100msec) / _time100msec;
        _frames100msec = 0;
        _time100msec = 0;
    }
    if (_time1sec > 1.0f) {
        _fpsLast1sec = static_cast<float>(_frames1sec) / _time1sec;
        _frames1sec = 0;
        _time1sec = 0;
    }
    if (_time3secs > 3.0f) {
        _fpsLast3secs = static_cast<float>(_frames3secs) / _time3secs;
        _frames3secs = 0;
        _time3secs = 0;
    }
}

CGPoint GameEngineDevice::convertTouchToLogical(CGPoint viewPoint) {
    // The director's view-to-GL conversion; (0, 0) while there is no director.
    QNDirector* director = QNDirector::currentDirector();
    CGPoint p = director ? director->convertToGL(viewPoint) : CGPointZero;
    // On a tablet the GL point is halved: (800, 600) becomes (400, 300).
    if (_isIPad) {
        p.x /= 2;
        p.y /= 2;
    }
    return p;
}

float GameEngineDevice::fixAspectRatioPositionForX(float x) {
    // Scales a position laid out for 960 points of width. A 568 width gives 1136 / 960 ≈ 1.1833,
    // so 480 maps to 568. A 480 width leaves x unchanged.
    return static_cast<float>(x * (static_cast<double>(_logicalScreenSize.width) * 2 / 960.0));
}

float GameEngineDevice::fixAspectRatioPositionForY(float y) {
    // The same against a height of 640. A 320-point height gives a factor of 1, so phones keep y;
    // a tablet's 768 gives 2.4.
    return static_cast<float>(y * (static_cast<double>(_logicalScreenSize.height) * 2 / 640.0));
}

CGPoint GameEngineDevice::fixAspectRatioPositionForPointX(CGPoint p) { return CGPointMake(fixAspectRatioPositionForX(p.x), p.y); }

CGPoint GameEngineDevice::fixAspectRatioPositionForPointY(CGPoint p) { return CGPointMake(p.x, fixAspectRatioPositionForY(p.y)); }

CGPoint GameEngineDevice::fixAspectRatioPositionForPoint(CGPoint p) {
    return CGPointMake(fixAspectRatioPositionForX(p.x), fixAspectRatioPositionForY(p.y));
}

void GameEngineDevice::setBackgroundColor(GameEngineColor4B color) {
    _backgroundColor = color;
    // Maps the bytes to 0–1 for the clear colour of the GL context current on the calling thread.
    glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

std::string GameEngineDevice::getCurrentCountryCode() { return platform::currentCountryCode(); }

bool GameEngineDevice::isIOSVersionOrGreater(const std::string& version) {
    // True at or above the given version, so an equal version counts.
    return gameEngineCompareVersions(platform::systemVersion(), version) >= 0;
}

std::string GameEngineDevice::getDocumentRelativePath(const std::string& fileName) {
    return platform::documentsPath() + "/" + fileName;
}

const platform::PlistValue* GameEngineDevice::getDeviceSpecificDictionaryFromArray(const platform::PlistValue& array,
                                                                                   const std::string& key,
                                                                                   const std::string& match) {
    (void)key;
    // Returns the first dictionary, in array order, whose DeviceTypes string lists match. Items
    // are comma-separated, spaces are removed and case is ignored, so "iPhone5, iPad4" matches
    // ipad4. Entries that are not dictionaries or lack the string are skipped.
    const platform::PlistValue::Array* entries = array.array();
    if (!entries) return nullptr;
    const std::string wanted = lowercase(match);
    for (const platform::PlistValue& entry : *entries) {
        if (!entry.isDict()) continue;
        const std::string* types = entry["DeviceTypes"].string();
        if (!types) continue;
        size_t start = 0;
        while (start <= types->size()) {
            size_t comma = types->find(',', start);
            if (comma == std::string::npos) comma = types->size();
            std::string part = types->substr(start, comma - start);
            part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
            if (lowercase(part) == wanted) return &entry;
            start = comma + 1;
        }
    }
    return nullptr;
}

const platform::PlistValue* GameEngineDevice::getDeviceSpecificDictionaryFromDictionary(const platform::PlistValue& dict,
                                                                                        const std::string& key) {
    const platform::PlistValue& array = dict[key];
    if (!array.isArray()) return nullptr;
    // Each name is tried over the whole array before the next. So a model entry anywhere beats an
    // earlier family entry, and default is the fallback.
    for (const std::string& match : {_deviceModel, _deviceFamily, std::string("default")})
        if (const platform::PlistValue* hit = getDeviceSpecificDictionaryFromArray(array, key, match)) return hit;
    return nullptr;
}

namespace {
const char* qualityName(int level) {
    // Level 2, 0 (not loaded) and any other value all read as Medium.
    switch (level) {
        case 1: return "Low";
        case 3: return "High";
        case 4: return "VeryHigh";
        default: return "Medium";
    }
}
}  // namespace

void GameEngineDevice::setConfiguredGraphicQuality(int level) {
    // Keeps and stores the level as given and tells observers even when it equals the old one. A
    // level outside 1 to 4 is logged as Medium.
    _graphicQuality = level;
    if (GameEngineStorage* store = GameEngineStorage::Instance()) store->setValueForKey(kGraphicQualityKey, level);
    QNLog("GameEngineDevice: Switched graphic quality to %s", qualityName(level));
    notifyGraphicQualityChangeObservers();
}

void GameEngineDevice::setConfiguredGraphicQualityByName(const std::string& name) {
    const std::string n = lowercase(name);
    int level = 0;
    // Names match regardless of case. Any other name is logged and leaves the level as it was.
    if (n == "low") level = 1;
    else if (n == "medium") level = 2;
    else if (n == "high") level = 3;
    else if (n == "veryhigh") level = 4;
    if (level == 0) {
        QNLog("GameEngineDevice: Invalid graphic quality in setConfiguredGraphicQualityByName");
        return;
    }
    setConfiguredGraphicQuality(level);
}

void GameEngineDevice::setDefaultGraphicQuality(int level) {
    GameEngineStorage* store = GameEngineStorage::Instance();
    // A level already saved in the store wins. Without a store, the default is applied in memory
    // only.
    if (store && store->hasKey(kGraphicQualityKey)) return;
    setConfiguredGraphicQuality(level);
}

void GameEngineDevice::loadGraphicQualityIfNeeded() {
    // If the store gives 0, the level is read again on the next query.
    if (_graphicQuality != 0) return;
    if (GameEngineStorage* store = GameEngineStorage::Instance()) _graphicQuality = store->getIntValueForKey(kGraphicQualityKey);
}

bool GameEngineDevice::configuredGraphicQualityMeets(int level) {
    loadGraphicQualityIfNeeded();
    // With level 3 configured, levels 2 and 3 are met and 4 is not.
    return _graphicQuality >= level;
}

std::string GameEngineDevice::configuredGraphicQualityName() {
    loadGraphicQualityIfNeeded();
    return qualityName(_graphicQuality);
}

void GameEngineDevice::registerGraphicQualityChangeObserver(NSObject* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    Ref<NSObject> keep(observer);
    // Duplicates are kept, so an observer registered twice is called twice per change. An object
    // that is not a GameEngineGraphicQualityObserver is held but never called.
    _targetsGraphicQualityChanged.push_back(keep);
    // A new observer is told at once, so it can apply the current quality.
    if (auto* o = dynamic_cast<GameEngineGraphicQualityObserver*>(observer)) o->graphicQualityChanged();
}

void GameEngineDevice::unRegisterGraphicQualityChangeObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    auto& v = _targetsGraphicQualityChanged;
    // Removes every entry for that pointer, duplicates included.
    v.erase(std::remove_if(v.begin(), v.end(), [observer](const Ref<NSObject>& r) { return r.get() == observer; }), v.end());
}

void GameEngineDevice::notifyGraphicQualityChangeObservers() {
    // Callbacks run with the lock held. Because the lock is recursive, they can register or
    // unregister on this thread without deadlock.
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    // A snapshot keeps every observer alive and the walk valid while callbacks change the list.
    const std::vector<Ref<NSObject>> snapshot = _targetsGraphicQualityChanged;
    for (const auto& target : snapshot)
        if (auto* o = dynamic_cast<GameEngineGraphicQualityObserver*>(target.get())) o->graphicQualityChanged();
}

std::vector<Ref<NSObject>> GameEngineDevice::targetsGraphicQualityChanged() {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    // Returns a copy, so the caller can walk it without holding the lock.
    return _targetsGraphicQualityChanged;
}

void GameEngineDevice::setTargetsGraphicQualityChanged(const std::vector<Ref<NSObject>>& targets) {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    _targetsGraphicQualityChanged = targets;
}
