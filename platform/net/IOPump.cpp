#include "platform/net/IOPump.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/LoadedLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Quit.h"

namespace platform {

namespace {

// The HTTP client library and the libraries it brings (TLS, Kerberos, LDAP...) are loaded on the
// first transfer, not with the program: most runs fetch nothing, and loading and relocating them
// was a large part of the launch and several megabytes of resident memory.
struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    CURLcode (*easy_pause)(CURL*, int);
    const char* (*easy_strerror)(CURLcode);
    void (*easy_cleanup)(CURL*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned, int, int*);
    CURLMcode (*multi_wakeup)(CURLM*);

    // nullptr when the library or one of its functions is missing (said once in the log). The
    // library's global set-up runs here, on the first caller's thread, before any transfer thread.
    static const Curl* get() {
        static const Curl* loaded = load();
        return loaded;
    }

private:
    static const Curl* load() {
        LoadedLibrary lib("libcurl.so.4", "HTTP client");
        static Curl c;
        lib.bind(c.global_init, "curl_global_init");
        lib.bind(c.easy_init, "curl_easy_init");
        lib.bind(c.easy_setopt, "curl_easy_setopt");
        lib.bind(c.easy_getinfo, "curl_easy_getinfo");
        lib.bind(c.easy_pause, "curl_easy_pause");
        lib.bind(c.easy_strerror, "curl_easy_strerror");
        lib.bind(c.easy_cleanup, "curl_easy_cleanup");
        lib.bind(c.multi_init, "curl_multi_init");
        lib.bind(c.multi_add_handle, "curl_multi_add_handle");
        lib.bind(c.multi_remove_handle, "curl_multi_remove_handle");
        lib.bind(c.multi_perform, "curl_multi_perform");
        lib.bind(c.multi_info_read, "curl_multi_info_read");
        lib.bind(c.multi_cleanup, "curl_multi_cleanup");
        lib.bind(c.multi_poll, "curl_multi_poll");
        lib.bind(c.multi_wakeup, "curl_multi_wakeup");
        if (!lib.complete()) return nullptr;
        if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            QNLog("brondix: no HTTP client: it failed to start");
            return nullptr;
        }
        return &c;
    }
};

bool hasWebScheme(const std::string& url) {
    auto startsWith = [&url](const char* prefix) { return strncasecmp(url.c_str(), prefix, strlen(prefix)) == 0; };
    return startsWith("http://") || startsWith("https://");
}

using SteadyClock = std::chrono::steady_clock;

std::string couldNotWrite(const HttpRequest& request, int error) {
    return "could not write " + request.destination + ": " + std::strerror(error);
}

// The whole of `size` bytes, or false with errno set.
bool writeAll(int fd, const char* data, size_t size, const std::string& path) {
    int interrupted = 0;
    while (size > 0) {
        if (!fileStepRuns("write", path)) return false;
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR && ++interrupted <= kMaxInterruptedCalls) continue;
            return false;
        }
        interrupted = 0;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// One GET on the transfer thread; nothing of it is seen by the main thread but its response, handed
// over under the lock.
struct Transfer {
    uint64_t id = 0;
    CURL* easy = nullptr;
    HttpRequest request;
    HttpResponse response;
    std::string tempPath;
    int fd = -1;
    // Taken of the request's disk allowance by what was written.
    uint64_t charged = 0;
    bool overCap = false;
    bool overAllowance = false;
    // The errno of the write that failed.
    int writeError = 0;
    // The last response's framing, from its headers: a chunked body has an end of its own.
    bool chunked = false;
    // Between a status line and the blank line that ends its headers.
    bool inHeaders = true;
    // The body's first and last bytes, for a body whose end was not announced.
    std::string head, tail;
    // The floor's window: when it began, and the body's bytes then.
    SteadyClock::time_point windowStart;
    size_t bodyAtWindowStart = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (fd >= 0) ::close(fd);
        if (!tempPath.empty()) {
            unlink(tempPath.c_str());
            if (charged) request.diskAllowance->give(charged);
        }
        if (easy) Curl::get()->easy_cleanup(easy);
    }
    bool pastWireCap() const { return response.wireBytes > request.wireCapBytes(); }
};

