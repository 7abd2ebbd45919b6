#pragma once
// The common base of the banner providers: one network's banner view, shown over the GL view.
// The base answers as a provider without a view.
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEngineAdsBase : public NSObject {
public:
    // Banner position values.
    enum { PositionTop = 0, PositionBottom = 1 };
    // Ad size values.
    enum { SizeSmall = 0, SizeNormal = 1, SizeLarge = 2, SizeSmart = 3 };

    virtual bool hidden() const { return _hidden; }
    virtual void setHidden(bool hidden) { _hidden = hidden; }
    bool init() { return true; }
    virtual void createView() {}
    virtual void destroyView() {}
    virtual void load() {}
    virtual void setAdPosition(int position) { (void)position; }
    CGSize getAdSizeFor(int adSize) const {
        (void)adSize;
        return CGSizeMake(0, 0);
    }
    virtual bool adsVisible() const { return false; }
    virtual bool adsToDismissAvailable() const { return false; }
    virtual CGRect getAdRect() const { return CGRectZero; }

protected:
    ~GameEngineAdsBase() override = default;
    // The rectangle of a banner of this size at the position, centred across the main screen's
    // portrait bounds.
    static CGRect adRectForSize(CGSize size, int position);

private:
    bool _hidden = false;
};
