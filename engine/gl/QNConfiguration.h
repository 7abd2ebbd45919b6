#pragma once
// What the device and its GL implementation offer. GL values are read on the first question that
// needs them, with the main context current, and never again.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>

#include "platform/foundation/NSObject.h"

namespace platform {
struct DeviceProfile;
}

// Device kinds: kQNDeviceiPhone (0) to kQNDeviceiPadRetinaDisplay (5) are declared with the file
// lookup, which builds its search order from them; any other kind of device is -1.
using QNDevice = int;
inline constexpr QNDevice kQNDeviceUnknown = -1;

class QNConfiguration : public NSObject {
public:
    static QNConfiguration* sharedConfiguration();

    QNConfiguration() = default;
    bool init();

    // One byte per component: "7.1.2" -> 0x07010200; a fifth component or later adds nothing.
    static uint32_t OSVersionFromString(const std::string& version);
    // The device kind of a profile at a content scale.
    static QNDevice deviceForProfile(const platform::DeviceProfile& profile, float contentScale);

    void getOpenGLvariables();
    // Exact token match in the extension string.
    bool checkForGLExtension(const std::string& name) const;

    GLint maxTextureSize();
    GLint maxTextureUnits();
    GLint maxSamplesAllowed();
    bool supportsNPOT();
    bool supportsPVRTC();
    bool supportsBGRA8888();
    bool supportsDiscardFramebuffer();
    bool supportsShareableVAO();
    uint32_t OSVersion() const { return _OSVersion; }
    QNDevice runningDevice() const;
    void dumpInfo() const {}

protected:
    ~QNConfiguration() override;

private:
    bool _openGLInitialized = false;
    GLint _maxTextureSize = 0;
    bool _supportsPVRTC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsShareableVAO = false;
    GLint _maxSamplesAllowed = 0;
    GLint _maxTextureUnits = 0;
    uint32_t _OSVersion = 0;
};
