// Records from the peer: the input is a run of packets (two length bytes, then the payload), each
// handed exactly as long as it says to the two-player receive path, with the ghost playing a tick
// after each. Game numbers come from the input too, so skipping and playing both happen.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/ghosts/GameEngineGhost.h"
#include "framework/online/GameEngineMultiplayer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/NSObject.h"

namespace {
// The records buffer grows only with whole records received, so with the input: the buffer, its
// previous block while it grows, and each payload's copy.
size_t budget(size_t size) { return 4 * size + (1u << 20); }

class FuzzMultiplayer : public GameEngineMultiplayer {
public:
    void setGameId(int32_t gameId) { _gameId = gameId; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzzsupport::CostMeter meter(size, budget(size), "records from the peer");
    auto* service = new FuzzMultiplayer();
    service->setGameId(data[0] & 3);
    GameEngineMultiplayer* saved = gameEngineMultiplayer;
    gameEngineMultiplayer = service;

    auto* ghost = new GameEngineGhost();
    ghost->init();
    ghost->receiveMultiplayerData();
    ghost->newMultiplayerGameWithGameId(data[1] & 3);
    size_t at = 2;
    while (at + 2 <= size) {
        size_t length = data[at] | (size_t(data[at + 1]) << 8);
        at += 2;
        if (length > size - at) length = size - at;
        // A block of exactly the payload's length, so reading past it is caught.
        std::vector<uint8_t> payload(data + at, data + at + length);
        service->receiveGhostRecordPayload(payload.empty() ? nullptr : payload.data(), static_cast<int32_t>(length));
        at += length;
        // A tick is a frame: the game drains its autorelease pool after each.
        NSAutoreleasePool pool;
        ghost->playback();
        ghost->newTick();
    }
    for (int i = 0; i < 16; ++i) {
        NSAutoreleasePool pool;
        ghost->playback();
        ghost->newTick();
    }
    ghost->release();
    gameEngineMultiplayer = saved;
    service->release();
    return 0;
}
