#pragma once
// The page-like offer: remembers ("LikedMorvanta" in the main store) that the player was sent to
// the maker's page on the social network, and tells its observers whenever the application becomes
// active again. The page addresses are the maker-link settings (application link first).
#include <mutex>
#include <vector>

#include "framework/app/GameEngineBase.h"
#include "platform/foundation/NSObject.h"

// Optional callback of page-like observers.
class GameEngineFacebookLikeObserver {
public:
    virtual ~GameEngineFacebookLikeObserver() = default;
    virtual void facebookLikeChanged() = 0;
};

class GameEngineFacebook : public NSObject, public GameEngineApplicationDidBecomeActiveObserver {
public:
    static constexpr const char* kLikedKey = "LikedMorvanta";

    // First call: creates the single instance.
    static GameEngineFacebook* Instance();
    bool init();

    bool isSupported() const { return _isSupported; }
    void setIsSupported(bool supported) { _isSupported = supported; }

    bool hasLiked(NSObject* sender = nullptr) const;
    // Sets the flag first, whatever the page's opening gives; YES.
    bool initiateLike(NSObject* sender = nullptr);

    // Observers are retained until they unregister.
    void registerFacebookLikeChangedObserver(NSObject* observer);
    void unRegisterFacebookLikeChangedObserver(NSObject* observer);
    void notifyFacebookLikeChangedObservers();
    void applicationDidBecomeActive() override { notifyFacebookLikeChangedObservers(); }

protected:
    ~GameEngineFacebook() override = default;

private:
    bool _isSupported = true;
    std::recursive_mutex _observersLock;
    std::vector<Ref<NSObject>> _targetsFacebookLikeChanged;
};
