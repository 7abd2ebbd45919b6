// Packets from the peer: the input picks the session's state and game numbers, then is a run of
// packets (two length bytes, then the bytes), each handed to the two-player receive path in a block
// of exactly that length, so reading past a packet is caught. Replies are dropped. The main-thread
// queue runs after each input, as the game runs it every frame: it ends the loopback match and
// releases its sockets. Banners ("Player disconnected"...) only queue up when no frame ever shows
// them, so the target runs without a banner centre, as the session's tests do.
#include <cstdint>
#include <vector>

#include "framework/online/GameEngineMultiplayer.h"
#include "fuzz/FuzzSupport.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/gamenet/GKMatch.h"

namespace {
// The session and its loopback match, with their log lines, measured on inputs that read no list.
constexpr size_t kSessionBytes = size_t(64) << 10;

// A payload read as a list builds within the session's payload budget (XML shares nothing and
// builds less). After a game (state 7) the session keeps the peer's finished-game dictionary while
// it reads the next: two lists. On top, the packet copied out of the input and the payload's copy
// for an XML reader.
size_t budget(const uint8_t* data, size_t size) {
    const size_t lists = size >= 1 && (data[0] & 7) == 7 ? 2 : 1;
    return lists * GameEngineMultiplayer::payloadReadBudget() + size +
           size_t(GameEngineMultiplayer::kMaxPayload) + kSessionBytes;
}

class FuzzMultiplayer : public GameEngineMultiplayer {
public:
    void prepare(const uint8_t* head) {
        _multiplayerState = head[0] & 7;
        _isClient = head[0] & 8;
        _isServer = !_isClient;
        _gameId = head[1] & 3;
        _gameIdPeer = (head[1] >> 2 & 3) - 1;
    }
    void sendPacket(std::int32_t, const void*, std::int32_t, bool) override {}
};

void receive(const uint8_t* data, size_t size) {
    Ref<GKMatch> first, second;
    if (size < 2 || !GKMatch::loopbackPair("A", "B", first, second)) return;
    GKMatch* match = first.get();
    auto* service = new FuzzMultiplayer();
    service->init();
    service->matchmakerViewControllerDidFindMatch(match);
    service->prepare(data);
    size_t at = 2;
    // A packet that ends the match ends the run: later ones belong to no match.
    while (at + 2 <= size && service->match()) {
        size_t length = data[at] | (size_t(data[at + 1]) << 8);
        at += 2;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> bytes(data + at, data + at + length);
        service->matchDidReceiveData(match, bytes.empty() ? nullptr : bytes.data(), length, "B");
        at += length;
    }
    service->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameEngineNotificationCenter* const banners = GameEngineNotificationCenter::replaceDefaultCenter(nullptr);
    (void)banners;
    fuzzsupport::CostMeter meter(size, budget(data, size), "packets from the peer");
    {
        NSAutoreleasePool pool;
        receive(data, size);
    }
    platform::MainThreadQueue::shared().runPending();
    return 0;
}
