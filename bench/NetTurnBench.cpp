// What one pump turn costs the main thread while a peer sends its costliest small packets without
// pause: the two-player session in a game (a stream and a datagram sender, both kept full) and the
// property watch (datagrams from two senders); and while HTTP transfers read the costliest bodies a
// host can send. CPU time is the main thread's, one turn an iteration.
// A plain process keeps malloc's defaults; `--game_malloc` sets malloc up as the game's launch does.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/online/GameEngineMultiplayer.h"
#include "framework/online/GameEngineWatch.h"
#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/gamenet/GKMatch.h"
#include "platform/net/IOPump.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/PlistBuilders.h"
#include "tools/support/HandMadePlists.h"

namespace {

using namespace handmade;

std::string packet(std::int32_t number, std::int32_t type, const std::string& payload) {
    std::string p(12, '\0');
    const std::int32_t fields[] = {number, type, std::int32_t(payload.size())};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i) p[4 * f + i] = char((std::uint32_t(fields[f]) >> (8 * i)) & 0xff);
    return p + payload;
}

// 364 bytes of a finished-game dictionary that unfolds into 14,400 values of nested shared arrays,
// its "GameID" the one the session expects while it has heard none.
std::string costlyFinish() {
    std::string key = "k";
    std::string bytes;
    while ((bytes = sharedArraysDict(-1, key, 120, 120)).size() < 364) key += 'k';
    return bytes;
}

// The same shape at the very edge of what the session reads from one payload, its key `keyLength`
// long: short, the most packets a turn; long, packets near the largest.
std::string finishAtTheEdge(size_t keyLength) {
    const std::string key(keyLength, 's');
    uint32_t n = 1;
    for (;; ++n) {
        const std::string bytes = sharedArraysDict(-1, key, n + 1, n + 1);
        if (bytes.size() > size_t(GameEngineMultiplayer::kMaxPayload) ||
            GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), nullptr).isNone())
            break;
    }
    return sharedArraysDict(-1, key, n, n);
}

// Shared arrays of one text of 100 three-byte characters at the very edge of what one payload
// reads: as much text as the budget allows, in the most values it allows.
std::string wideTextsAtTheEdge() {
    return atTheEdge([](uint32_t n) { return sharedArraysDict(-1, "Score", n, n, binaryUtf16(100, 0x4e00)); },
                     [](const std::string& bytes) {
                         return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload) &&
                                GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), nullptr).isDict();
                     });
}

// Finishes as Python's plistlib writes them, of one text of three-byte characters named as often as
// a packet holds: {"GameID": 99, "x": ["\u4e00" * 100] * 736} (1011 bytes), and the length of text
// whose packet builds the most.
std::string plistlibFinish(std::int64_t gameId, size_t units) {
    return atTheEdge([&](uint32_t n) { return plistlibFinishOfOneText(gameId, n, units, 0x4e00); },
                     [](const std::string& bytes) { return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload); });
}

std::string plistlibCostliestFinish(std::int64_t gameId) {
    std::string costliest;
    size_t most = 0;
    for (size_t units = 16; units <= 400; ++units) {
        const std::string bytes = plistlibFinish(gameId, units);
        size_t built = 0;
        const bool reads = platform::parseBinaryPlist(bytes.data(), bytes.size(), GameEngineMultiplayer::payloadReadBudget(),
                                                      GameEngineMultiplayer::kPayloadNodeBytes, &built)
                               .has_value();
        if (reads && built > most) most = built, costliest = bytes;
    }
    return costliest;
}

// plistlib's finishes of another game that name one object holding a text as often as a packet
// holds: {"GameID": 99, "x": [["\u4e00" * 200]] * 532}, [[["\u4e00" * 300]]] * 327 and
// [{"t": "\u4e00" * 300}] * 326, 1011 bytes each.
std::string plistlibNestedFinish(std::int64_t shape) {
    const uint32_t levels = shape == 10 ? 1 : shape == 11 ? 2 : 0;
    const size_t units = shape == 10 ? 200 : 300;
    return atTheEdge([&](uint32_t n) { return plistlibFinishOfNestedText(99, n, levels, units, 0x4e00); },
                     [](const std::string& bytes) { return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload); });
}

