/*
 * Lazily builds one shared record of the OS version, the device kind and the GL limits.
 * sharedConfiguration creates the single instance and parses the OS version at once. GL values
 * wait until some accessor calls getOpenGLvariables with a current context; that call fills every
 * GL field and the process-wide extension string in one pass, then stops querying.
 * checkForGLExtension reads that string directly, so it matches nothing until that pass has run.
 */
#include "engine/gl/QNConfiguration.h"

#include <cstdlib>
#include <cstring>

#include "engine/textures/QNFileUtils.h"
#include "engine/base/QNDirector.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/GLExtensions.h"

namespace {
QNConfiguration* gSharedConfiguration = nullptr;
// Read once per process, with the first context that asks.
std::string gGLExtensions;
}  // namespace

QNConfiguration* QNConfiguration::sharedConfiguration() {
    // Created and parsed on the first call; init's result is not checked because init always
    // returns true.
    if (!gSharedConfiguration) {
        gSharedConfiguration = new QNConfiguration();
        gSharedConfiguration->init();
    }
    return gSharedConfiguration;
}

QNConfiguration::~QNConfiguration() {
    // Clearing the global makes the next sharedConfiguration call build a fresh instance instead
    // of returning a destroyed one.
    if (gSharedConfiguration == this) gSharedConfiguration = nullptr;
}

uint32_t QNConfiguration::OSVersionFromString(const std::string& version) {
    uint32_t result = 0;
    const uint32_t weights[4] = {0x1000000, 0x10000, 0x100, 1};
    size_t start = 0;
    // Each dot-separated part is weighted by one byte, e.g. "10.3" gives 10 * 0x1000000 + 3 *
    // 0x10000 = 0x0A030000. An empty string reads 0.
    for (int i = 0; i < 4 && start <= version.size(); ++i) {
        size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Leading digits count, as a lenient integer read does.
        result += uint32_t(std::strtoul(part.c_str(), nullptr, 10)) * weights[i];
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return result;
}

bool QNConfiguration::init() {
    _OSVersion = OSVersionFromString(platform::systemVersion());
    return true;
}

void QNConfiguration::getOpenGLvariables() {
    if (_openGLInitialized) return;
    // Without a current context every query reads 0: ask again once there is one.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Returning before _openGLInitialized is set leaves every field at its default, so the next
    // accessor retries.
    if (!version) return;
    if (gGLExtensions.empty()) {
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        gGLExtensions = ext ? ext : "";
    }
    // GL_MAX_SAMPLES exists only with the multisample extension or an ES 3 context.
    bool es3 = std::strncmp(version, "OpenGL ES 3", 11) == 0;
    _maxSamplesAllowed = 0;
    // In the encoding above, 0x04000000 and up means major version 4 or later; otherwise the
    // sample limit stays 0.
    if (_OSVersion >= 0x04000000 && (es3 || checkForGLExtension("GL_APPLE_framebuffer_multisample")))
        glGetIntegerv(GL_MAX_SAMPLES_APPLE, &_maxSamplesAllowed);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    // Always reported as supported, with no query.
    _supportsNPOT = true;
    _supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    _supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA8888") ||
                        checkForGLExtension("GL_APPLE_texture_format_BGRA8888") ||
                        checkForGLExtension("GL_EXT_texture_format_BGRA8888");
    _supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    _supportsShareableVAO = checkForGLExtension("GL_APPLE_vertex_array_object");
    // Set last, so a pass that returned early above is repeated in full next time.
    _openGLInitialized = true;
}

bool QNConfiguration::checkForGLExtension(const std::string& name) const {
    return platform::extensionListContains(gGLExtensions.c_str(), name);
}

GLint QNConfiguration::maxTextureSize() {
    // Each accessor fills the GL fields first; without a current context it returns the zero or
    // false default.
    getOpenGLvariables();
    return _maxTextureSize;
}
GLint QNConfiguration::maxTextureUnits() {
    getOpenGLvariables();
    return _maxTextureUnits;
}
GLint QNConfiguration::maxSamplesAllowed() {
    getOpenGLvariables();
    return _maxSamplesAllowed;
}
bool QNConfiguration::supportsNPOT() {
    getOpenGLvariables();
    return _supportsNPOT;
}
bool QNConfiguration::supportsPVRTC() {
    getOpenGLvariables();
    return _supportsPVRTC;
}
bool QNConfiguration::supportsBGRA8888() {
    getOpenGLvariables();
    return _supportsBGRA8888;
}
bool QNConfiguration::supportsDiscardFramebuffer() {
    getOpenGLvariables();
    return _supportsDiscardFramebuffer;
}
bool QNConfiguration::supportsShareableVAO() {
    getOpenGLvariables();
    return _supportsShareableVAO;
}

QNDevice QNConfiguration::deviceForProfile(const platform::DeviceProfile& profile, float contentScale) {
    if (profile.idiom == platform::DeviceIdiom::Tablet)
        return contentScale == 2 ? kQNDeviceiPadRetinaDisplay : kQNDeviceiPad;
    if (profile.idiom != platform::DeviceIdiom::Phone) return kQNDeviceUnknown;
    // The screen's preferred mode, in portrait pixels.
    CGSize portrait = profile.screenBoundsPortrait().size;
    // Compares pixel sizes, e.g. 320 x 568 points at screen scale 2 gives 640 x 1136 and counts as
    // tall.
    bool tall = portrait.width * profile.screenScale == 640 && portrait.height * profile.screenScale == 1136;
    // Content scale 2 picks the kind one past the base kind; any other scale keeps the base kind.
    return (tall ? kQNDeviceiPhone5 : kQNDeviceiPhone) + (contentScale == 2 ? 1 : 0);
}

QNDevice QNConfiguration::runningDevice() const {
    // Recomputed from the current profile on every call, using the global content scale at that
    // moment.
    return deviceForProfile(platform::currentDeviceProfile(), globalContentScale);
}
