/*
 * Answers reachability flags from a replaceable source or, by default, from /proc/net/route, and
 * tells registered watchers when the network may have changed. The first watcher opens a netlink
 * socket subscribed to link, IPv4 route and IPv4 address groups, and the shared pump watches it.
 * When that socket is readable, the pump drains it and calls every watcher. Removing the last
 * watcher unwatches and closes the socket.
 */
#include "platform/net/Reachability.h"

#include <linux/netlink.h>
#include <poll.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/net/IOPump.h"

namespace platform {

namespace {

ReachabilityFlagsSource& source() {
    static ReachabilityFlagsSource s;
    return s;
}

std::map<int, std::function<void()>>& watchers() {
    static std::map<int, std::function<void()>> w;
    return w;
}

int& netlinkSocket() {
    static int fd = -1;
    return fd;
}

void openNetlink() {
    // Opening again while open does nothing; a failed socket or bind leaves the descriptor at -1,
    // so the next watch tries again.
    if (netlinkSocket() >= 0) return;
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return;
    }
    netlinkSocket() = fd;
    IOPump::shared().watchSocket(fd, POLLIN, [fd](short) {
        char buffer[8192];
        // The socket is nonblocking, so this reads until nothing is left; messages are discarded
        // unparsed, since any change only prompts watchers to ask for the flags again.
        while (recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        reachabilityMayHaveChanged();
    });
}

void closeNetlink() {
    if (netlinkSocket() < 0) return;
    IOPump::shared().unwatchSocket(netlinkSocket());
    close(netlinkSocket());
    netlinkSocket() = -1;
}

constexpr unsigned kRouteUp = 0x1;       // RTF_UP
constexpr unsigned kRouteGateway = 0x2;  // RTF_GATEWAY

}  // namespace

void setReachabilityFlagsSource(ReachabilityFlagsSource s) { source() = std::move(s); }

uint32_t reachabilityFlagsFromRoutes(const std::string& table, const ReachabilityTarget& target) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // header
    bool defaultRoute = false, directLink = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        unsigned flags = 0;
        // A line that does not parse is skipped; flags are hex, so "0003" is up with a gateway,
        // and a destination of "00000000" marks a default route.
        if (!(fields >> iface >> destination >> gateway >> std::hex >> flags)) continue;
        if (!(flags & kRouteUp) || iface == "lo") continue;
        if (destination == "00000000") defaultRoute = true;
        if (!(flags & kRouteGateway)) directLink = true;
    }
    using namespace reachability;
    // Only LinkLocal looks at gatewayless routes; Internet, Address and Host all depend on a
    // default route alone.
    if (target.kind == ReachabilityTarget::LinkLocal) return directLink ? (kReachable | kIsDirect) : 0;
    return defaultRoute ? kReachable : 0;
}

std::optional<uint32_t> reachabilityFlags(const ReachabilityTarget& target) {
    if (source()) return source()(target);
    std::ifstream in("/proc/net/route");
    // An unreadable table answers nullopt rather than zero flags.
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return reachabilityFlagsFromRoutes(text.str(), target);
}

int watchReachability(std::function<void()> changed) {
    static int nextId = 0;
    openNetlink();
    watchers()[++nextId] = std::move(changed);
    return nextId;
}

void unwatchReachability(int id) {
    watchers().erase(id);
    // One socket serves every watcher, so it closes only when none remain.
    if (watchers().empty()) closeNetlink();
}

void reachabilityMayHaveChanged() {
    auto copy = watchers();  // a watcher may unwatch itself
    for (auto& [id, changed] : copy) {
        // This check skips a watcher that an earlier callback in the same round removed.
        if (watchers().count(id)) changed();
    }
}

}  // namespace platform
