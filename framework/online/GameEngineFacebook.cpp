/*
 * Keeps one page-like object for the whole program, created and initialised on the first call to
 * Instance and registered for application-became-active events. initiateLike stores the liked flag
 * in the main store and then opens the maker's social page, and hasLiked reads that flag back.
 * Observers sit in a list guarded by a recursive mutex, and each time the application becomes
 * active they are notified from a copy of that list.
 */
#include "framework/online/GameEngineFacebook.h"

#include <algorithm>

#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/services/GameEngineStorage.h"

GameEngineFacebook* GameEngineFacebook::Instance() {
    // The lambda runs only once, even when first calls race (C++11 static initialisation). The
    // object is never deleted here.
    static GameEngineFacebook* instance = [] {
        auto* f = new GameEngineFacebook();
        f->init();
        return f;
    }();
    return instance;
}

bool GameEngineFacebook::init() {
    _isSupported = true;
    // If gameEngine is still null on the first Instance call, this object never receives
    // become-active events, so its observers are never notified.
    if (gameEngine) gameEngine->registerApplicationDidBecomeActiveObserver(this);
    return true;
}

bool GameEngineFacebook::hasLiked(NSObject*) const {
    return gameEngineStorage && gameEngineStorage->getBoolValueForKey(kLikedKey);
}

bool GameEngineFacebook::initiateLike(NSObject*) {
    // The flag is written before the page opens and whatever the opening gives. Without a store
    // nothing is kept, and hasLiked stays false.
    if (gameEngineStorage) gameEngineStorage->setValueForKey(kLikedKey, true);
    gameEngineOpenMakerPage(GameEngineMakerPage::Social);
    return true;
}

void GameEngineFacebook::registerFacebookLikeChangedObserver(NSObject* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    _targetsFacebookLikeChanged.emplace_back(observer);
}

void GameEngineFacebook::unRegisterFacebookLikeChangedObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    std::erase_if(_targetsFacebookLikeChanged, [observer](const Ref<NSObject>& o) { return o.get() == observer; });
}

void GameEngineFacebook::notifyFacebookLikeChangedObservers() {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    // Iterating a copy lets a callback unregister itself or others without invalidating the loop,
    // and the recursive mutex lets that same thread lock again. Entries that do not implement
    // GameEngineFacebookLikeObserver are skipped.
    const std::vector<Ref<NSObject>> observers = _targetsFacebookLikeChanged;
    for (const Ref<NSObject>& o : observers)
        if (auto* target = dynamic_cast<GameEngineFacebookLikeObserver*>(o.get())) target->facebookLikeChanged();
}