// Counts what the client reads from the connection, framing included, beside the body. Past the
// wire cap it reads no more: the client would otherwise go on through up to a hundred reads (1.6 MB)
// of framing that calls nothing else; the progress call that follows ends the transfer.
int countRead(CURL* easy, curl_infotype type, char*, size_t size, void* userdata) {
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_DATA_IN) return 0;
    auto* t = static_cast<Transfer*>(userdata);
    const bool wasPast = t->pastWireCap();
    t->response.wireBytes += size;
    if (!wasPast && t->pastWireCap()) Curl::get()->easy_pause(easy, CURLPAUSE_RECV);
    return 0;
}

// Past the wire cap the next callback ends the transfer: a body byte, a header or trailer line, or
// the progress call that follows every read.
int checkWireCap(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(userdata)->pastWireCap() ? 1 : 0;
}

size_t writeBody(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    if (t->pastWireCap() || t->response.bytesReceived + n > t->request.maxBytes) {
        t->overCap = true;
        return 0;  // ends the transfer with a write error
    }
    t->response.bytesReceived += n;
    if (t->request.isWholeBody) {
        constexpr size_t kEnd = HttpRequest::kBodyEndBytes;
        if (t->head.size() < kEnd) t->head.append(data, std::min(n, kEnd - t->head.size()));
        if (n >= kEnd) {
            t->tail.assign(data + n - kEnd, kEnd);
        } else {
            t->tail.append(data, n);
            if (t->tail.size() > kEnd) t->tail.erase(0, t->tail.size() - kEnd);
        }
    }
    if (t->fd >= 0) {
        if (const auto& allowance = t->request.diskAllowance) {
            if (!allowance->take(n)) {
                t->overAllowance = true;
                return 0;
            }
            t->charged += n;
        }
        if (!writeAll(t->fd, data, n, t->tempPath)) {
            t->writeError = errno ? errno : EIO;
            return 0;
        }
    } else {
        t->response.body.append(data, n);
    }
    return n;
}

bool startsWithNoCase(const char* line, size_t length, const char* prefix) {
    const size_t n = strlen(prefix);
    return length >= n && strncasecmp(line, prefix, n) == 0;
}

// Each response's headers in turn (a redirect's too), and trailers: only the last response's framing
// counts.
size_t readHeader(char* line, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    if (t->pastWireCap()) {
        t->overCap = true;
        return 0;
    }
    if (startsWithNoCase(line, n, "HTTP/")) {
        t->chunked = false;
        t->inHeaders = true;
    } else if ((n == 2 && line[0] == '\r' && line[1] == '\n') || (n == 1 && line[0] == '\n')) {
        t->inHeaders = false;
    } else if (startsWithNoCase(line, n, "Transfer-Encoding:")) {
        std::string value(line, n);
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        t->chunked = value.find("chunked") != std::string::npos;
    }
    return n;
}

// Whether the body ended where its response said it would. curl fails a body shorter than its
// announced length, or whose chunks stop, by itself; one with neither ends wherever the connection
// closed, which is where a transfer cut short ends too.
bool bodyEndsWhole(Transfer& t) {
    if (!t.request.isWholeBody) return true;
    const Curl* curl = Curl::get();
    curl_off_t length = -1;
    curl->easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) return curl_off_t(t.response.bytesReceived) == length;
    if (t.chunked) return true;
    return t.request.isWholeBody(t.head, t.tail);
}

// The temporary's bytes on the disk and its descriptor closed, each step checked: false with errno
// set when the disk did not take them whole.
bool closeTemporary(Transfer& t) {
    const int fd = std::exchange(t.fd, -1);
    bool whole = fileStepRuns("sync", t.tempPath) && ::fsync(fd) == 0;
    const int error = errno;
    // A close interrupted has closed the descriptor all the same: it is not closed again.
    const bool closed = fileStepRuns("close", t.tempPath) ? ::close(fd) == 0 || errno == EINTR : (::close(fd), false);
    if (!whole) errno = error;
    return whole && closed;
}

