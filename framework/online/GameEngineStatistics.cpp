/*
 * Keeps usage history in gameEngineStorage and drives the rating prompt from it. Instance creates
 * the single object, and init loads or seeds the dates and the version, then registers for
 * configuration changes, which later settle an unknown install type and the rate counter. Each
 * activation calls updateStatistics, which resets per-version counters when the bundle version
 * changes and counts the start. Each resign calls updatePlayTime, which banks the active seconds.
 * Without storage, dates and the version live only in memory, counters read as 0 and no prompt is
 * shown.
 */
#include "framework/online/GameEngineStatistics.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "framework/app/GameEngineAppServices.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

GameEngineStatistics* gameEngineStatistics = nullptr;

namespace {

const char* const kInstallTypeKey = "appFirstInstallType";
const char* const kLastPlayedVersionKey = "StatisticsLastPlayedVersion";
const char* const kDateInstallKey = "StatisticsDateInstall";
const char* const kDateInstallVersionKey = "StatisticsDateInstallVersion";
const char* const kPlayTimeKey = "StatisticsPlayTime";
const char* const kStartCountOverallKey = "StatisticsGameStartCountOverall";
const char* const kStartCountKey = "StatisticsGameStartCount";
const char* const kSpecialCounterKey = "StatisticsRatingSpecialCounter";
const char* const kRateDeclinedKey = "StatisticsRateDeclined";
const char* const kRatedAlreadyKey = "StatisticsRatedAlready";
const char* const kRatingDateKey = "StatisticsRatingDate";
const char* const kReminderDateKey = "StatisticsRatingReminderDate";
// Seconds in a day; the prompt waits at least this long after the rating date and after a
// reminder.
const double kOneDay = 86400;

const char* installTypeName(int type) {
    switch (type) {
        case GameEngineStatistics::InstallPaid: return "PAID";
        case GameEngineStatistics::InstallFree: return "FREE";
        default: return "UNKNOWN";
    }
}

// Medium date and medium time, local zone: "Dec 13, 2026, 9:05:34 PM".
std::string mediumDate(platform::PlistDate date) {
    // Flooring moves fractions toward the past: 1.7 becomes 1 and -0.5 becomes -1.
    const time_t t = static_cast<time_t>(std::floor(date.unixTime()));
    struct tm tm {};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%b %-d, %Y, %-I:%M:%S %p", &tm);
    return text;
}

double systemDate() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    // Seconds plus microseconds as a fraction: tv_sec 100 with tv_usec 250000 gives 100.25.
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

}  // namespace

GameEngineStatistics* GameEngineStatistics::Instance() {
    // The destructor clears this global only when it points at the object being destroyed.
    if (!gameEngineStatistics) {
        gameEngineStatistics = new GameEngineStatistics();
        gameEngineStatistics->init();
    }
    return gameEngineStatistics;
}

GameEngineStatistics::~GameEngineStatistics() {
    if (gameEngineStatistics == this) gameEngineStatistics = nullptr;
}

double GameEngineStatistics::now() const { return _dateSource ? _dateSource() : systemDate(); }

bool GameEngineStatistics::init() {
    _requiredRateCounter = 10;
    const double unixNow = now();
    const auto nowDate = platform::PlistDate::fromUnixTime(unixNow);
    GameEngineStorage* store = gameEngineStorage;
    // A stored last-played version marks an earlier run. Without one, this is a first install and
    // its dates are seeded with now.
    if (store && store->hasKey(kLastPlayedVersionKey)) {
        if (auto type = store->getStringValueForKey(kInstallTypeKey)) {
            // A stored type other than "FREE" or "PAID", such as the "UNKNOWN" written on first
            // install, leaves InstallUnknown until appConfigurationChanged settles it.
            if (*type == "FREE")
                _appFirstInstallType = InstallFree;
            else if (*type == "PAID")
                _appFirstInstallType = InstallPaid;
        } else {
            // Ran before, under a version that did not record the type: it was bought.
            setInstallType(InstallPaid, false);
        }
        _lastPlayedVersion = store->getStringValueForKey(kLastPlayedVersionKey, "");
    } else {
        if (store) store->setValueForKey(kInstallTypeKey, std::string("UNKNOWN"));
        _lastPlayedVersion = "0.0";
        _dateInstall = nowDate;
        if (store) store->setValueForKey(kDateInstallKey, std::optional<platform::PlistDate>(nowDate));
    }
    QNLog("GameEngineStatistics: app was installed as %s", installTypeName(_appFirstInstallType));

    // A different bundle version restamps the version install date with now, so loadDate below
    // reads that new date.
    if (_lastPlayedVersion != getCurrentVersion() && store)
        store->setValueForKey(kDateInstallVersionKey, std::optional<platform::PlistDate>(nowDate));
    // Returns the stored date, or else writes now under the key and returns now, so an absent date
    // is fixed on first read. Without storage it is always now.
    const auto loadDate = [&](const char* key) {
        if (store) {
            if (auto d = store->getDateValueForKey(key)) return *d;
            store->setValueForKey(key, std::optional<platform::PlistDate>(nowDate));
        }
        return nowDate;
    };
    _dateInstall = loadDate(kDateInstallKey);
    _dateInstallVersion = loadDate(kDateInstallVersionKey);
    _dateStart = nowDate;

    QNLog("GameEngineStatistics: date app installed:     %s", mediumDate(_dateInstall).c_str());
    QNLog("GameEngineStatistics: date version installed: %s", mediumDate(_dateInstallVersion).c_str());
    QNLog("GameEngineStatistics: date start:             %s", mediumDate(_dateStart).c_str());
    QNLog("GameEngineStatistics: played for:             %d seconds",
          store ? store->getIntValueForKey(kPlayTimeKey) : 0);

    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    return true;
}

