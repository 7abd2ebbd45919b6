/*
 * Loads "<name>.menudata" property lists from the bundle, keeping each parsed root dictionary in a
 * shared cache by name, and turns the values read from them into numbers, strings and
 * device-specific keys. gameEngineMenuDataFile is the entry point for a file. The number helpers
 * all funnel through gameEngineMenuNumber, so ints and floats follow one parsing rule.
 * gameEngineMenuDeviceClass picks the key suffix that gameEngineMenuPosition appends to
 * "position".
 */
#include "framework/menus/GameEngineMenuData.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>

#include "engine/textures/QNFileUtils.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

platform::PlistValue* gameEngineMenuDataCache = nullptr;

const platform::PlistValue* gameEngineMenuDataFile(const std::string& name) {
    // The cache is made on first use here or in GameEngineMenuLayer::Instance, whichever runs
    // first.
    if (!gameEngineMenuDataCache) gameEngineMenuDataCache = new platform::PlistValue(platform::PlistValue::makeDict());
    if (const platform::PlistValue* cached = gameEngineMenuDataCache->find(name)) return cached;
    // A name that is not plain never reaches the file system; a name already cached is returned
    // before this check.
    if (!platform::isPlainFileName(name)) return nullptr;
    const std::string path = qnpath::appendingPathComponent(QNFileUtils::sharedFileUtils()->bundle(), name + ".menudata");
    std::string error;
    std::optional<platform::PlistValue> root = platform::readPlistDictFile(path, &error);
    if (!root) {
        // A missing file is silent; only a file that exists but fails to read or is not a
        // dictionary is logged.
        if (platform::fileExists(path)) QNLog("GameEngineMenuData: could not read %s.menudata: %s", name.c_str(), error.c_str());
        return nullptr;
    }
    // The root is moved into the cache, so the returned pointer refers to the cached copy; a
    // failed read adds no entry.
    gameEngineMenuDataCache->set(name, std::move(*root));
    return gameEngineMenuDataCache->find(name);
}

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a string; 0 when it has none.
double leadingDecimal(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    // The sign is consumed here and start lies after it, so from_chars only sees unsigned digits.
    // For "-3.7": negative is true, from_chars reads "3.7", and -3.7 is returned.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // Integer and fraction digits count together, so "-" or "." alone reads 0 while ".5" reads
    // 0.5.
    if (digits == 0) return 0;
    double value = 0;
    const auto result = std::from_chars(s.data() + start, s.data() + i, value, std::chars_format::fixed);
    // A value too large for a double makes from_chars fail, and it then reads 0.
    if (result.ec != std::errc()) return 0;
    return negative ? -value : value;
}
}  // namespace

double gameEngineMenuNumber(const platform::PlistValue& value) {
    double v = 0;
    if (value.isNumber())
        v = value.doubleValue();
    else if (const std::string* s = value.string())
        v = leadingDecimal(*s);
    // Infinities and NaN are of no use to a position, a size or a scale.
    return std::isfinite(v) ? v : 0;
}

int gameEngineMenuInt(const platform::PlistValue& value) {
    // Truncation comes before clamping: -2.9 reads -2, and 3e9 reads INT_MAX.
    const double v = std::trunc(gameEngineMenuNumber(value));
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

float gameEngineMenuFloat(const platform::PlistValue& value) {
    const double v = gameEngineMenuNumber(value);
    // Doubles beyond the float range are clamped so the conversion stays finite.
    if (v > double(FLT_MAX)) return FLT_MAX;
    if (v < -double(FLT_MAX)) return -FLT_MAX;
    return float(v);
}

const std::string* gameEngineMenuString(const platform::PlistValue& value) { return value.string(); }

std::string gameEngineMenuReducedName(const std::string& name) {
    // For "ui/btn-hd.png" this gives "btn.png".
    return gameEngineMenuReplacingAll(qnpath::lastPathComponent(name), "-hd", "");
}

std::string gameEngineMenuReplacingAll(const std::string& s, const std::string& from, const std::string& to) {
    // An empty pattern would match at every position and never advance, so the string is returned
    // unchanged.
    if (from.empty()) return s;
    std::string out;
    size_t i = 0;
    // The search resumes after each replaced match, so inserted text is never searched again. For
    // "a-hd-hd" with "-hd" → "", the result is "a".
    for (size_t at; (at = s.find(from, i)) != std::string::npos; i = at + from.size()) out += s.substr(i, at - i) + to;
    return out + s.substr(i);
}

GameEngineMenuDeviceClass gameEngineMenuDeviceClass() {
    // Tablet is checked first, so a device answering both reads Tablet; with no device it reads
    // Phone.
    if (gameEngineDevice && gameEngineDevice->isIPad()) return GameEngineMenuDeviceClass::Tablet;
    if (gameEngineDevice && gameEngineDevice->is4InchDevice()) return GameEngineMenuDeviceClass::FourInchPhone;
    return GameEngineMenuDeviceClass::Phone;
}

const char* gameEngineMenuDeviceSuffix(GameEngineMenuDeviceClass deviceClass) {
    switch (deviceClass) {
        case GameEngineMenuDeviceClass::Tablet: return "IPad";
        case GameEngineMenuDeviceClass::FourInchPhone: return "IPhone5";
        case GameEngineMenuDeviceClass::Phone: break;
    }
    return "IPhone";
}

CGPoint gameEngineMenuPosition(const platform::PlistValue& entry) {
    const std::string key = std::string("position") + gameEngineMenuDeviceSuffix(gameEngineMenuDeviceClass());
    // Both coordinates pass through gameEngineMenuInt, so 12.8 becomes 12 and a missing key
    // becomes 0. On a tablet the keys are "positionIPad.x" and "positionIPad.y".
    return CGPointMake(float(gameEngineMenuInt(entry[key + ".x"])), float(gameEngineMenuInt(entry[key + ".y"])));
}