// What a transfer ended as; `tooSlow` when the floor ended it.
HttpResponse finish(Transfer& t, CURLcode code, const std::string& tooSlow = "") {
    HttpResponse& r = t.response;
    if (!tooSlow.empty()) {
        r.transportFailed = true;
        r.timedOut = true;
        r.error = tooSlow;
    } else if (code != CURLE_OK) {
        r.transportFailed = true;
        r.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        r.overCap = t.overCap || t.pastWireCap() || code == CURLE_FILESIZE_EXCEEDED;
        r.cutShort = !r.overCap && code == CURLE_PARTIAL_FILE;
        if (!r.error.empty()) {
            // refused before any I/O, with its reason
        } else if (code == CURLE_OUT_OF_MEMORY && t.inHeaders) {
            // What the client says of a header line past its limit: nothing ran out.
            r.error = "a header line longer than " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
        } else if (r.overCap) {
            r.error = "response larger than " + std::to_string(t.request.maxBytes) + " bytes (" +
                      std::to_string(r.wireBytes) + " read)";
        } else if (t.overAllowance) {
            r.error = "no room for it within the " + std::to_string(t.request.diskAllowance->limit()) +
                      " bytes its files may take";
        } else if (t.writeError) {
            r.error = couldNotWrite(t.request, t.writeError);
        } else {
            r.error = t.errorBuffer[0] ? t.errorBuffer : Curl::get()->easy_strerror(code);
        }
    } else {
        const Curl* curl = Curl::get();
        curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
        char* next = nullptr;
        if (!t.request.followRedirects && curl->easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next)
            r.redirectURL = next;
        if (r.status == 200 && !bodyEndsWhole(t)) {
            r.transportFailed = true;
            r.cutShort = true;
            r.status = 0;
            r.error = "the body was cut short: the connection closed after " + std::to_string(r.bytesReceived) +
                      " bytes, before its end";
        }
    }
    if (r.status != 200) r.body.clear();
    // Only a file the disk took whole takes the destination's place.
    if (!t.tempPath.empty() && !r.transportFailed && r.status == 200) {
        if (closeTemporary(t) && rename(t.tempPath.c_str(), t.request.destination.c_str()) == 0) {
            t.tempPath.clear();
        } else {
            r.transportFailed = true;
            r.status = 0;
            r.error = couldNotWrite(t.request, errno);
        }
    }
    return std::move(r);
}

}  // namespace

struct IOPump::State {
    // Handed between the threads, under `mutex`.
    struct Job {
        uint64_t id;
        HttpRequest request;
    };
    struct Result {
        uint64_t id;
        HttpResponse response;
    };
    std::mutex mutex;
    std::deque<Job> jobs;
    std::deque<Result> results;
    bool stopping = false;
    // Set with every result posted, so a turn without any takes no lock.
    std::atomic<bool> resultsPosted{false};
    // Readable while results wait: what pumpUntil sleeps on beside the watched sockets.
    int resultsReady = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    // Made with the first transfer, with the thread that owns it.
    CURLM* multi = nullptr;
    std::thread thread;

    // The main thread's.
    std::map<uint64_t, Completion> completions;
    // When each transfer counts as lasting (platform::clock()), and whom to tell then.
    std::map<uint64_t, std::pair<double, Lasting>> lastings;
    uint64_t nextId = 1;
    std::map<int, std::pair<short, SocketCallback>> sockets;

    ~State() {
        if (resultsReady >= 0) close(resultsReady);
    }