void GameEngineStatistics::setInstallType(int type, bool fromConfiguration) {
    _appFirstInstallType = type;
    if (gameEngineStorage) gameEngineStorage->setValueForKey(kInstallTypeKey, std::string(installTypeName(type)));
    if (fromConfiguration)
        QNLog("GameEngineStatistics: mark as %s install", installTypeName(type));
    if (gameEngineAnalytics)
        gameEngineAnalytics->logEventActionLabel("Install", "DeterminePurchase",
                                                 std::string(type == InstallFree ? "Free" : "Paid"));
}

void GameEngineStatistics::appConfigurationChanged() {
    const GameEngineConfigDigest* config = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr;
    if (!config) return;  // a first install stays unknown until a configuration arrives
    const std::optional<std::string> stored =
        gameEngineStorage ? gameEngineStorage->getStringValueForKey(kInstallTypeKey) : std::nullopt;
    // Only an unset or "UNKNOWN" type is replaced, so a recorded free or paid type survives later
    // configurations.
    if (!stored || *stored == "UNKNOWN") setInstallType(config->appIsFree ? InstallFree : InstallPaid, true);
    // A configuration without the counter keeps the current value, which is 10 unless changed.
    if (config->requiredRateCounter) _requiredRateCounter = *config->requiredRateCounter;
}

void GameEngineStatistics::updateStatistics() {
    const double unixNow = now();
    GameEngineStorage* store = gameEngineStorage;
    if (store) {
        // A new version's counters start over together or not at all; refused, they try again at the
        // next start, as the version stays the old one.
        if (_lastPlayedVersion != getCurrentVersion() &&
            store->setValuesForKeys({{kStartCountKey, 0},
                                     {kSpecialCounterKey, 0},
                                     {kRateDeclinedKey, false},
                                     {kRatedAlreadyKey, false},
                                     {kRatingDateKey, unixNow},
                                     {kReminderDateKey, 0.0},
                                     {kLastPlayedVersionKey, getCurrentVersion()}}))
            _lastPlayedVersion = getCurrentVersion();
        // This runs after the reset, so the first start of a new version leaves
        // StatisticsGameStartCount at 1.
        store->addToValueForKey(kStartCountOverallKey, 1);
        store->addToValueForKey(kStartCountKey, 1);
        // A rating date still at 0 becomes now, so the day wait in showRatingAlert counts from
        // this start.
        if (store->getDoubleValueForKey(kRatingDateKey) == 0) store->setValueForKey(kRatingDateKey, unixNow);
    } else if (_lastPlayedVersion != getCurrentVersion()) {
        // Without storage, only the in-memory version moves forward.
        updateLastPlayedVersion();
    }
    _dateResume = platform::PlistDate::fromUnixTime(unixNow);
    _active = true;
}

void GameEngineStatistics::applicationWillResignActive() { updatePlayTime(); }

void GameEngineStatistics::updatePlayTime() {
    // A resign without a resume, a second resign or a clock set back adds nothing.
    int seconds = 0;
    // Example: a resume at 100.0 and a resign at 165.9 add floor(65.9) = 65 seconds. A clock set
    // back gives a negative span, which max turns into 0.
    if (_active && _dateResume) seconds = static_cast<int>(std::max(0.0, std::floor(now() - _dateResume->unixTime())));
    _active = false;
    // The value addToValueForKey returns is logged as the total; without storage the total is just
    // this period.
    const int total = gameEngineStorage ? gameEngineStorage->addToValueForKey(kPlayTimeKey, seconds) : seconds;
    QNLog("GameEngineStatistics: Played for %d seconds, %d in total", seconds, total);
}

void GameEngineStatistics::updateLastPlayedVersion() {
    _lastPlayedVersion = getCurrentVersion();
    if (gameEngineStorage) gameEngineStorage->setValueForKey(kLastPlayedVersionKey, _lastPlayedVersion);
}

