#pragma once
// What the game runs on: family and model from the machine string, a performance class, the
// logical (phone-sized) screen, background scale factors, the graphic-quality setting with its
// observers, and the frame rate measured over three windows. Constructing it reads no settings,
// so it can be made before the key-value store.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

// Optional callback of graphic-quality observers.
class GameEngineGraphicQualityObserver {
public:
    virtual ~GameEngineGraphicQualityObserver() = default;
    virtual void graphicQualityChanged() {}
};

// Four colour bytes, as the background colour is given.
struct GameEngineColor4B {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

class GameEngineDevice : public NSObject {
public:
    static GameEngineDevice* Instance();
    ~GameEngineDevice() override;

    // Detects the current device profile and the machine string.
    bool init();
    // The same from a given profile and machine string (tests pin them).
    bool initWithProfile(const platform::DeviceProfile& profile, const std::string& machine);

    // One frame of the frame-rate measurement; the frame hook calls it.
    void computeFramsPerSecond(float dt);

    CGPoint convertTouchToLogical(CGPoint viewPoint);
    CGPoint normalizeTouchPoint(CGPoint p) { return p; }
    float fixAspectRatioPositionForX(float x);
    float fixAspectRatioPositionForY(float y);
    CGPoint fixAspectRatioPositionForPointX(CGPoint p);
    CGPoint fixAspectRatioPositionForPointY(CGPoint p);
    CGPoint fixAspectRatioPositionForPoint(CGPoint p);

    // Stores the colour and sets the GL clear colour from it.
    void setBackgroundColor(GameEngineColor4B color);
    GameEngineColor4B backgroundColor() const { return _backgroundColor; }

    std::string getCurrentCountryCode();
    // Numeric comparison of dotted versions: "7.1" >= "7.0.4", "10.0" > "9.3".
    bool isIOSVersionOrGreater(const std::string& version);
    std::string getDocumentRelativePath(const std::string& fileName);

    // Configuration lookup: the first dictionary of the array whose "DeviceTypes" (comma-separated,
    // spaces ignored, any case) names match; entries of the wrong kind are skipped. The result points
    // into the argument; nullptr when nothing matches. The key takes no part.
    const platform::PlistValue* getDeviceSpecificDictionaryFromArray(const platform::PlistValue& array,
                                                                     const std::string& key, const std::string& match);
    // The array under key, looked up with the model, then the family, then "default".
    const platform::PlistValue* getDeviceSpecificDictionaryFromDictionary(const platform::PlistValue& dict,
                                                                          const std::string& key);

    // Graphic quality: 1 Low, 2 Medium, 3 High, 4 VeryHigh; kept in the main store under "GraphicQuality".
    void setConfiguredGraphicQuality(int level);
    void setConfiguredGraphicQualityByName(const std::string& name);
    void setDefaultGraphicQuality(int level);
    bool configuredGraphicQualityMeets(int level);
    std::string configuredGraphicQualityName();
    // The observer is retained; it is told at once when it implements GameEngineGraphicQualityObserver.
    void registerGraphicQualityChangeObserver(NSObject* observer);
    void unRegisterGraphicQualityChangeObserver(NSObject* observer);
    void notifyGraphicQualityChangeObservers();

