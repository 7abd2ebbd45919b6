#pragma once
// Whether a host, an address, the internet or the local link can be reached, and how; and the
// manager that keeps the internet's state. Flags come from the platform's reachability source;
// changes are posted as "NetworkReachabilityChangedNotification" with the object as sender.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

inline constexpr const char* kGameEngineReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

enum GameEngineNetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

class GameEngineReachability : public NSObject {
public:
    static constexpr const char* kInternetConnection = "InternetConnection";
    static constexpr const char* kLocalWiFiConnection = "LocalWiFiConnection";

    // Autoreleased.
    static GameEngineReachability* reachabilityWithHostName(const std::string& hostName);
    // The IPv4 address in network byte order.
    static GameEngineReachability* reachabilityWithAddress(uint32_t address);
    static GameEngineReachability* reachabilityForInternetConnection();
    static GameEngineReachability* reachabilityForLocalWiFi();
    // Dotted form of an address in network byte order.
    static std::string makeAddressKey(uint32_t address);

    bool initWithReachabilityRef(const platform::ReachabilityTarget& target);

    bool startNotifier();
    void stopNotifier();

    GameEngineNetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NotReachable; }
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }
    bool connectionRequired() const;
    bool isConnectionRequired() const { return connectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    // 0 when they cannot be read.
    uint32_t reachabilityFlags() const;
    static GameEngineNetworkStatus networkStatusForFlags(uint32_t flags);
    static GameEngineNetworkStatus localWiFiStatusForFlags(uint32_t flags);

    bool online() const { return _online.load(); }
    void setOnline(bool online) { _online.store(online); }
    std::string key() const;
    void setKey(const std::string& key);

    bool isEqual(const GameEngineReachability* other) const { return other && key() == other->key(); }
    std::string description() const override;

protected:
    ~GameEngineReachability() override;

private:
    platform::ReachabilityTarget _target;
    std::atomic<bool> _online{false};
    mutable std::mutex _keyLock;
    std::string _key;
    int _watch = 0;
};

class GameEngineReachabilityManager : public NSObject {
public:
    static GameEngineReachabilityManager* Instance();
    // Puts the instance aside (tests); the next Instance() makes a new one.
    static void resetInstance();
    bool init();

    void updateReachabilityStatusFor(GameEngineReachability* reachability);
    void reachabilityChanged(const platform::Notification& notification);
    // Retained by the caller, who keeps it alive.
    GameEngineReachability* addHostObserver(const std::string& hostName);
    bool isInternetReachable() const;
    GameEngineReachability* reachabilityInternet() const { return _reachabilityInternet.get(); }

protected:
    ~GameEngineReachabilityManager() override;

private:
    Ref<GameEngineReachability> _reachabilityInternet;
};
