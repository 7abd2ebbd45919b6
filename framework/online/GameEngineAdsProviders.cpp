/*
 * Implements the banner providers. A shared base owns one banner view, keeps its position and
 * size, places it over the GL view and removes it. MoPub and AdMob differ only in how they create
 * and size the view. Rectangles are taken through the service when it has an active provider, and
 * the Instance functions make each provider once into its global.
 */
#include "framework/online/GameEngineAdsProviders.h"

#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLView.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/online/GameEngineAds.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/app/UIApplication.h"
#include "platform/app/UIViewController.h"

GameEngineAdsMopub* gameEngineAdsMopub = nullptr;
GameEngineAdsAdmob* gameEngineAdsAdmob = nullptr;

namespace {

// The ad unit under "Ads", or nullopt when the configuration has none.
std::optional<std::string> adUnit(const char* key) {
    const GameEngineConfigDigest* config = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr;
    if (!config) return std::nullopt;
    // Any key other than "MopubID" reads the AdMob unit, and the value comes from the digest even
    // when its "Ads" section is marked not present.
    return key == std::string_view("MopubID") ? config->ads.mopubID : config->ads.admobID;
}

UIViewController* applicationRootViewController() {
    UIApplicationDelegate* delegate = UIApplication::sharedApplication()->delegate();
    auto* appDelegate = dynamic_cast<GameEngineAppDelegate*>(delegate);
    UIWindow* window = appDelegate ? appDelegate->window() : nullptr;
    return window ? window->rootViewController() : nullptr;
}

}  // namespace

CGRect GameEngineAdsBase::adRectForSize(CGSize size, int position) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const float w = screen.size.width, h = screen.size.height;
    // The banner is centred horizontally and sits at y 0 or against the bottom edge: on a 768 x
    // 1024 screen a 728 x 90 bottom banner gets x 20, y 934.
    return CGRectMake((w - size.width) * 0.5f, position == PositionBottom ? h - size.height : 0, size.width,
                      size.height);
}

// ---- shared provider behaviour ----

GameEngineAdsBannerProvider::~GameEngineAdsBannerProvider() {
    if (_bannerView) {
        // The delegate is cleared before removal so the view cannot call back into a provider
        // being destroyed.
        _bannerView->setDelegate(nullptr);
        _bannerView->removeFromSuperview();
    }
}

bool GameEngineAdsBannerProvider::hidden() const {
    // With a view, the view's own hidden state answers; without one, the flag last set through
    // setHidden answers.
    return _bannerView ? _bannerView->isHidden() : GameEngineAdsBase::hidden();
}

void GameEngineAdsBannerProvider::setHidden(bool hidden) {
    GameEngineAdsBase::setHidden(hidden);
    if (_bannerView) _bannerView->setHidden(hidden);
}

void GameEngineAdsBannerProvider::destroyView() {
    if (_bannerView) {
        _bannerView->setDelegate(nullptr);
        _bannerView->removeFromSuperview();
        _bannerView = nullptr;
    }
    if (gameEngineAds) gameEngineAds->notifyObservers();
}

void GameEngineAdsBannerProvider::load() {
    if (_bannerView) _bannerView->loadAd();
}

CGRect GameEngineAdsBannerProvider::serviceAdRect(const GameEngineAdsBannerProvider* self) {
    // When the service has an active provider, that provider's rectangle is used, even over this
    // provider's own.
    return gameEngineAds && gameEngineAds->bannerActive() ? gameEngineAds->getAdRect() : self->getAdRect();
}

void GameEngineAdsBannerProvider::setAdPosition(int position) {
    _adPosition = position;
    // The frame follows the new position only when a view exists; otherwise the stored position is
    // used when installView frames the next view.
    if (_bannerView) _bannerView->setFrame(serviceAdRect(this));
}

CGRect GameEngineAdsBannerProvider::getAdRect() const { return adRectForSize(sizeForAdSize(_adSize), _adPosition); }