// plistlib's finishes of another game naming one dictionary whose key is a long text hundreds of
// times: {"GameID": 99, "x": [{"K" * 400: 1}] * 328} (813 bytes) and
// [{"\u4e00" * 300: 1}] * 326 (1011 bytes); and a dictionary of 16 keys of 636 characters over the
// same bytes, sharing all but their last few, named 29 times, as often as one payload reads.
std::string keyedFinish(std::int64_t shape) {
    if (shape == 13) return finishNamingOneKeyedDict(99, 328, binaryAscii(std::string(400, 'K')));
    if (shape == 15) return finishNamingOneKeyedDict(99, 326, binaryUtf16(300, 0x4e00));
    return finishOfKeysSharingPrefixes(99, 29, 16, 636);
}

// {"GameID": -1, "Notes": [[[...]]]}: arrays inside each other as deep as a packet holds.
std::string deepestFinish() {
    auto make = [](uint32_t levels) {
        std::vector<BinaryObject> objects = {binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii("Notes"),
                                             binaryRaw(std::string("\x13\xff\xff\xff\xff\xff\xff\xff\xff", 9))};
        for (uint32_t i = 0; i < levels; ++i) objects.push_back(binaryArray(i + 1 < levels ? std::vector<uint32_t>{5 + i} : std::vector<uint32_t>{}));
        return binaryList(objects, 2, 2);
    };
    return atTheEdge(make, [](const std::string& bytes) { return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload); });
}

// A finish of as many keys as a packet holds, each naming one number, as the binary writer packs it.
std::string mostKeysFinish() {
    auto make = [](uint32_t n) {
        platform::PlistValue d = platform::PlistValue::makeDict();
        d.set("GameID", -1);
        for (uint32_t i = 0; i < n; ++i) d.set(std::to_string(100 + i), 0);
        return platform::serializePlist(d, platform::PlistFormat::Binary);
    };
    return atTheEdge(make, [](const std::string& bytes) { return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload); });
}

class PlayingSession : public GameEngineMultiplayer {
public:
    void play() { _multiplayerState = 7; }
    void configure() { _multiplayerState = 5; }
    // Answers go to a socket of their own that the bench empties between turns: a peer reading a
    // few packets a turn would make the match end on a full stream.
    int answers = -1;
    void sendPacket(std::int32_t type, const void* data, std::int32_t length, bool reliable) override {
        if (answers < 0) return GameEngineMultiplayer::sendPacket(type, data, length, reliable);
        ::send(answers, data ? data : "", size_t(length), MSG_DONTWAIT);
        ++_packetNumber;
    }
};

// Hands every packet on to the session and counts them, so the peer can keep both links full.
struct Counting : GKMatchDelegate {
    GameEngineMultiplayer* session = nullptr;
    std::int64_t stream = 0, datagrams = 0;
    void matchDidReceiveData(GKMatch* match, const unsigned char* data, size_t length, const std::string& player) override {
        ++(length > 0 && data[0] == 0 ? stream : datagrams);
        session->matchDidReceiveData(match, data, length, player);
    }
    void matchPlayerDidChangeState(GKMatch*, const std::string&, GKPlayerConnectionState) override {}
};

// Counts what reaches the game.
struct Finishes : GameEngineMultiplayerDelegate {
    std::int64_t values = 0;
    void multiplayerReceiveGameFinish(const platform::PlistValue& d) override {
        values += std::int64_t(testsupport::valuesIn(d));
    }
};

