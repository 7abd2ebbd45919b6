/*
 * Builds store links on the store host from the online settings. Each link is rewritten to its
 * "app/..." path under a country code, with the affiliate parameter and a signature.
 * openAffiliateFor requests that link without following redirects and follows each one itself up
 * to a limit. It then opens the last redirecting address or a plain country link, and a flag drops
 * new calls while one runs.
 */
#include "framework/online/GameEngineAffiliate.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "framework/app/GameEngineAppServices.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void removeAll(std::string& s, const std::string& what) {
    if (what.empty()) return;
    // Every occurrence is erased, searching onward from the index where the last one was removed.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string storeHost() { return gameEngineOnlineSetting("STORE_WEB_HOST"); }

}  // namespace

GameEngineAffiliate* GameEngineAffiliate::Instance() {
    static GameEngineAffiliate* instance = [] {
        auto* a = new GameEngineAffiliate();
        a->init();
        return a;
    }();
    return instance;
}

bool GameEngineAffiliate::init() {
    const std::string token = gameEngineOnlineSetting("AFFILIATE_TOKEN");
    // Without an "AFFILIATE_TOKEN" setting the parameter is empty, and no affiliate parameter is
    // appended.
    _linkParamPHG = token.empty() ? "" : "at=" + token;
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    return true;
}

void GameEngineAffiliate::appConfigurationChanged() {
    const GameEngineConfigDigest* config = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr;
    // A configuration without the parameter keeps the current value rather than clearing it.
    if (config && config->linkParamPHG) _linkParamPHG = *config->linkParamPHG;
}

std::string GameEngineAffiliate::getCurrentCountryCode() {
    return gameEngineDevice ? gameEngineDevice->getCurrentCountryCode() : std::string();
}

std::string GameEngineAffiliate::makeAffiliateCompatibleLink(const std::string& link) {
    std::string rest = link;
    const std::string host = storeHost();
    if (!host.empty()) {
        removeAll(rest, "http://" + host + "/us/");
        removeAll(rest, "https://" + host + "/us/");
    }
    if (rest.size() >= 4 && strncasecmp(rest.c_str(), "app/", 4) == 0) return rest;
    const size_t at = rest.find("app/");
    return at == std::string::npos ? std::string() : rest.substr(at);
}

std::string GameEngineAffiliate::getAffiliateLinkForPHG(const std::string& link, const std::string& countryCode,
                                                        const std::string& signature) {
    const std::string path = makeAffiliateCompatibleLink(link);
    const std::string host = storeHost();
    // Without an app path or a store host the link comes back unchanged, which openAffiliateFor
    // uses to tell that no affiliate form exists.
    if (path.empty() || host.empty()) return link;
    std::string out = "https://" + host + "/" + lower(countryCode) + "/" + path;
    const std::string& param = Instance()->linkParamPHG();
    if (!param.empty()) out += (path.find('?') == std::string::npos ? "?" : "&") + param;
    if (!signature.empty()) out += (out.find('?') == std::string::npos ? "?ct=" : "&ct=") + signature;
    return out;
}

std::string GameEngineAffiliate::getNonAffiliateLinkFor(const std::string& link, const std::string& countryCode) {
    const std::string path = makeAffiliateCompatibleLink(link);
    const std::string host = storeHost();
    if (path.empty() || host.empty()) return link;
    const std::string country = countryCode.empty() ? getCurrentCountryCode() : countryCode;
    return "https://" + host + "/" + lower(country) + "/" + path;
}

std::string GameEngineAffiliate::getAffiliateLinkForCountry(const std::string& countryCode, const std::string& link,
                                                            const std::string& signature) {
    return getAffiliateLinkForPHG(link, countryCode, signature);
}

std::string GameEngineAffiliate::getAffiliateLinkFor(const std::string& link, const std::string& signature) {
    const std::string country = getCurrentCountryCode();
    return getAffiliateLinkForPHG(link, country.empty() ? "US" : country, signature);
}