UIViewController* GameEngineAdsBannerProvider::viewControllerForPresentingModalView() {
    return applicationRootViewController();
}

void GameEngineAdsBannerProvider::installView(AdBannerView* view) {
    _bannerView = view;
    // The frame is set before the view is added; without a director or GL view the view is kept
    // but placed nowhere.
    view->setFrame(serviceAdRect(this));
    if (QNDirector* director = QNDirector::currentDirector())
        if (QNGLView* glView = director->openGLView()) glView->addSubview(view);
}

// ---- MoPub ----

GameEngineAdsMopub* GameEngineAdsMopub::Instance() {
    if (!gameEngineAdsMopub) {
        gameEngineAdsMopub = new GameEngineAdsMopub();
        gameEngineAdsMopub->init();
    }
    return gameEngineAdsMopub;
}

GameEngineAdsMopub::~GameEngineAdsMopub() {
    if (gameEngineAdsMopub == this) gameEngineAdsMopub = nullptr;
}

void GameEngineAdsMopub::createView() {
    // Repeat calls keep the current view and do not load again.
    if (_bannerView) return;
    _adSize = SizeSmall;
    auto* view = new AdBannerView();
    view->initWithAdUnitId("MoPub", adUnit("MopubID").value_or(""), CGSizeMake(320, 50));
    view->setDelegate(this);
    installView(view);
    view->release();
    _bannerView->loadAd();
}

CGSize GameEngineAdsMopub::sizeForAdSize(int) const {
    // The adSize argument is ignored, because the view reports its own size once it exists.
    return _bannerView ? _bannerView->adContentViewSize() : CGSizeMake(320, 50);
}

void GameEngineAdsMopub::adViewDidLoadAd(AdBannerView* view) {
    if (view == _bannerView.get()) view->setFrame(serviceAdRect(this));
}

// ---- AdMob ----

GameEngineAdsAdmob* GameEngineAdsAdmob::Instance() {
    if (!gameEngineAdsAdmob) {
        gameEngineAdsAdmob = new GameEngineAdsAdmob();
        gameEngineAdsAdmob->init();
    }
    return gameEngineAdsAdmob;
}

GameEngineAdsAdmob::~GameEngineAdsAdmob() {
    if (gameEngineAdsAdmob == this) gameEngineAdsAdmob = nullptr;
}

void GameEngineAdsAdmob::createView() {
    if (_bannerView) return;
    const bool tablet = gameEngineDevice && gameEngineDevice->isIPad();
    const bool tallPhone = gameEngineDevice && gameEngineDevice->is4InchDevice();
    // A tablet wins over a tall phone, and with the service its "AdSizeFor" setting overrides the
    // default; for example, an iPad configured "Normal" gets 1 and so a 468 x 60 banner.
    if (!gameEngineAds)
        _adSize = tablet ? SizeLarge : tallPhone ? SizeNormal : SizeSmall;
    else if (tablet)
        _adSize = gameEngineAds->getAdSizeFor("IPad", SizeLarge);
    else if (tallPhone)
        _adSize = gameEngineAds->getAdSizeFor("IPhone5", SizeNormal);
    else
        _adSize = gameEngineAds->getAdSizeFor("IPhone", SizeSmall);
    auto* view = new AdBannerView();
    view->initWithAdUnitId("AdMob", adUnit("AdmobID").value_or(""), sizeForAdSize(_adSize));
    view->setRootViewController(applicationRootViewController());
    view->setDelegate(this);
    installView(view);
    view->release();
    _bannerView->loadAd();
}

CGSize GameEngineAdsAdmob::sizeForAdSize(int adSize) const {
    switch (adSize) {
        case SizeLarge: return CGSizeMake(728, 90);
        case SizeNormal: return CGSizeMake(468, 60);
        // Small, Smart and any other value all give 320 x 50.
        default: return CGSizeMake(320, 50);
    }
}