// The main thread's CPU time, in milliseconds.
double threadMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One pump turn, its cost kept: a frame is held by its longest turn, not the mean.
void timedTurn(std::vector<double>& turns) {
    const double start = threadMs();
    platform::IOPump::shared().pump();
    turns.push_back(threadMs() - start);
}

void reportTurns(benchmark::State& state, std::vector<double> turns) {
    if (turns.empty()) return;
    std::sort(turns.begin(), turns.end());
    state.counters["median_ms"] = turns[turns.size() / 2];
    state.counters["longest_ms"] = turns.back();
}

void quiet() {
    platform::setLogSink([](const std::string&, void*) {}, nullptr);
}

// A session on one end of a loopback match, without a word in the log; null when no match opened.
PlayingSession* sessionOnLoopback(benchmark::State& state, Ref<GKMatch>& ours, Ref<GKMatch>& peer) {
    quiet();
    if (!GKMatch::loopbackPair("A", "B", ours, peer)) {
        state.SkipWithError("no loopback match");
        return nullptr;
    }
    auto* session = new PlayingSession();
    session->init();
    session->matchmakerViewControllerDidFindMatch(ours.get());
    return session;
}

// Arg 0: the 364-byte finish of 14,400 values; 1 and 2: finishes at the edge of a payload's budget,
// of about 100 and 1000 bytes; 3: the writer's costliest packet, one text named 477 times; 4: shared
// arrays of one text at the edge of the budget; 5: plistlib's finish of another game, one text of
// 100 characters named 736 times; 6: plistlib's costliest finish of another game; 7: plistlib's
// costliest finish of this game, kept and handed to the game each time; 8: a finish of as many keys
// as a packet holds; 9: one of arrays as deep as a packet holds; 10-12: plistlib's finishes of
// another game naming one list, list of a list or dictionary that holds a text, 532, 327 and 326
// times; 13-15: plistlib's finishes of another game naming a dictionary whose key is a long text,
// and one of 16 keys sharing their bytes (keyedFinish).
void BM_MultiplayerTurn(benchmark::State& state) {
    Ref<GKMatch> ours, peer;
    PlayingSession* session = sessionOnLoopback(state, ours, peer);
    if (!session) return;
    session->play();
    Finishes finishes;
    session->setDelegate(&finishes);
    Counting counting;
    counting.session = session;
    ours->setDelegate(&counting);
    // The same finish on both links, told apart by the packet number.
    const std::string finish = state.range(0) == 0   ? costlyFinish()
                               : state.range(0) == 3 ? testsupport::finishOfOneWideText(GameEngineMultiplayer::kMaxPayload)
                               : state.range(0) == 4 ? wideTextsAtTheEdge()
                               : state.range(0) == 5 ? plistlibFinish(99, 100)
                               : state.range(0) == 6 ? plistlibCostliestFinish(99)
                               : state.range(0) == 7 ? plistlibCostliestFinish(-1)
                               : state.range(0) == 8 ? mostKeysFinish()
                               : state.range(0) == 9 ? deepestFinish()
                               : state.range(0) >= 13 ? keyedFinish(state.range(0))
                               : state.range(0) >= 10 ? plistlibNestedFinish(state.range(0))
                                                     : finishAtTheEdge(state.range(0) == 1 ? 5 : 800);
    const std::string streamed = packet(0, GameEngineMultiplayerPacketGameFinished, finish);
    const std::string datagram = packet(1, GameEngineMultiplayerPacketGameFinished, finish);
    std::int64_t sentStream = 0, sentDatagrams = 0, turns = 0;
    std::vector<double> costs;
    const std::int64_t streamBacklog = 2 * GKMatch::kStreamBytesPerTurn / streamed.size() + 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Keep more waiting on each link than one turn reads.
        while (sentStream - counting.stream < streamBacklog) {
            if (!peer->sendDataToAllPlayers(streamed.data(), streamed.size(), true)) break;
            ++sentStream;
        }
        while (sentDatagrams - counting.datagrams < 2 * GKMatch::kPacketsPerTurn) {
            if (!peer->sendDataToAllPlayers(datagram.data(), datagram.size(), false)) break;
            ++sentDatagrams;
        }
        state.ResumeTiming();
        timedTurn(costs);
        ++turns;
    }
    reportTurns(state, costs);
    state.counters["payload_bytes"] = double(finish.size());
    state.counters["values_per_turn"] = double(finishes.values) / double(turns);
    state.counters["stream_packets_per_turn"] = double(counting.stream) / double(turns);
    state.counters["datagrams_per_turn"] = double(counting.datagrams) / double(turns);
    ours->setDelegate(nullptr);
    session->setDelegate(nullptr);
    session->invalidateMatch();
    session->release();
    peer->disconnect();
}
BENCHMARK(BM_MultiplayerTurn)->DenseRange(0, 15)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Requests the session answers with a packet of its own: configuration requests while it is being
// configured (arg 0), game-start synchronisations while it plays (arg 1), as many as the stream's
// bytes for a turn hold. The peer's end reads the answers on the same turn.
void BM_MultiplayerTurnAnswers(benchmark::State& state) {
    Ref<GKMatch> ours, peer;
    PlayingSession* session = sessionOnLoopback(state, ours, peer);
    if (!session) return;
    int sink[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, sink) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    session->answers = sink[0];
    platform::PlistValue sync = platform::PlistValue::makeDict();
    sync.set("GameID", -1);
    sync.set("Time", 1.7e9);
    const std::string request = state.range(0) == 0
                                    ? packet(0, GameEngineMultiplayerPacketConfigurationRequest, "")
                                    : packet(0, GameEngineMultiplayerPacketSynchronizeGameStart,
                                             platform::serializePlist(sync, platform::PlistFormat::Binary));
    // As many as a turn's bytes hold, sent whenever fewer than that wait.
    std::string turn;
    std::int64_t perTurn = 0;
    for (; turn.size() + request.size() <= GKMatch::kStreamBytesPerTurn; ++perTurn) turn += request;
    std::int64_t answered = 0, sent = 0;
    std::vector<double> costs;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) session->configure();
        else session->play();
        const std::int32_t before = session->packetNumber();
        if (sent - answered < perTurn) {
            if (!peer->sendDataToAllPlayers(turn.data(), turn.size(), true)) {
                state.SkipWithError("stream full");
                break;
            }
            sent += perTurn;
        }
        state.ResumeTiming();
        timedTurn(costs);
        state.PauseTiming();
        answered += session->packetNumber() - before;
        char drop[2048];
        while (::recv(sink[1], drop, sizeof drop, MSG_DONTWAIT) >= 0) {
        }
        state.ResumeTiming();
    }
    ::close(sink[0]);
    ::close(sink[1]);
    reportTurns(state, costs);
    state.counters["answers_per_turn"] = double(answered) / double(state.iterations());
    session->invalidateMatch();
    session->release();
    peer->disconnect();
}
BENCHMARK(BM_MultiplayerTurnAnswers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// About 60 kB of list that builds the most a file reader takes from a list of that size.
std::string costliestDatagram() {
    return atTheEdge(sharedArraysBesideData, [](const std::string& bytes) { return bool(platform::parsePlist(bytes)); });
}

// A keyed archive of `n` keys naming one value, the most the watch reads: the values it builds.
std::string costliestArchive() {
    return atTheEdge(
        [](uint32_t n) {
            platform::PlistValue d = platform::PlistValue::makeDict();
            for (uint32_t i = 0; i < n; ++i) d.set(std::to_string(i) + "k", 1);
            return platform::archiveKeyedDictionary(d);
        },
        [](const std::string& bytes) {
            return bytes.size() <= 65507 && !GameEngineBonjour::unarchive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).isNone();
        });
}

