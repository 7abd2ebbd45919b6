/*
 * Builds and runs a loopback match. loopbackPair joins two TCP sockets through a temporary
 * listener and connects two UDP sockets to each other, then wraps each end in a GKMatch whose read
 * callbacks are registered with the IOPump. Reliable sends write the bytes to the stream, and
 * unreliable sends write them as one datagram. Incoming stream bytes build up in _pending until a
 * whole header-plus-payload packet is there, then go to the delegate; datagrams go to the delegate
 * directly. End of stream, a read error or a bad header calls lostPeer, which closes both sockets
 * and tells the delegate.
 */
#include "platform/gamenet/GKMatch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/net/IOPump.h"

namespace {

// Port 0 lets the system pick a free port, which localAddress then reads back.
bool bindLoopback(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool localAddress(int fd, sockaddr_in& a) {
    socklen_t len = sizeof a;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
}

bool connectTo(int fd, const sockaddr_in& a) { return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0; }

// The existing file status flags are kept and O_NONBLOCK is added to them.
void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

// Negative entries are sockets that were never made, so they are skipped.
void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

// The bytes are assembled least significant first: 0x14 0x00 0x00 0x00 gives 20, and a top byte of
// 0x80 or more gives a negative value.
int32_t readLE32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool GKMatch::loopbackPair(const std::string& firstID, const std::string& secondID, Ref<GKMatch>& first,
                           Ref<GKMatch>& second) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int tcpA = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int udpA = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int udpB = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int tcpB = -1;
    sockaddr_in la{}, ua{}, ub{};
    // Each step runs only if every earlier one succeeded. tcpA's blocking connect can finish
    // before accept because the listener queues one connection. Each UDP socket is connected to
    // the other's address.
    bool ok = listener >= 0 && tcpA >= 0 && udpA >= 0 && udpB >= 0 && bindLoopback(listener) &&
              ::listen(listener, 1) == 0 && localAddress(listener, la) && connectTo(tcpA, la) &&
              bindLoopback(udpA) && bindLoopback(udpB) && localAddress(udpA, ua) && localAddress(udpB, ub) &&
              connectTo(udpA, ub) && connectTo(udpB, ua);
    if (ok) {
        tcpB = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = tcpB >= 0;
    }
    // The listener only serves this one accept, so it is closed on both paths.
    closeAll({listener});
    if (!ok) {
        QNLog("GKMatch: loopback match failed: %s", std::strerror(errno));
        closeAll({tcpA, tcpB, udpA, udpB});
        return false;
    }
    const int one = 1;
    // TCP_NODELAY sends small packets at once instead of holding them back to merge.
    for (int fd : {tcpA, tcpB}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Non-blocking sockets let the read loops stop at EAGAIN and return to the pump instead of
    // stalling the main thread.
    for (int fd : {tcpA, tcpB, udpA, udpB}) nonBlocking(fd);

    auto make = [](int tcp, int udp, const std::string& self, const std::string& peer) {
        Ref<GKMatch> m = Ref<GKMatch>::adopt(new GKMatch());
        m->_tcp = tcp;
        m->_udp = udp;
        m->_peerID = peer;
        m->_playerIDs = {peer};
        (void)self;
        // The pump callbacks hold a raw pointer, so disconnect, which the destructor also runs,
        // must unwatch both sockets before the match goes away.
        GKMatch* raw = m.get();
        platform::IOPump::shared().watchSocket(tcp, POLLIN, [raw](short) { raw->onTcpReadable(); });
        platform::IOPump::shared().watchSocket(udp, POLLIN, [raw](short) { raw->onUdpReadable(); });
        return m;
    };
    // The ends are crossed: first gets tcpA and udpA and hears secondID, while second gets the
    // accepted tcpB and udpB and hears firstID.
    first = make(tcpA, udpA, firstID, secondID);
    second = make(tcpB, udpB, secondID, firstID);
    return true;
}

GKMatch::~GKMatch() { disconnect(); }

int GKMatch::udpPort() const {
    sockaddr_in a{};
    if (_udp < 0 || !localAddress(_udp, a)) return 0;
    return ntohs(a.sin_port);
}

bool GKMatch::sendDataToAllPlayers(const void* data, size_t length, bool reliable, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    // Only the stream descriptor is checked; disconnect sets both descriptors to -1 together.
    if (!isOpen()) return fail("the match is closed");
    if (reliable) {
        // Small packets on a local stream: a short write means the peer stopped reading.
        const auto* p = static_cast<const char*>(data);
        size_t left = length;
        int interrupted = 0;
        while (left > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
            // SIGPIPE.
            ssize_t n = ::send(_tcp, p, left, MSG_NOSIGNAL);
            // Up to kMaxInterruptedCalls EINTRs in a row are retried; the counter resets after
            // each send that makes progress.
            if (n < 0 && errno == EINTR && ++interrupted <= platform::kMaxInterruptedCalls) continue;
            // A return of 0, or any other error including EAGAIN on a full buffer, fails the whole
            // send; bytes already written stay sent.
            if (n <= 0) return fail(std::strerror(errno));
            interrupted = 0;
            p += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    }
    ssize_t n = ::send(_udp, data, length, 0);
    // A datagram goes out whole or not at all, so any other count is a failure.
    if (n != static_cast<ssize_t>(length)) return fail(n < 0 ? std::strerror(errno) : "short datagram");
    return true;
}

void GKMatch::disconnect() {
    if (_tcp >= 0) {
        platform::IOPump::shared().unwatchSocket(_tcp);
        ::close(_tcp);
        _tcp = -1;
    }
    if (_udp >= 0) {
        platform::IOPump::shared().unwatchSocket(_udp);
        ::close(_udp);
        _udp = -1;
    }
    // Any partly received packet is dropped along with the sockets.
    _pending.clear();
}

void GKMatch::lostPeer() {
    disconnect();
    // disconnect runs first, so the delegate already sees isOpen() false.
    if (_delegate) _delegate->matchPlayerDidChangeState(this, _peerID, GKPlayerConnectionState::Disconnected);
}

void GKMatch::onTcpReadable() {
    Ref<GKMatch> keep(this);
    // One packet at a time, its header and then the rest, and at most kPacketsPerTurn a turn: a
    // packet may cost the session an answer however small it is. What is not read stays in the
    // socket, so the pump comes back for it next turn.
    int interrupted = 0;
    for (int delivered = 0; delivered < kPacketsPerTurn && _tcp >= 0;) {
        // whole is how many bytes the current packet needs: at first just the header, then header
        // plus payload once the header has arrived.
        size_t whole = kHeaderBytes;
        if (_pending.size() >= kHeaderBytes) {
            // The payload length sits at bytes 8-11; a length of 20 makes whole 12 + 20 = 32.
            const int32_t length = readLE32(reinterpret_cast<const unsigned char*>(_pending.data()) + 8);
            if (length < 0 || length > kMaxPayload) {
                QNLog("GKMatch: bad packet header (length %d), ending the match", length);
                lostPeer();
                return;
            }
            whole += static_cast<size_t>(length);
        }
        if (_pending.size() < whole) {
            char buffer[kHeaderBytes + kMaxPayload];
            // Asking only for what the current packet still lacks means a read never takes bytes
            // of the next packet, so the rest stays in the socket.
            ssize_t n = ::recv(_tcp, buffer, whole - _pending.size(), 0);
            if (n < 0 && errno == EINTR && ++interrupted <= platform::kMaxInterruptedCalls) continue;
            // The socket is drained for now; the pump calls again when more bytes arrive.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // A return of 0 means the peer closed the stream.
            if (n <= 0) {
                lostPeer();
                return;
            }
            interrupted = 0;
            _pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        std::string packet;
        // The swap empties _pending for the next packet and gives the delegate its own copy, so
        // the delegate can disconnect during the call without freeing the data it reads.
        packet.swap(_pending);
        ++delivered;
        if (_delegate)
            _delegate->matchDidReceiveData(this, reinterpret_cast<const unsigned char*>(packet.data()), packet.size(),
                                           _peerID);
    }
}

void GKMatch::onUdpReadable() {
    Ref<GKMatch> keep(this);
    unsigned char buffer[2048];
    int interrupted = 0;
    for (int read = 0; read < kPacketsPerTurn && _udp >= 0;) {
        // MSG_TRUNC makes recv return a datagram's full length even when it exceeds the buffer,
        // which is how oversized datagrams are caught below.
        ssize_t n = ::recv(_udp, buffer, sizeof buffer, MSG_TRUNC);
        if (n < 0 && errno == EINTR && ++interrupted <= platform::kMaxInterruptedCalls) continue;
        if (n < 0) break;  // nothing more, or the peer's port is gone (refused): UDP carries on
        interrupted = 0;
        // Skipped datagrams count toward kPacketsPerTurn too, so a stream of oversized ones still
        // ends the turn.
        ++read;
        if (static_cast<size_t>(n) > sizeof buffer) continue;  // no packet is that long
        if (_delegate) _delegate->matchDidReceiveData(this, buffer, static_cast<size_t>(n), _peerID);
    }
}
