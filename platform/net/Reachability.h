#pragma once
// Whether the network can be reached, as flags. The flags come from a replaceable source, by
// default the kernel's IPv4 routing table: a default route means the internet is reachable, a
// route without gateway on a real interface means the local link is reached directly. Changes of
// the routing table are announced through a netlink socket watched by the I/O pump.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

namespace reachability {
constexpr uint32_t kTransientConnection = 1;
constexpr uint32_t kReachable = 2;
constexpr uint32_t kConnectionRequired = 4;
constexpr uint32_t kConnectionOnTraffic = 8;
constexpr uint32_t kInterventionRequired = 16;
constexpr uint32_t kConnectionOnDemand = 32;
constexpr uint32_t kIsLocalAddress = 65536;
constexpr uint32_t kIsDirect = 131072;
constexpr uint32_t kIsWWAN = 262144;
}  // namespace reachability

// What is watched. The routing table cannot tell one host from another without resolving or
// connecting, which would block: hosts and addresses are judged like the internet as a whole.
struct ReachabilityTarget {
    enum Kind { Internet, LinkLocal, Address, Host };
    Kind kind = Internet;
    uint32_t address = 0;  // Address: network byte order
    std::string host;      // Host
};

// Answers the flags for a target, or nullopt when they cannot be read.
using ReachabilityFlagsSource = std::function<std::optional<uint32_t>(const ReachabilityTarget&)>;

// The source in force; nullptr restores the routing table.
void setReachabilityFlagsSource(ReachabilityFlagsSource source);
std::optional<uint32_t> reachabilityFlags(const ReachabilityTarget& target);

// Flags from a routing table in the text form of /proc/net/route.
uint32_t reachabilityFlagsFromRoutes(const std::string& table, const ReachabilityTarget& target);

// Calls `changed` from the I/O pump whenever the network may have changed; answers an id for
// unwatchReachability.
int watchReachability(std::function<void()> changed);
void unwatchReachability(int id);
// Tells every watcher, as a change of the network does (tests call it after replacing the source).
void reachabilityMayHaveChanged();

}  // namespace platform
