#pragma once
// Store links in the store's affiliate form (affiliate parameter plus a campaign signature naming
// the application and the source), followed redirect by redirect in the background; the last
// redirecting address (or, without a redirect, the plain store address) is then opened. The
// store's web host is the "STORE_WEB_HOST" setting (empty: links keep their own form) and the
// affiliate token the "AFFILIATE_TOKEN" setting; the configuration may replace the parameter.
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "platform/foundation/NSObject.h"
#include "platform/net/IOPump.h"

class GameEngineAffiliate : public NSObject, public GameEngineAppConfigObserver {
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr long kTimeoutSeconds = 30;

    // First call: creates the single instance.
    static GameEngineAffiliate* Instance();
    bool init();
    void appConfigurationChanged() override;

    static std::string getCurrentCountryCode();
    // The store path from "app/" on, or "" when the link has none.
    static std::string makeAffiliateCompatibleLink(const std::string& link);
    static std::string getAffiliateLinkForPHG(const std::string& link, const std::string& countryCode,
                                              const std::string& signature);
    // An empty country code takes the device's.
    static std::string getNonAffiliateLinkFor(const std::string& link, const std::string& countryCode);
    static std::string getAffiliateLinkForCountry(const std::string& countryCode, const std::string& link,
                                                  const std::string& signature);
    static std::string getAffiliateLinkFor(const std::string& link, const std::string& signature);
    // An empty bundle identifier counts as "Unknown"; cut to 43 characters.
    static std::string generateSignature(const std::string& bundleID, const std::string& type);
    // The bundle's "CFBundleIdentifier", "" when missing.
    static std::string bundleIdentifier();

    // Ignored while a link is being followed.
    void openAffiliateFor(const std::string& link, const std::string& type);

    // One step of the connection: `redirectingURL` answered with a redirect to `next`.
    void willSendRequest(const std::string& next, const std::string& redirectingURL);
    void connectionDidFinishLoading();
    void connectionDidFail(const std::string& error);

    bool redirectInProgress() const { return _redirectInProgress; }
    const std::string& iTunesURL() const { return _iTunesURL; }
    void setITunesURL(const std::string& v) { _iTunesURL = v; }
    const std::string& iTunesFallbackURL() const { return _iTunesFallbackURL; }
    void setITunesFallbackURL(const std::string& v) { _iTunesFallbackURL = v; }
    const std::string& linkParamPHG() const { return _linkParamPHG; }
    void setLinkParamPHG(const std::string& v) { _linkParamPHG = v; }

protected:
    ~GameEngineAffiliate() override = default;

private:
    void request(const std::string& url, int hop);

    bool _redirectInProgress = false;
    std::string _iTunesURL;
    std::string _iTunesFallbackURL;
    std::string _linkParamPHG;
};
