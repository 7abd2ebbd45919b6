#pragma once
// The simulated device, chosen once at start-up from BRONDIX_DEVICE (default "retina-phone").
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace platform {

enum class DeviceIdiom { Phone, Tablet };

struct DeviceProfile {
    std::string name;            // "phone", "retina-phone", "tall-phone", "tablet", "retina-tablet"
    DeviceIdiom idiom;
    float screenScale;           // the main screen's scale
    CGSize points;               // landscape size in points (480x320 ...)
    int windowWidth, windowHeight;  // landscape window size in pixels
    float directorContentScale;  // content scale the director runs with

    // The main screen's bounds as the original platform reports them: portrait, in points.
    CGRect screenBoundsPortrait() const { return CGRectMake(0, 0, points.height, points.width); }
};

// All profiles of the table, in the order above.
const std::vector<DeviceProfile>& allDeviceProfiles();
// Looks up by name; nullptr when unknown.
const DeviceProfile* findDeviceProfile(const std::string& name);
// The profile chosen for this process (BRONDIX_DEVICE, an unknown name falls back to the default
// with a log line). Tests may override it.
const DeviceProfile& currentDeviceProfile();
void setCurrentDeviceProfile(const std::string& name);

// uname's machine string ("x86_64") and the system version ("7.1").
std::string machineString();
std::string systemVersion();
// Two-letter country code from LANG ("en_US.UTF-8" -> "US"), empty when unknown.
std::string currentCountryCode();

}  // namespace platform