std::string GameEngineAffiliate::generateSignature(const std::string& bundleID, const std::string& type) {
    std::string s = (bundleID.empty() ? "Unknown" : bundleID) + "_" + type;
    // Signatures are capped at 43 characters, and an empty bundle ID becomes "Unknown", as in
    // "Unknown_banner".
    if (s.size() >= 44) s.resize(43);
    return s;
}

std::string GameEngineAffiliate::bundleIdentifier() {
    // Read once from the bundle's Info.plist; a missing file or key gives an empty string for the
    // life of the process.
    static const std::string id = [] {
        const auto info = platform::readPlistDictFile(platform::resourcePath("Info.plist"), nullptr);
        return info ? (*info)["CFBundleIdentifier"].stringValue() : std::string();
    }();
    return id;
}

void GameEngineAffiliate::openAffiliateFor(const std::string& link, const std::string& type) {
    // While a request chain is running, further calls are dropped.
    if (_redirectInProgress) return;
    _redirectInProgress = true;
    const std::string bundleID = bundleIdentifier();
    const std::string signature = generateSignature(bundleID, type);
    const std::string affiliate = getAffiliateLinkFor(link, signature);
    QNLog("linkTo      : %s", platform::logText(link).c_str());
    QNLog("type        : %s", type.c_str());
    QNLog("bundleID    : %s", bundleID.c_str());
    QNLog("signature   : %s", signature.c_str());
    QNLog("link        : %s", platform::logText(affiliate).c_str());
    const bool hasAffiliateForm = affiliate != link;
    // The fallback is the plain country link when an affiliate form was built, else the original
    // link.
    _iTunesFallbackURL = hasAffiliateForm ? getNonAffiliateLinkFor(link, getCurrentCountryCode()) : link;
    // An address from an earlier link must never open for this one.
    _iTunesURL.clear();
    request(hasAffiliateForm ? affiliate : link, 0);
}

void GameEngineAffiliate::request(const std::string& url, int hop) {
    platform::HttpRequest req;
    req.url = url;
    req.followRedirects = false;
    req.timeoutSeconds = kTimeoutSeconds;
    // The callback holds a reference so the service lives until the response arrives.
    Ref<GameEngineAffiliate> self(this);
    platform::IOPump::shared().get(req, [self, url, hop](const platform::HttpResponse& r) {
        // Each final outcome ends the chain through connectionDidFinishLoading or
        // connectionDidFail, and both clear the in-progress flag.
        if (r.transportFailed) return self->connectionDidFail(r.error);
        if (!r.redirectURL.empty()) {
            if (hop >= kMaxRedirects) return self->connectionDidFail("too many redirects");
            // The address that answered with this redirect is recorded before the next hop.
            self->willSendRequest(r.redirectURL, url);
            // The pump refuses anything but http and https, which fails the link.
            return self->request(r.redirectURL, hop + 1);
        }
        // A 3xx answer with no redirect address fails, except 304, which counts as finished.
        if (r.status >= 300 && r.status < 400 && r.status != 304)
            return self->connectionDidFail("redirect without a usable address");
        self->connectionDidFinishLoading();
    });
}

void GameEngineAffiliate::willSendRequest(const std::string& next, const std::string& redirectingURL) {
    (void)next;
    _iTunesURL = redirectingURL;
}

void GameEngineAffiliate::connectionDidFinishLoading() {
    // Opens the last address that answered with a redirect, or the fallback when none did.
    GameEngineAppServices::openURL(_iTunesURL.empty() ? _iTunesFallbackURL : _iTunesURL);
    _redirectInProgress = false;
}

void GameEngineAffiliate::connectionDidFail(const std::string& error) {
    QNLog("GameEngineAffiliate: %s", platform::logText(error).c_str());
    // On failure nothing is opened, and clearing the flag lets a later call try again.
    _redirectInProgress = false;
}