    // Fields.
    float backgroundImageScaleFactor() const { return _backgroundImageScaleFactor; }
    void setBackgroundImageScaleFactor(float v) { _backgroundImageScaleFactor = v; }
    float backgroundImageScaleFactorX() const { return _backgroundImageScaleFactorX; }
    void setBackgroundImageScaleFactorX(float v) { _backgroundImageScaleFactorX = v; }
    float backgroundImageScaleFactorY() const { return _backgroundImageScaleFactorY; }
    void setBackgroundImageScaleFactorY(float v) { _backgroundImageScaleFactorY = v; }
    CGSize logicalScreenSize() const { return _logicalScreenSize; }
    void setLogicalScreenSize(CGSize v) { _logicalScreenSize = v; }
    CGPoint logicalScreenCenter() const { return _logicalScreenCenter; }
    void setLogicalScreenCenter(CGPoint v) { _logicalScreenCenter = v; }
    float glDrawRatio() const { return _glDrawRatio; }
    void setGlDrawRatio(float v) { _glDrawRatio = v; }
    bool isIPad() const { return _isIPad; }
    bool isRetinaDevice() const { return _isRetinaDevice; }
    bool hasDeviceMultitasking() const { return _hasDeviceMultitasking; }
    bool is4InchDevice() const { return _is4InchDevice; }
    bool isAndroid() const { return _isAndroid; }
    bool isAmazon() const { return _isAmazon; }
    bool isMacOS() const { return _isMacOS; }
    bool isSamsung() const { return _isSamsung; }
    bool isConsole() const { return _isConsole; }
    bool isTouchDevice() const { return _isTouchDevice; }
    bool isExternalLinkSupported() const { return _isExternalLinkSupported; }
    bool isRateSupported() const { return _isRateSupported; }
    bool isVideoPlaybackSupported() const { return _isVideoPlaybackSupported; }
    std::uint32_t devicePerformance() const { return _devicePerformance; }
    const std::string& deviceModelExact() const { return _deviceModelExact; }
    void setDeviceModelExact(const std::string& v) { _deviceModelExact = v; }
    const std::string& deviceModel() const { return _deviceModel; }
    void setDeviceModel(const std::string& v) { _deviceModel = v; }
    const std::string& deviceFamily() const { return _deviceFamily; }
    void setDeviceFamily(const std::string& v) { _deviceFamily = v; }
    // Empty when unset.
    const std::string& appConfigPlatformKey() const { return _appConfigPlatformKey; }
    void setAppConfigPlatformKey(const std::string& v) { _appConfigPlatformKey = v; }
    float fpsLast100msec() const { return _fpsLast100msec; }
    float fpsLast1sec() const { return _fpsLast1sec; }
    float fpsLast3secs() const { return _fpsLast3secs; }
    int graphicQuality() const { return _graphicQuality; }
    std::vector<Ref<NSObject>> targetsGraphicQualityChanged();
    void setTargetsGraphicQualityChanged(const std::vector<Ref<NSObject>>& targets);

private:
    void parseMachineString(const std::string& machine);
    void loadGraphicQualityIfNeeded();

    float _backgroundImageScaleFactor = 1;
    float _backgroundImageScaleFactorX = 1;
    float _backgroundImageScaleFactorY = 1;
    CGSize _logicalScreenSize{480, 320};
    CGPoint _logicalScreenCenter{240, 160};
    float _glDrawRatio = 1;
    bool _isIPad = false, _isRetinaDevice = false, _hasDeviceMultitasking = false, _is4InchDevice = false;
    bool _isAndroid = false, _isAmazon = false, _isMacOS = false, _isSamsung = false, _isConsole = false;
    bool _isTouchDevice = true, _isExternalLinkSupported = true, _isRateSupported = true,
         _isVideoPlaybackSupported = true;
    std::uint32_t _devicePerformance = 3;
    std::string _deviceModelExact = "iPhone5";
    std::string _deviceModel = "iPhone5";
    std::string _deviceFamily = "iPhone";
    std::string _appConfigPlatformKey;
    GameEngineColor4B _backgroundColor;
    std::uint32_t _frames100msec = 0, _frames1sec = 0, _frames3secs = 0;
    float _time100msec = 0, _time1sec = 0, _time3secs = 0;
    float _fpsLast100msec = 0, _fpsLast1sec = 0, _fpsLast3secs = 0;
    int _graphicQuality = 0;
    std::vector<Ref<NSObject>> _targetsGraphicQualityChanged;
    // Recursive: an observer may register or unregister from inside its callback.
    std::recursive_mutex _observersLock;
};

extern GameEngineDevice* gameEngineDevice;
// gameEngineFrameHook (engine/base/QNDirector.h) is installed when the device is made.
