#pragma once
// The two banner providers. Each owns at most one banner view (a stand-in of the network's view,
// platform/ads) placed among the GL view's sub-views.
#include <string>

#include "framework/online/GameEngineAdsBase.h"
#include "platform/ads/AdBannerView.h"

// What both providers share: the view, its position and size, hiding and the rectangle.
class GameEngineAdsBannerProvider : public GameEngineAdsBase, public AdBannerViewDelegate {
public:
    bool hidden() const override;
    void setHidden(bool hidden) override;
    void destroyView() override;
    void load() override;
    void setAdPosition(int position) override;
    bool adsVisible() const override { return _bannerView && !_bannerView->isHidden(); }
    bool adsToDismissAvailable() const override { return _bannerView != nullptr; }
    CGRect getAdRect() const override;
    virtual CGSize sizeForAdSize(int adSize) const = 0;

    int adPosition() const { return _adPosition; }
    int adSize() const { return _adSize; }
    AdBannerView* bannerView() const { return _bannerView.get(); }

    UIViewController* viewControllerForPresentingModalView() override;

protected:
    ~GameEngineAdsBannerProvider() override;
    // Puts the view over the GL view and asks for the first ad.
    void installView(AdBannerView* view);
    // The service's rectangle (the active provider's), or this one's without a service.
    static CGRect serviceAdRect(const GameEngineAdsBannerProvider* self);

    int _adPosition = PositionTop;
    Ref<AdBannerView> _bannerView;
    int _adSize = SizeSmall;
};

class GameEngineAdsMopub : public GameEngineAdsBannerProvider {
public:
    // The provider singleton, made on first use into gameEngineAdsMopub.
    static GameEngineAdsMopub* Instance();
    // A 320 x 50 banner on the "MopubID" ad unit; an existing view stays.
    void createView() override;
    // The view's ad size, 320 x 50 without a view.
    CGSize sizeForAdSize(int adSize) const override;
    // The network delivered an ad: the frame is placed again.
    void adViewDidLoadAd(AdBannerView* view) override;

protected:
    ~GameEngineAdsMopub() override;
};

class GameEngineAdsAdmob : public GameEngineAdsBannerProvider {
public:
    // The provider singleton, made on first use into gameEngineAdsAdmob.
    static GameEngineAdsAdmob* Instance();
    // A banner on the "AdmobID" ad unit, sized per device kind from the configuration.
    void createView() override;
    // 728 x 90 Large, 468 x 60 Normal, 320 x 50 otherwise.
    CGSize sizeForAdSize(int adSize) const override;

protected:
    ~GameEngineAdsAdmob() override;
};

extern GameEngineAdsMopub* gameEngineAdsMopub;
extern GameEngineAdsAdmob* gameEngineAdsAdmob;