    void post(uint64_t id, HttpResponse response) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back({id, std::move(response)});
        }
        resultsPosted.store(true, std::memory_order_release);
        const uint64_t one = 1;
        (void)!write(resultsReady, &one, sizeof one);
    }

    void refuse(uint64_t id, const std::string& why) {
        HttpResponse r;
        r.transportFailed = true;
        r.error = why;
        post(id, std::move(r));
    }

    // ---- the transfer thread ----

    void run() {
        const Curl* curl = Curl::get();
        std::map<CURL*, std::unique_ptr<Transfer>> transfers;
        while (true) {
            std::deque<Job> started;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) break;
                started.swap(jobs);
            }
            for (Job& job : started) start(std::move(job), transfers);
            int running = 0;
            curl->multi_perform(multi, &running);
            std::vector<std::pair<CURL*, CURLcode>> ended;
            int left = 0;
            while (CURLMsg* msg = curl->multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) ended.emplace_back(msg->easy_handle, msg->data.result);
            }
            for (auto [easy, code] : ended) {
                auto it = transfers.find(easy);
                if (it == transfers.end()) continue;
                curl->multi_remove_handle(multi, easy);
                end(std::move(it->second), code);
                transfers.erase(it);
            }
            const int waitMs = holdToFloors(transfers);
            curl->multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        // Stopped: the transfers end here, their temporaries removed, and nobody is told.
        for (auto& [easy, t] : transfers) curl->multi_remove_handle(multi, easy);
    }

    void start(Job job, std::map<CURL*, std::unique_ptr<Transfer>>& transfers) {
        auto t = std::make_unique<Transfer>();
        t->id = job.id;
        t->request = std::move(job.request);
        const HttpRequest& request = t->request;
        if (!request.destination.empty()) {
            std::string pattern = request.destination + ".partXXXXXX";
            const int fd = mkostemp(pattern.data(), O_CLOEXEC);
            if (fd < 0) return refuse(t->id, couldNotWrite(request, errno));
            flock(fd, LOCK_EX);  // ours while it is written (see removeUnlockedFiles)
            t->tempPath = pattern;
            t->fd = fd;
        }
        const Curl* curl = Curl::get();
        CURL* easy = curl->easy_init();
        if (!easy) return refuse(t->id, "no HTTP client");
        t->easy = easy;
        curl->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // HTTP/1.1 at most: all its framing passes through the counting below.
        curl->easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
        curl->easy_setopt(easy, CURLOPT_MAXREDIRS, request.maxRedirects);
        curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A transfer ended while its name lookup runs leaves the lookup's thread to itself: without
        // this the end waits for the name server's answer, which may take many seconds or never come.
        curl->easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
        curl->easy_setopt(easy, CURLOPT_TIMEOUT, request.timeoutSeconds);
        curl->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
        curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
        curl->easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
        curl->easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl->easy_setopt(easy, CURLOPT_DEBUGFUNCTION, countRead);
        curl->easy_setopt(easy, CURLOPT_DEBUGDATA, t.get());
        curl->easy_setopt(easy, CURLOPT_VERBOSE, 1L);  // only so that countRead sees every read
        curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkWireCap);
        curl->easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
        curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        if (curl->multi_add_handle(multi, easy) != CURLM_OK) return refuse(t->id, "no HTTP client");
        t->windowStart = SteadyClock::now();
        transfers.emplace(easy, std::move(t));
    }

    void end(std::unique_ptr<Transfer> t, CURLcode code, const std::string& tooSlow = "") {
        const uint64_t id = t->id;
        HttpResponse response = finish(*t, code, tooSlow);
        t.reset();  // the temporary is gone before anyone looks at the destination
        post(id, std::move(response));
    }

    // Ends the transfers whose body came slower than their floor over the window just ended; answers
    // how long the thread may wait before the next window ends.
    int holdToFloors(std::map<CURL*, std::unique_ptr<Transfer>>& transfers) {
        const SteadyClock::time_point now = SteadyClock::now();
        double wait = 1.0;
        for (auto it = transfers.begin(); it != transfers.end();) {
            Transfer& t = *it->second;
            const double window = t.request.floorSeconds;
            if (!(window > 0)) {  // no floor
                ++it;
                continue;
            }
            double elapsed = std::chrono::duration<double>(now - t.windowStart).count();
            if (elapsed >= window) {
                const size_t brought = t.response.bytesReceived - t.bodyAtWindowStart;
                const double floorBytes = double(t.request.floorBytesPerSecond) * window;
                if (double(brought) < floorBytes) {
                    char why[160];
                    snprintf(why, sizeof why, "too slow: %zu bytes of body in %.1f s, below the floor of %zu bytes a second",
                             brought, elapsed, t.request.floorBytesPerSecond);
                    Curl::get()->multi_remove_handle(multi, it->first);
                    end(std::move(it->second), CURLE_OPERATION_TIMEDOUT, why);
                    it = transfers.erase(it);
                    continue;
                }
                t.windowStart = now;
                t.bodyAtWindowStart = t.response.bytesReceived;
                elapsed = 0;
            }
            wait = std::min(wait, window - elapsed);
            ++it;
        }
        return std::max(1, int(std::ceil(wait * 1000)));
    }
};

bool ByteAllowance::take(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (bytes > _limit || _used > _limit - bytes) return false;
    _used += bytes;
    return true;
}

void ByteAllowance::charge(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(_mutex);
    _used += bytes;
}

void ByteAllowance::give(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(_mutex);
    _used -= std::min(bytes, _used);
}

void ByteAllowance::setLimit(uint64_t limit) {
    std::lock_guard<std::mutex> lock(_mutex);
    _limit = limit;
}

uint64_t ByteAllowance::limit() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _limit;
}

uint64_t ByteAllowance::used() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _used;
}

long HttpRequest::secondsAtFloor() const {
    if (!(floorSeconds > 0) || floorBytesPerSecond == 0) return kLongestTransferSeconds;
    const double seconds = floorSeconds + double(maxBytes) / double(floorBytesPerSecond);
    return long(std::min(std::ceil(seconds), double(kLongestTransferSeconds)));
}

