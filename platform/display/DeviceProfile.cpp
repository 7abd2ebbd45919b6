/*
 * Picks the simulated device profile from a fixed table and offers small helpers about the host.
 * The choice is made lazily, at most once per process, from BRONDIX_DEVICE; an empty or unknown
 * name falls back to "retina-phone". setCurrentDeviceProfile can replace the choice later. The
 * machine string comes from uname, and the country code is parsed from LANG.
 */
#include "platform/display/DeviceProfile.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Log.h"

namespace platform {
namespace {
const char* const kDefaultProfile = "retina-phone";

// Guards chooseFromEnvironment so the environment is read only on the first call to
// currentDeviceProfile or setCurrentDeviceProfile.
std::once_flag gChosenOnce;
const DeviceProfile* gCurrent = nullptr;

void chooseFromEnvironment() {
    const char* env = std::getenv("BRONDIX_DEVICE");
    const DeviceProfile* p = nullptr;
    if (env && *env) {
        p = findDeviceProfile(env);
        if (!p) QNLog("brondix: unknown BRONDIX_DEVICE \"%s\", using \"%s\"", env, kDefaultProfile);
    }
    gCurrent = p ? p : findDeviceProfile(kDefaultProfile);
}
}  // namespace

const std::vector<DeviceProfile>& allDeviceProfiles() {
    // A function-local static, so the pointers findDeviceProfile hands out stay valid for the
    // whole process.
    static const std::vector<DeviceProfile> profiles = {
        {"phone", DeviceIdiom::Phone, 1, {480, 320}, 480, 320, 1},
        {"retina-phone", DeviceIdiom::Phone, 2, {480, 320}, 960, 640, 2},
        {"tall-phone", DeviceIdiom::Phone, 2, {568, 320}, 1136, 640, 2},
        {"tablet", DeviceIdiom::Tablet, 1, {1024, 768}, 1024, 768, 1},
        {"retina-tablet", DeviceIdiom::Tablet, 2, {1024, 768}, 1024, 768, 1},
    };
    return profiles;
}

const DeviceProfile* findDeviceProfile(const std::string& name) {
    for (const auto& p : allDeviceProfiles())
        if (p.name == name) return &p;
    return nullptr;
}

const DeviceProfile& currentDeviceProfile() {
    std::call_once(gChosenOnce, chooseFromEnvironment);
    return *gCurrent;
}

void setCurrentDeviceProfile(const std::string& name) {
    // Running the environment choice first means a later first call to currentDeviceProfile cannot
    // overwrite this override with BRONDIX_DEVICE.
    std::call_once(gChosenOnce, chooseFromEnvironment);
    const DeviceProfile* p = findDeviceProfile(name);
    if (!p) {
        QNLog("brondix: unknown device profile \"%s\", using \"%s\"", name.c_str(), kDefaultProfile);
        p = findDeviceProfile(kDefaultProfile);
    }
    gCurrent = p;
}

std::string machineString() {
    struct utsname u {};
    if (uname(&u) != 0) return "";
    return u.machine;
}

std::string systemVersion() { return "7.1"; }

std::string currentCountryCode() {
    // LANG looks like "en_US.UTF-8" or "de_DE@euro"; the country is the two letters after "_".
    const char* lang = std::getenv("LANG");
    if (!lang) return "";
    std::string s(lang);
    size_t us = s.find('_');
    // Two characters must follow "_". For "en" plus "_U", cc would be "U" and cc[1] the
    // terminating NUL, which isalpha rejects anyway.
    if (us == std::string::npos || us + 2 > s.size()) return "";
    std::string cc = s.substr(us + 1, 2);
    if (!std::isalpha(static_cast<unsigned char>(cc[0])) || !std::isalpha(static_cast<unsigned char>(cc[1])))
        return "";
    size_t end = us + 3;
    // The code must end the string or be followed by "." or "@": "en_US.UTF-8" gives "US", while
    // "en_USA" gives "".
    if (end < s.size() && s[end] != '.' && s[end] != '@') return "";
    for (auto& c : cc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return cc;
}

}  // namespace platform
