#pragma once
// A two-player match between two endpoints on this machine: a TCP stream for reliable packets and a
// connected UDP socket for unreliable ones, both served by the I/O pump on the main thread. The
// stream is cut into packets by their 12-byte header (length at bytes 8-11, little-endian, 0-1011);
// a header outside that range ends the match. A connected UDP socket only hears its peer.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GKMatch;

enum class GKPlayerConnectionState { Unknown, Connected, Disconnected };

class GKMatchDelegate {
public:
    virtual ~GKMatchDelegate() = default;
    // One packet, whole for the stream, one datagram for UDP; valid during the call.
    virtual void matchDidReceiveData(GKMatch* match, const unsigned char* data, size_t length,
                                     const std::string& playerID) = 0;
    virtual void matchPlayerDidChangeState(GKMatch* match, const std::string& playerID,
                                           GKPlayerConnectionState state) = 0;
};

class GKMatch : public NSObject {
public:
    static constexpr size_t kHeaderBytes = 12;
    static constexpr int kMaxPayload = 1011;
    // What one pump turn reads at most from each socket, so a peer that never pauses cannot hold the
    // frame: packets (each may be answered, however small), so from the stream at most as many bytes
    // as that many of the largest packets. The rest stay queued (the stream's sender is held back by
    // its window) for the next turns. What a turn builds follows from these bytes: the session
    // bounds each payload's list by its size.
    static constexpr int kPacketsPerTurn = 8;
    static constexpr size_t kStreamBytesPerTurn = kPacketsPerTurn * (kHeaderBytes + kMaxPayload);

    // Two matches joined over 127.0.0.1: `first` plays as `firstID` and hears `secondID`, and back.
    // Retained results; false (nothing made) when a socket cannot be set up.
    static bool loopbackPair(const std::string& firstID, const std::string& secondID, Ref<GKMatch>& first,
                             Ref<GKMatch>& second);

    // Not retained.
    void setDelegate(GKMatchDelegate* delegate) { _delegate = delegate; }
    GKMatchDelegate* delegate() const { return _delegate; }
    const std::vector<std::string>& playerIDs() const { return _playerIDs; }
    unsigned expectedPlayerCount() const { return 0; }
    bool isOpen() const { return _tcp >= 0; }
    // The local end of the UDP socket (for tests that knock from elsewhere).
    int udpPort() const;

    // False when closed, or when the bytes could not be handed to the socket whole.
    bool sendDataToAllPlayers(const void* data, size_t length, bool reliable, std::string* error = nullptr);
    // Closes both sockets; the peer hears a disconnection. No callback to this side.
    void disconnect();

protected:
    ~GKMatch() override;

private:
    void onTcpReadable();
    void onUdpReadable();
    void lostPeer();

    int _tcp = -1;
    int _udp = -1;
    std::string _peerID;
    std::vector<std::string> _playerIDs;
    std::string _pending;
    GKMatchDelegate* _delegate = nullptr;
};
