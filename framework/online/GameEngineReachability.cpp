/*
 * Wraps a platform reachability target (host, address, internet or link-local) in a
 * reference-counted object. The object reads its flags on demand and turns them into a network
 * status. Once its notifier is started, it posts the changed notification with itself as sender.
 * The manager singleton observes that notification and keeps one internet object running. It
 * stores an online bit on each object it is told about, so online() reflects the last update, not
 * the current flags.
 */
#include "framework/online/GameEngineReachability.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

using namespace platform::reachability;

namespace {
// Returns an autoreleased object, so a caller that keeps it must retain it. The key is set here
// because currentReachabilityStatus picks the link-local rule by key.
GameEngineReachability* make(const platform::ReachabilityTarget& target, const std::string& key) {
    auto* r = new GameEngineReachability();
    r->initWithReachabilityRef(target);
    r->setKey(key);
    r->autorelease();
    return r;
}
}  // namespace

GameEngineReachability* GameEngineReachability::reachabilityWithHostName(const std::string& hostName) {
    return make({platform::ReachabilityTarget::Host, 0, hostName}, hostName);
}

GameEngineReachability* GameEngineReachability::reachabilityWithAddress(uint32_t address) {
    return make({platform::ReachabilityTarget::Address, address, ""}, makeAddressKey(address));
}

GameEngineReachability* GameEngineReachability::reachabilityForInternetConnection() {
    return make({platform::ReachabilityTarget::Internet, 0, ""}, kInternetConnection);
}

GameEngineReachability* GameEngineReachability::reachabilityForLocalWiFi() {
    return make({platform::ReachabilityTarget::LinkLocal, 0, ""}, kLocalWiFiConnection);
}