IOPump& IOPump::shared() {
    static IOPump* pump = new IOPump();  // lives for the process; shutdown() ends its thread
    return *pump;
}

IOPump::IOPump() : _state(std::make_unique<State>()) {}

IOPump::~IOPump() { shutdown(); }

void IOPump::shutdown() {
    State& s = *_state;
    if (s.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.stopping = true;
        }
        Curl::get()->multi_wakeup(s.multi);
        s.thread.join();
        Curl::get()->multi_cleanup(s.multi);
        s.multi = nullptr;
        s.stopping = false;
    }
    // Completions, and what they hold, are let go here, on the main thread; none is run.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.jobs.clear();
    s.results.clear();
    s.completions.clear();
    s.lastings.clear();
}

void IOPump::get(const HttpRequest& request, Completion done) { get(request, std::move(done), 0, nullptr); }

void IOPump::get(const HttpRequest& request, Completion done, double lastingAfterSeconds, Lasting lasting) {
    State& s = *_state;
    // No transfer begins during the quit, whose end drops those under way: the GET is dropped with
    // its completion.
    if (quitHasBegun()) return;
    const uint64_t id = s.nextId++;
    s.completions.emplace(id, std::move(done));
    if (lasting && lastingAfterSeconds > 0)
        s.lastings.emplace(id, std::make_pair(clock().now() + lastingAfterSeconds, std::move(lasting)));
    if (!hasWebScheme(request.url)) return s.refuse(id, "only http and https addresses are fetched");
    const Curl* curl = Curl::get();
    if (!curl) return s.refuse(id, "no HTTP client");
    if (!s.thread.joinable()) {
        s.multi = curl->multi_init();
        if (!s.multi) return s.refuse(id, "no HTTP client");
        s.thread = startThread("transfers", [&s] { s.run(); });
        if (!s.thread.joinable()) {
            curl->multi_cleanup(s.multi);
            s.multi = nullptr;
            s.completions.erase(id);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.jobs.push_back({id, request});
    }
    curl->multi_wakeup(s.multi);
}

size_t IOPump::activeTransfers() const { return _state->completions.size(); }

void IOPump::watchSocket(int fd, short events, SocketCallback ready) {
    _state->sockets[fd] = {events, std::move(ready)};
}

void IOPump::unwatchSocket(int fd) { _state->sockets.erase(fd); }

void IOPump::pump() {
    State& s = *_state;
    // Results posted while this turn's completions run wait for the next turn.
    if (s.resultsPosted.exchange(false, std::memory_order_acquire)) {
        uint64_t count = 0;
        (void)!read(s.resultsReady, &count, sizeof count);
        std::deque<State::Result> results;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            results.swap(s.results);
        }
        for (State::Result& result : results) {
            auto it = s.completions.find(result.id);
            if (it == s.completions.end()) continue;
            Completion done = std::move(it->second);
            s.completions.erase(it);
            s.lastings.erase(result.id);
            if (done) done(result.response);
        }
    }

    if (!s.lastings.empty()) {
        // Each told once; one told may ask for more transfers, or end none.
        const double now = clock().now();
        std::vector<Lasting> due;
        for (auto it = s.lastings.begin(); it != s.lastings.end();) {
            if (it->second.first > now) {
                ++it;
                continue;
            }
            due.push_back(std::move(it->second.second));
            it = s.lastings.erase(it);
        }
        for (Lasting& lasting : due) lasting();
    }

    if (!s.sockets.empty()) {
        std::vector<pollfd> fds;
        for (const auto& [fd, watch] : s.sockets) fds.push_back({fd, watch.first, 0});
        if (poll(fds.data(), fds.size(), 0) > 0) {
            for (const pollfd& p : fds) {
                if (!p.revents) continue;
                auto it = s.sockets.find(p.fd);  // an earlier callback may have unwatched it
                if (it == s.sockets.end()) continue;
                SocketCallback ready = it->second.second;
                ready(p.revents);
            }
        }
    }
}

bool IOPump::pumpUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(timeoutSeconds));
    while (true) {
        pump();
        if (condition()) return true;
        if (steady_clock::now() >= deadline) return false;
        // Until a result or a watched socket is ready, or briefly.
        std::vector<pollfd> fds{{_state->resultsReady, POLLIN, 0}};
        for (const auto& [fd, watch] : _state->sockets) fds.push_back({fd, watch.first, 0});
        poll(fds.data(), fds.size(), 10);
    }
}

}  // namespace platform