std::string GameEngineStatistics::getCurrentVersion() const {
    // Cached after the first read. A missing file, a non-string value or an empty string each
    // falls back to "1.0".
    if (_currentVersion.empty()) {
        const std::string path = platform::resourcePath("Info.plist");
        std::string error;
        const auto info = platform::readPlistDictFile(path, &error);
        const platform::PlistValue* version = info ? &(*info)["CFBundleVersion"] : nullptr;
        if (version && version->isString() && !version->string()->empty()) {
            _currentVersion = *version->string();
        } else {
            QNLog("GameEngineStatistics: no \"CFBundleVersion\" in %s%s%s, using 1.0", path.c_str(),
                  error.empty() ? "" : ": ", error.c_str());
            _currentVersion = "1.0";
        }
    }
    return _currentVersion;
}

int GameEngineStatistics::getGameStartCount(bool overall) const {
    return gameEngineStorage ? gameEngineStorage->getIntValueForKey(overall ? kStartCountOverallKey : kStartCountKey)
                             : 0;
}

void GameEngineStatistics::incSpecialRatingCounter() {
    if (gameEngineStorage) gameEngineStorage->addToValueForKey(kSpecialCounterKey, 1);
}

bool GameEngineStatistics::showRatingAlert() {
    GameEngineStorage* store = gameEngineStorage;
    // No prompt appears without storage, without a device, or without rate support. A decline or
    // an earlier rating stops it only for the current version, since updateStatistics clears both
    // flags on a version change.
    if (!store || !gameEngineDevice || !gameEngineDevice->isRateSupported()) return false;
    if (store->getBoolValueForKey(kRateDeclinedKey) || store->getBoolValueForKey(kRatedAlreadyKey)) return false;
    const double unixNow = now();
    // Worked case with a counter of 10: at special counter 3 the prompt also needs a day since the
    // rating date and at least 5 starts of this version. At 10 or more those waits are skipped,
    // but the day after a reminder still applies.
    if (store->getIntValueForKey(kSpecialCounterKey) < _requiredRateCounter) {
        if (unixNow - store->getDoubleValueForKey(kRatingDateKey) < kOneDay) return false;
        if (store->getIntValueForKey(kStartCountKey) < 5) return false;
    }
    if (unixNow - store->getDoubleValueForKey(kReminderDateKey) < kOneDay) return false;

    UIAlertView* alert = UIAlertView::alertViewWithTitle(
        "", "If you like this game please rate it to keep free updates coming. Thanks!", this, "No, thanks",
        {std::string("Rate ") + "Brondix", "Remind me later"});
    // Holding the alert here keeps it referenced while shown, with this object as its delegate.
    _ratingAlert = alert;
    alert->show();
    return true;
}

std::string GameEngineStatistics::ratingURL() {
    const std::string appId = gameEngineOnlineSetting("APP_ID");
    // atoll keeps only the leading digits, so "123abc" becomes 123, which is then printed back as
    // a plain number.
    const long long id = std::atoll(appId.c_str());
    return "itms-apps://" + gameEngineOnlineSetting("STORE_HOST") +
           "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" + std::to_string(id);
}

void GameEngineStatistics::alertViewClickedButtonAtIndex(UIAlertView*, int buttonIndex) {
    GameEngineStorage* store = gameEngineStorage;
    switch (buttonIndex) {
        case 0:
            // Index 0 is the cancel button, "No, thanks"; 1 and 2 follow the other titles in
            // order.
            if (store) store->setValueForKey(kRateDeclinedKey, true);
            break;
        case 1:
            // Stored before opening, so a refused open still counts as rated and the prompt stays
            // away for this version.
            if (store) store->setValueForKey(kRatedAlreadyKey, true);
            // The store's own scheme: this platform's opener refuses it, the answer stays stored.
            if (!GameEngineAppServices::openURL(ratingURL()))
                QNLog("GameEngineStatistics: the store's review page cannot be opened here");
            break;
        case 2:
            // Restarts the day wait that showRatingAlert checks.
            if (store) store->setValueForKey(kReminderDateKey, now());
            break;
        default: break;
    }
}

// Each of these is the seconds from now() back to the stored date; timeSinceAppResume stays 0
// until updateStatistics sets a resume date.
double GameEngineStatistics::timeSinceAppInstall() const { return now() - _dateInstall.unixTime(); }
double GameEngineStatistics::timeSinceAppVersionInstall() const { return now() - _dateInstallVersion.unixTime(); }
double GameEngineStatistics::timeSinceAppStart() const { return now() - _dateStart.unixTime(); }
double GameEngineStatistics::timeSinceAppResume() const { return _dateResume ? now() - _dateResume->unixTime() : 0; }

int GameEngineStatistics::secondsGamePlayed() const {
    const int stored = gameEngineStorage ? gameEngineStorage->getIntValueForKey(kPlayTimeKey) : 0;
    // Outside an active period, only banked seconds count. Inside one, the running span is added
    // without updatePlayTime's floor, but the int cast truncates it: stored 300 plus 12.7 active
    // seconds gives 312.
    if (!_active || !_dateResume) return stored;
    return stored + static_cast<int>(std::max(0.0, now() - _dateResume->unixTime()));
}