struct Watcher : GameEngineBonjourDelegate {
    std::int64_t received = 0;
    void bonjourRecv(const platform::PlistValue&) override { ++received; }
};

// Two senders keep the watch's socket full of one datagram; a turn reads what it reads.
void BM_WatchTurn(benchmark::State& state) {
    quiet();
    const std::string datagram = state.range(0) == 0 ? costliestDatagram() : costliestArchive();
    Watcher watcher;
    auto* bonjour = new GameEngineBonjour();
    if (!bonjour->createServer()) {
        state.SkipWithError("no socket");
        return;
    }
    bonjour->setDelegate(&watcher);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(bonjour->port());
    int senders[2] = {::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0), ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)};
    std::vector<double> costs;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < GameEngineBonjour::kDatagramsPerTurn; ++i)
            ::sendto(senders[i % 2], datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        state.ResumeTiming();
        timedTurn(costs);
    }
    reportTurns(state, costs);
    state.counters["datagram_bytes"] = double(datagram.size());
    state.counters["read_per_turn"] = double(watcher.received) / double(state.iterations());
    for (int fd : senders) ::close(fd);
    bonjour->setDelegate(nullptr);
    bonjour->release();
}
BENCHMARK(BM_WatchTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// HTTP transfers reading bodies of 1-byte chunks, each behind a 60 kB chunk extension, without end:
// the configuration (1 MiB cap) alone (arg 0), or with as many pictures as are fetched at once (13 MiB
// caps, arg 4). A turn runs every 16 ms, as the game's frames do, so each turn finds what arrived
// over a frame; between turns, what ended is asked for again, as the game's tasks would after the
// network step (that cost is counted apart). 250 turns.
void BM_TransferTurn(benchmark::State& state) {
    quiet();
    auto server = std::make_unique<testsupport::HttpTestServer>();
    testsupport::HttpTestServer::Reply extensions;
    extensions.shape = testsupport::HttpTestServer::Shape::ChunkExtensions;
    server->set("/config", extensions);
    server->set("/picture", extensions);
    platform::IOPump& pump = platform::IOPump::shared();
    std::int64_t ended = 0;
    size_t mostRead = 0;
    std::vector<std::pair<const char*, size_t>> again;
    auto ask = [&](const char* path, size_t cap) {
        platform::HttpRequest request;
        request.url = server->url(path);
        request.maxBytes = cap;
        pump.get(request, [&, path, cap](const platform::HttpResponse& r) {
            ++ended;
            mostRead = std::max(mostRead, r.wireBytes);
            again.emplace_back(path, cap);
        });
    };
    ask("/config", platform::HttpRequest::kDefaultMaxBytes);
    for (int64_t i = 0; i < state.range(0); ++i) ask("/picture", platform::HttpRequest::kImageMaxBytes);
    std::vector<double> turns, asks;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        for (auto [path, cap] : std::exchange(again, {})) {
            const double start = threadMs();
            ask(path, cap);
            asks.push_back(threadMs() - start);
        }
        state.ResumeTiming();
        timedTurn(turns);
    }
    reportTurns(state, turns);
    state.counters["asks"] = double(asks.size());
    if (!asks.empty()) state.counters["ask_longest_ms"] = *std::max_element(asks.begin(), asks.end());
    state.counters["transfers_ended"] = double(ended);
    state.counters["most_read_MB"] = double(mostRead) / 1e6;
    // The server going ends what is under way.
    server.reset();
    pump.pumpUntil([&] { return pump.activeTransfers() == 0; }, 60);
}
BENCHMARK(BM_TransferTurn)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(250);

}  // namespace

int main(int argc, char** argv) {
    const auto gameMalloc = std::find(argv + 1, argv + argc, std::string("--game_malloc"));
    if (gameMalloc != argv + argc) {
        // As ApplicationLoop::launch sets it.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
        std::rotate(gameMalloc, gameMalloc + 1, argv + argc);
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
