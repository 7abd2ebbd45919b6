#pragma once
// Usage history in the main key-value store (install dates, start counters, play time, the version
// last played, the install type: free or paid when first installed) and the rating prompt, which asks
// for a store rating once enough starts and days have passed and remembers the answer.
#include <functional>
#include <optional>
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "platform/app/UIAlertView.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class GameEngineStatistics : public NSObject, public GameEngineAppConfigObserver, public UIAlertViewDelegate {
public:
    enum InstallType { InstallUnknown = 0, InstallPaid = 1, InstallFree = 2 };
    // Wall-clock seconds since 1970.
    using DateSource = std::function<double()>;

    // First call: creates the statistics into gameEngineStatistics. Reads gameEngineStorage, tells
    // gameEngineAnalytics and registers with gameEngineAppConfig when they exist.
    static GameEngineStatistics* Instance();
    // Tests set the date source and the version before init.
    bool init();

    // Settles an unknown install type from "Pricing", reads "Statistics" / "RequiredRateCounter".
    void appConfigurationChanged() override;
    // One start: the application became active.
    void updateStatistics();
    void applicationWillResignActive();
    // Adds the whole seconds of the active period to "StatisticsPlayTime", once per period.
    void updatePlayTime();
    void updateLastPlayedVersion();
    // The bundle's "CFBundleVersion".
    std::string getCurrentVersion() const;
    int getGameStartCount(bool overall) const;
    void incSpecialRatingCounter();

    // Shows the three-button rating alert when it is due; answers whether it was shown.
    bool showRatingAlert();
    // 0 declined, 1 rate now (the store's review page), 2 remind me later.
    void alertViewClickedButtonAtIndex(UIAlertView* alertView, int buttonIndex) override;

    double timeSinceAppInstall() const;
    double timeSinceAppVersionInstall() const;
    double timeSinceAppStart() const;
    // 0 before the first activation.
    double timeSinceAppResume() const;
    // Stored play time plus the running active period.
    int secondsGamePlayed() const;

    int requiredRateCounter() const { return _requiredRateCounter; }
    int appFirstInstallType() const { return _appFirstInstallType; }
    void setAppFirstInstallType(int type) { _appFirstInstallType = type; }
    const std::string& lastPlayedVersion() const { return _lastPlayedVersion; }
    void setLastPlayedVersion(const std::string& v) { _lastPlayedVersion = v; }
    platform::PlistDate dateInstall() const { return _dateInstall; }
    void setDateInstall(platform::PlistDate d) { _dateInstall = d; }
    platform::PlistDate dateInstallVersion() const { return _dateInstallVersion; }
    void setDateInstallVersion(platform::PlistDate d) { _dateInstallVersion = d; }
    platform::PlistDate dateStart() const { return _dateStart; }
    void setDateStart(platform::PlistDate d) { _dateStart = d; }
    std::optional<platform::PlistDate> dateResume() const { return _dateResume; }
    void setDateResume(std::optional<platform::PlistDate> d) { _dateResume = d; }
    UIAlertView* ratingAlert() const { return _ratingAlert.get(); }
    void setRatingAlert(UIAlertView* alert) { _ratingAlert = alert; }

    // nullptr restores the system's wall clock.
    void setDateSource(DateSource source) { _dateSource = std::move(source); }
    // Replaces the bundle's version (tests); empty reads the bundle again.
    void setCurrentVersion(const std::string& version) { _currentVersion = version; }
    // "itms-apps://<STORE_HOST>/...&id=<APP_ID>", from the settings.
    static std::string ratingURL();

protected:
    ~GameEngineStatistics() override;

private:
    double now() const;
    void setInstallType(int type, bool fromConfiguration);

    int _requiredRateCounter = 10;
    platform::PlistDate _dateInstall;
    int _appFirstInstallType = InstallUnknown;
    std::string _lastPlayedVersion;
    platform::PlistDate _dateInstallVersion;
    platform::PlistDate _dateStart;
    std::optional<platform::PlistDate> _dateResume;
    Ref<UIAlertView> _ratingAlert;
    bool _active = false;  // an active period whose play time is not counted yet
    DateSource _dateSource;
    mutable std::string _currentVersion;
};

extern GameEngineStatistics* gameEngineStatistics;
