#pragma once
// Network I/O for the main loop. HTTP transfers run on a thread of the pump's own, which drives the
// HTTP client; the application loop calls pump() once per turn, which runs the completions of the
// transfers that ended and polls the watched sockets with a zero timeout, calling their callbacks:
// both on the main thread. pump() never waits.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// Bytes that several writers may have on disk together (the pictures kept and the transfers writing
// theirs), counted as they are written. Any thread.
class ByteAllowance {
public:
    explicit ByteAllowance(uint64_t limit) : _limit(limit) {}
    // Takes `bytes` when they fit within the limit; false, taking nothing, when they would not.
    bool take(uint64_t bytes);
    // Takes them whatever the limit: what is on disk already.
    void charge(uint64_t bytes);
    void give(uint64_t bytes);
    void setLimit(uint64_t limit);
    uint64_t limit() const;
    uint64_t used() const;

private:
    mutable std::mutex _mutex;
    uint64_t _limit;
    uint64_t _used = 0;
};

// One HTTP GET. Only http and https are fetched, also when redirected.
struct HttpRequest {
    static constexpr size_t kDefaultMaxBytes = 1 << 20;
    // The largest picture from outside (the largest screen, 2048 x 1536 RGBA) stored uncompressed,
    // with room for headers and metadata.
    static constexpr size_t kImageMaxBytes = size_t(2048) * 1536 * 4 + (1 << 20);

    std::string url;
    // Empty keeps the body in memory. Otherwise the body goes to a temporary file beside it, which
    // replaces this file only on status 200 and is removed in every other case.
    std::string destination;
    // A body beyond this many bytes fails the transfer.
    size_t maxBytes = kDefaultMaxBytes;
    // What the body written to `destination` takes of the allowance, as it is written: a write past
    // it fails the transfer. A file renamed into place keeps its charge (its owner gives it back when
    // the file goes: bytesReceived is what it took); a transfer that fails gives back all it took.
    std::shared_ptr<ByteAllowance> diskAllowance;
    long connectTimeoutSeconds = 10;
    // The longest the whole transfer may take.
    long timeoutSeconds = 60;
    // The floor: a transfer ends as too slow when any `floorSeconds` from its start (the wait for the
    // answer included) bring fewer than `floorBytesPerSecond` x `floorSeconds` bytes of body, so
    // endless headers or framing that crawl in end too. 1 kB/s over 15 s: a poor 2G link passes it.
    // No floor when `floorSeconds` is 0.
    double floorSeconds = 15;
    size_t floorBytesPerSecond = 1024;
    long maxRedirects = 5;
    // NO answers a redirect itself: its status, with the next address in `redirectURL`.
    bool followRedirects = true;
    // A body whose length was not announced (no Content-Length, no chunks: it ends where the
    // connection closed) may have been cut short. When set, such a body is whole only when this
    // accepts its first and last bytes (kBodyEndBytes of each at most); otherwise it fails as cut
    // short. An announced length is always held to. Called on the transfer thread: it must hold
    // nothing the main thread owns.
    std::function<bool(std::string_view head, std::string_view tail)> isWholeBody;
    static constexpr size_t kBodyEndBytes = 16;

    // What the transfer may read from its connections in all, headers, chunk framing and trailers of
    // every answer (redirects too) with the body: the body's cap and a margin for their framing.
    size_t wireCapBytes() const { return maxBytes + maxBytes / 32 + (64 << 10); }

    // A time bound that follows the size: as long as a body at its cap takes at the floor, a
    // window more, and at most kLongestTransferSeconds. A slow link that keeps to the floor brings a
    // large body whole; a host that drips holds its transfer that long at most.
    static constexpr long kLongestTransferSeconds = 600;
    long secondsAtFloor() const;
};

struct HttpResponse {
    // No HTTP answer: refused address, connection error, timeout, body over the cap, file error.
    bool transportFailed = false;
    std::string error;
    long status = 0;
    // The body of a 200 answer fetched into memory; empty otherwise.
    std::string body;
    size_t bytesReceived = 0;
    // Bytes read from the connections: headers, framing and body.
    size_t wireBytes = 0;
    // Where a redirect answer points, when redirects are not followed; empty otherwise.
    std::string redirectURL;
    // Failed because the body ended before its announced length, or before its own end.
    bool cutShort = false;
    // Failed because the body, or the length announced, passed `maxBytes`, or what was read passed
    // `wireCapBytes()`.
    bool overCap = false;
    // Failed for time: the connection or the whole transfer took too long, or the body came slower
    // than the floor.
    bool timedOut = false;
};

class IOPump {
public:
    using Completion = std::function<void(const HttpResponse&)>;
    // Told once, from the pump, when a transfer is still under way `lastingAfterSeconds` of
    // platform::clock() after it was asked for.
    using Lasting = std::function<void()>;
    using SocketCallback = std::function<void(short revents)>;

    // The process's pump, run by the application loop; its transfer thread starts with the first GET
    // and ends with shutdown().
    static IOPump& shared();
    IOPump();
    ~IOPump();
    IOPump(const IOPump&) = delete;
    IOPump& operator=(const IOPump&) = delete;

    // Starts a GET; `done` runs exactly once, on a later pump turn (even for an address that is
    // refused at once), unless the pump is shut down before. Once the application's quit has begun
    // (platform::quitHasBegun) nothing starts and `done` never runs. Main thread only.
    void get(const HttpRequest& request, Completion done);
    // The same, with `lasting` told first when the transfer has not ended after
    // `lastingAfterSeconds` (never when it ends before; 0 or less: never).
    void get(const HttpRequest& request, Completion done, double lastingAfterSeconds, Lasting lasting);
    // GETs whose completion has not run yet. Main thread only.
    size_t activeTransfers() const;

    // Calls `ready` from the pump whenever poll() reports one of `events` on the descriptor. The
    // descriptor stays the caller's. Watching it again replaces the callback.
    void watchSocket(int fd, short events, SocketCallback ready);
    void unwatchSocket(int fd);

    // One turn: never waits.
    void pump();
    // Pumps, waiting briefly for I/O between turns, until `condition` holds or `timeoutSeconds` of
    // real time have passed. Answers the condition. For tests and tools, never the game loop.
    bool pumpUntil(const std::function<bool()>& condition, double timeoutSeconds);

    // Ends every transfer and joins the transfer thread, at once: a name lookup under way is left to
    // its own thread, not waited for. The completions of those transfers never run (they are let go
    // here). Main thread; safe to call again. A GET asked for later starts the thread anew, unless
    // the quit has begun: the owner calls this after the last user has gone (ApplicationLoop::finish,
    // for shared()).
    void shutdown();

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace platform
