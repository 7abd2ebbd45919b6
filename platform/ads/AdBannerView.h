#pragma once
// Stand-in for a banner network's view: it keeps its ad unit, frame and hidden state and counts the
// loads it was asked for, but draws nothing and reaches no network. Tests report a loaded ad with
// adDidLoad().
#include <string>

#include "platform/input/UIView.h"

class AdBannerView;
class UIViewController;

class AdBannerViewDelegate {
public:
    virtual ~AdBannerViewDelegate() = default;
    virtual void adViewDidLoadAd(AdBannerView* view) { (void)view; }
    // The controller the network presents a tapped ad from.
    virtual UIViewController* viewControllerForPresentingModalView() { return nullptr; }
};

class AdBannerView : public UIView {
public:
    // `network` names the client ("MoPub", "AdMob") for log lines.
    bool initWithAdUnitId(const std::string& network, const std::string& adUnitId, CGSize size);

    const std::string& network() const { return _network; }
    const std::string& adUnitId() const { return _adUnitId; }
    // The size the network's ad has (the requested size).
    CGSize adContentViewSize() const { return _adSize; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    // Not retained.
    AdBannerViewDelegate* delegate() const { return _delegate; }
    void setDelegate(AdBannerViewDelegate* delegate) { _delegate = delegate; }
    UIViewController* rootViewController() const { return _rootViewController; }
    void setRootViewController(UIViewController* controller) { _rootViewController = controller; }

    // Asks for a new ad; only counted.
    void loadAd();
    int loadCount() const { return _loads; }
    // The network delivered an ad: the delegate hears it.
    void adDidLoad();

protected:
    ~AdBannerView() override = default;

private:
    std::string _network;
    std::string _adUnitId;
    CGSize _adSize{0, 0};
    bool _hidden = false;
    int _loads = 0;
    AdBannerViewDelegate* _delegate = nullptr;
    UIViewController* _rootViewController = nullptr;
};
