/*
 * Keeps a banner's network name, ad unit and size, and fits its frame to that size. It counts load
 * requests and passes a reported load to the delegate.
 */
#include "platform/ads/AdBannerView.h"

#include "platform/foundation/Log.h"

bool AdBannerView::initWithAdUnitId(const std::string& network, const std::string& adUnitId, CGSize size) {
    _network = network;
    _adUnitId = adUnitId;
    _adSize = size;
    setFrame(CGRectMake(0, 0, size.width, size.height));
    return true;
}

void AdBannerView::loadAd() {
    ++_loads;
    QNLog("AdBannerView: %s banner asks for an ad (no network here)", _network.c_str());
}

void AdBannerView::adDidLoad() {
    if (_delegate) _delegate->adViewDidLoadAd(this);
}