std::string GameEngineReachability::makeAddressKey(uint32_t address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    char text[16];
    snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

bool GameEngineReachability::initWithReachabilityRef(const platform::ReachabilityTarget& target) {
    _target = target;
    return true;
}

GameEngineReachability::~GameEngineReachability() { stopNotifier(); }

bool GameEngineReachability::startNotifier() {
    if (_watch) return true;
    // The callback captures this, which is why the destructor stops the notifier before the object
    // goes away. A second start keeps the existing watch.
    _watch = platform::watchReachability([this] {
        platform::NotificationCenter::defaultCenter().postNotification(kGameEngineReachabilityChangedNotification, this);
    });
    return _watch != 0;
}

void GameEngineReachability::stopNotifier() {
    if (_watch) platform::unwatchReachability(_watch);
    _watch = 0;
}

uint32_t GameEngineReachability::reachabilityFlags() const { return platform::reachabilityFlags(_target).value_or(0); }

GameEngineNetworkStatus GameEngineReachability::networkStatusForFlags(uint32_t flags) {
    // Worked case: Reachable|ConnectionRequired|ConnectionOnTraffic with no InterventionRequired
    // counts as WiFi. Reachable|ConnectionRequired alone is NotReachable. WWAN is decided before
    // any connection check.
    if (!(flags & kReachable)) return NotReachable;
    if (flags & kIsWWAN) return ReachableViaWWAN;
    if ((flags & kConnectionRequired) &&
        ((flags & kInterventionRequired) || !(flags & (kConnectionOnTraffic | kConnectionOnDemand))))
        return NotReachable;
    return ReachableViaWiFi;
}

GameEngineNetworkStatus GameEngineReachability::localWiFiStatusForFlags(uint32_t flags) {
    // The link-local target counts only when reached directly, so Reachable without IsDirect is
    // NotReachable.
    return (flags & kReachable) && (flags & kIsDirect) ? ReachableViaWiFi : NotReachable;
}

GameEngineNetworkStatus GameEngineReachability::currentReachabilityStatus() const {
    const uint32_t flags = reachabilityFlags();
    // Unreadable flags read as 0, which both rules map to NotReachable.
    return key() == kLocalWiFiConnection ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

bool GameEngineReachability::connectionRequired() const { return reachabilityFlags() & kConnectionRequired; }

bool GameEngineReachability::isConnectionOnDemand() const {
    const uint32_t f = reachabilityFlags();
    return (f & kConnectionRequired) && (f & (kConnectionOnTraffic | kConnectionOnDemand));
}

bool GameEngineReachability::isInterventionRequired() const {
    const uint32_t f = reachabilityFlags();
    return (f & kConnectionRequired) && (f & kInterventionRequired);
}

std::string GameEngineReachability::key() const {
    // The key is read and replaced under the same lock, so a reader never sees a half-assigned
    // string.
    std::lock_guard<std::mutex> lock(_keyLock);
    return _key;
}

void GameEngineReachability::setKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(_keyLock);
    _key = key;
}

std::string GameEngineReachability::description() const {
    const uint32_t f = reachabilityFlags();
    auto c = [f](uint32_t flag, char letter) { return (f & flag) ? letter : '-'; };
    char flags[64];
    // Each letter marks a set flag and a dash a clear one; for example, Reachable|IsDirect prints
    // "-R ------d".
    snprintf(flags, sizeof flags, "Reachability Flags: %c%c %c%c%c%c%c%c%c", c(kIsWWAN, 'W'), c(kReachable, 'R'),
             c(kConnectionRequired, 'c'), c(kTransientConnection, 't'), c(kInterventionRequired, 'i'),
             c(kConnectionOnTraffic, 'C'), c(kConnectionOnDemand, 'D'), c(kIsLocalAddress, 'l'), c(kIsDirect, 'd'));
    return key() + "\t" + flags + "\tOnline:" + (online() ? "Yes" : "No");
}

namespace {
GameEngineReachabilityManager*& managerInstance() {
    static GameEngineReachabilityManager* instance = nullptr;
    return instance;
}
}  // namespace

GameEngineReachabilityManager* GameEngineReachabilityManager::Instance() {
    // The first call creates and initialises the manager, which registers the observer and starts
    // the internet notifier; later calls reuse it.
    if (!managerInstance()) {
        managerInstance() = new GameEngineReachabilityManager();
        managerInstance()->init();
    }
    return managerInstance();
}

void GameEngineReachabilityManager::resetInstance() {
    // Drops the reference held here and forgets the pointer, so the next Instance() builds a fresh
    // manager.
    if (managerInstance()) managerInstance()->release();
    managerInstance() = nullptr;
}

bool GameEngineReachabilityManager::init() {
    // The observer is registered before any notifier starts, so no early change is missed. It
    // receives changes from every GameEngineReachability object.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kGameEngineReachabilityChangedNotification,
        [this](const platform::Notification& n) { reachabilityChanged(n); });
    _reachabilityInternet = GameEngineReachability::reachabilityForInternetConnection();
    _reachabilityInternet->startNotifier();
    updateReachabilityStatusFor(_reachabilityInternet.get());
    return true;
}

GameEngineReachabilityManager::~GameEngineReachabilityManager() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void GameEngineReachabilityManager::updateReachabilityStatusFor(GameEngineReachability* reachability) {
    if (!reachability) return;
    // Online needs a reachable status and no pending connection, so the on-demand case that
    // networkStatusForFlags calls WiFi is still stored as offline.
    reachability->setOnline(reachability->currentReachabilityStatus() != NotReachable &&
                            !reachability->connectionRequired());
    QNLog("%s", reachability->description().c_str());
}

void GameEngineReachabilityManager::reachabilityChanged(const platform::Notification& notification) {
    // Only objects of this class post the notification.
    updateReachabilityStatusFor(static_cast<GameEngineReachability*>(const_cast<void*>(notification.sender)));
}

GameEngineReachability* GameEngineReachabilityManager::addHostObserver(const std::string& hostName) {
    GameEngineReachability* r = GameEngineReachability::reachabilityWithHostName(hostName);
    // Like init, this starts watching and stores an initial online bit at once. The caller's
    // retain keeps the object, and with it the watch, alive.
    r->startNotifier();
    updateReachabilityStatusFor(r);
    return r;
}

bool GameEngineReachabilityManager::isInternetReachable() const {
    // False while no internet object exists; otherwise the last stored online bit, not a fresh
    // read of the flags.
    return _reachabilityInternet && _reachabilityInternet->online();
}
