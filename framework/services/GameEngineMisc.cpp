/*
 * Text and time helpers for the interface: a version comparison, font-safe and width-limited
 * player names, several time-string formats built through a small snprintf helper, and a local
 * date some days away. The singleton keeps no state these methods change; getShortPlayerName only
 * reads its text measurer when one is set.
 */
#include "framework/services/GameEngineMisc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "engine/labels/QNLabelProtocol.h"
#include "platform/text/Font.h"

// Answers -1, 0 or 1. Digit runs compare as numbers and other characters byte by byte: "7.1"
// against "7.0.4" stops at 1 > 0, "10.0" against "9.3" stops at the longer run, and "7.0" beats
// "7" by having characters left over.
int gameEngineCompareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            // Leading zeros do not count; then the longer run is the larger number.
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            const std::string ra = a.substr(si, ei - si), rb = b.substr(sj, ej - sj);
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (ra != rb) return ra < rb ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

GameEngineMisc* gameEngineMisc = nullptr;

namespace {

// A lone surrogate (a pair cut in half) becomes U+FFFD.
std::string toUtf8(const std::u16string& s) { return qnUTF8FromUTF16(s); }

// Arguments beyond those fmt uses are ignored.
std::string format(const char* fmt, int a, int b = 0, int c = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

}  // namespace

GameEngineMisc* GameEngineMisc::Instance() {
    if (!gameEngineMisc) gameEngineMisc = new GameEngineMisc();
    return gameEngineMisc;
}

GameEngineMisc::~GameEngineMisc() {
    if (gameEngineMisc == this) gameEngineMisc = nullptr;
}

std::string GameEngineMisc::makeValidBMFontString(const std::string& text) {
    std::u16string u = qnUTF16FromUTF8(text);
    // Units from 0x800 up, surrogates included, become '_', so each character needs at most two
    // UTF-8 bytes and a character outside the basic plane becomes two underscores; the cut at 254
    // therefore never leaves half a pair in the output.
    if (u.size() > 254) u.resize(254);
    for (char16_t& c : u)
        if (c >= 0x800) c = u'_';
    return toUtf8(u);
}

std::optional<std::string> GameEngineMisc::getShortPlayerName(const std::optional<std::string>& name,
                                                              const std::string& fontName, int fontSize,
                                                              int maxWidth, bool removeUnichars) {
    if (!name) return std::nullopt;
    const std::string full = removeUnichars ? makeValidBMFontString(*name) : *name;
    // Uses the injected measurer when set, otherwise the platform font metrics; negative widths
    // count as 0.
    auto measure = [&](const std::string& s) {
        float w = _measurer ? _measurer->widthOfText(s, fontName, fontSize)
                            : platform::textWidth(s, fontName, static_cast<float>(fontSize));
        return w > 0 ? w : 0.0f;
    };
    const float dotsWidth = measure("...");
    const std::u16string units = qnUTF16FromUTF8(full);
    // Names under 8 UTF-16 units are never shortened.
    if (units.size() < 8) return toUtf8(units);
    const std::string text = toUtf8(units);
    if (measure(text) <= static_cast<float>(maxWidth)) return text;
    // The longest cut of 8 characters or more that fits with the dots. A longer cut is never narrower,
    // so halving the range finds it; measuring every cut from the first character made a long name
    // from outside quadratic.
    size_t low = 8, high = units.size() - 1, best = 0;
    while (low <= high) {
        const size_t cut = low + (high - low) / 2;
        if (measure(toUtf8(units.substr(0, cut))) <= static_cast<float>(maxWidth) - dotsWidth) {
            best = cut;
            low = cut + 1;
        } else {
            high = cut - 1;
        }
    }
    // Reached when no cut fits with the dots, including a too-wide 8-unit name, which skips the
    // search; the first 7 units come back without dots.
    if (best == 0) return toUtf8(units.substr(0, 7));
    return toUtf8(units.substr(0, best)) + "...";
}

std::string GameEngineMisc::convertFloatToTimeString(float seconds) {
    const int t = static_cast<int>(seconds * 100);
    const int hundredths = t % 100;
    const int whole = t / 100;
    const int minutes = whole / 60, secs = whole % 60;
    // Example 75.5 s: t 7550, hundredths 50, 75 whole seconds, so 1 minute 15 and "1:15.50"; 7.0 s
    // gives "7.00" through the zero-padded form.
    if (whole > -60 && whole < 60) return format(hundredths > 9 ? "%d.%d" : "%d.0%d", secs, hundredths);
    const char* fmt = secs > 9 ? (hundredths > 9 ? "%d:%d.%d" : "%d:%d.0%d") : (hundredths > 9 ? "%d:0%d.%d" : "%d:0%d.0%d");
    return format(fmt, minutes, secs, hundredths);
}

std::string GameEngineMisc::convertSecondsToFixedTimeString(int seconds) {
    // Example 75 gives "01:15.00"; the hundredths are always zero.
    return format("%02d:%02d.%02d", seconds / 60, seconds % 60, 0);
}

std::string GameEngineMisc::convertTimeToFixedTimeString(float seconds) {
    // k is the time in hundredths: 75.5 gives 755000 / 100 = 7550, printed "01:15.50".
    const int k = static_cast<int>(seconds * 10000) / 100;
    return format("%02d:%02d.%02d", (k / 100) / 60, (k / 100) % 60, k % 100);
}

std::string GameEngineMisc::convertTimeToFixedTimeStringShort(float seconds) {
    const int k = static_cast<int>(seconds * 10000) / 100;
    const int w = k / 100;
    // Under a minute only seconds show, two digits from 10 on: 3.5 gives "3.50", 12.5 gives
    // "12.50"; under ten minutes the minutes are space-padded, so 75.5 gives " 1:15.50".
    if (w > -60 && w < 60) return format(w > 9 ? "%02d.%02d" : "%d.%02d", w, k % 100);
    return format(w >= 600 ? "%02d:%02d.%02d" : "%2d:%02d.%02d", w / 60, w % 60, k % 100);
}

std::chrono::system_clock::time_point GameEngineMisc::getDateForDaysAtHourAndMinute(int days, int hour, int min) {
    return getDateForDaysAtHourAndMinute(days, hour, min, std::chrono::system_clock::now());
}

std::chrono::system_clock::time_point GameEngineMisc::getDateForDaysAtHourAndMinute(
    int days, int hour, int min, std::chrono::system_clock::time_point now) {
    using Clock = std::chrono::system_clock;
    // The clock counts finer than seconds in 64 bits: about 292 years either side of 1970.
    constexpr std::time_t kClockSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    // Limiting days keeps the product with 86400 in range before the overflow-checked addition.
    days = std::clamp(days, -kMaxDaysAway, kMaxDaysAway);
    std::time_t then = 0;
    // Every failure from here on answers now unchanged.
    if (__builtin_add_overflow(Clock::to_time_t(now), static_cast<std::time_t>(days) * 86400, &then)) return now;
    std::tm parts{};
    if (!localtime_r(&then, &parts)) return now;
    // The hour and minute are set on the local date reached, so the result is that wall-clock
    // time; tm_isdst -1 lets mktime decide daylight saving for that date.
    parts.tm_hour = std::clamp(hour, 0, 23);
    parts.tm_min = std::clamp(min, 0, 59);
    parts.tm_sec = 0;
    parts.tm_isdst = -1;
    const std::time_t date = std::mktime(&parts);
    // Besides the mktime failure value, seconds outside the clock's range are refused before
    // from_time_t could overflow.
    if (date == static_cast<std::time_t>(-1) || date > kClockSeconds || date < -kClockSeconds) return now;
    return Clock::from_time_t(date);
}
