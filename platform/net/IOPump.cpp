#include "platform/net/IOPump.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/foundation/LoadedLibrary.h"
#include "platform/foundation/Log.h"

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
    const char* (*easy_strerror)(CURLcode);
    void (*easy_cleanup)(CURL*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned, int, int*);

    // nullptr when the library or one of its functions is missing (said once in the log).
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
        lib.bind(c.easy_strerror, "curl_easy_strerror");
        lib.bind(c.easy_cleanup, "curl_easy_cleanup");
        lib.bind(c.multi_init, "curl_multi_init");
        lib.bind(c.multi_add_handle, "curl_multi_add_handle");
        lib.bind(c.multi_remove_handle, "curl_multi_remove_handle");
        lib.bind(c.multi_perform, "curl_multi_perform");
        lib.bind(c.multi_info_read, "curl_multi_info_read");
        lib.bind(c.multi_cleanup, "curl_multi_cleanup");
        lib.bind(c.multi_poll, "curl_multi_poll");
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

struct Transfer {
    CURL* easy = nullptr;
    HttpRequest request;
    IOPump::Completion done;
    HttpResponse response;
    std::string tempPath;
    FILE* file = nullptr;
    bool overCap = false;
    bool writeFailed = false;
    // The last response's framing, from its headers: a chunked body has an end of its own.
    bool chunked = false;
    // The body's first and last bytes, for a body whose end was not announced.
    std::string head, tail;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (file) fclose(file);
        if (!tempPath.empty()) unlink(tempPath.c_str());
        if (easy) Curl::get()->easy_cleanup(easy);
    }
};

size_t writeBody(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    if (t->response.bytesReceived + n > t->request.maxBytes) {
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
    if (t->file) {
        if (fwrite(data, 1, n, t->file) != n) {
            t->writeFailed = true;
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

// Each response's headers in turn (a redirect's too): only the last one's framing counts.
size_t readHeader(char* line, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    if (startsWithNoCase(line, n, "HTTP/")) {
        t->chunked = false;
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
    long version = 0;
    curl->easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl->easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
    if (length >= 0) return curl_off_t(t.response.bytesReceived) == length;
    // HTTP/2 and later frame every body.
    if (t.chunked || version >= CURL_HTTP_VERSION_2_0) return true;
    return t.request.isWholeBody(t.head, t.tail);
}

}  // namespace

struct IOPump::State {
    // Made with the first transfer.
    CURLM* multi = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;
    // Refused before any I/O; answered on the next turn.
    std::deque<std::unique_ptr<Transfer>> refused;
    std::map<int, std::pair<short, SocketCallback>> sockets;

    void finish(std::unique_ptr<Transfer> t, CURLcode code) {
        HttpResponse& r = t->response;
        if (t->file) {
            if (fclose(t->file) != 0) t->writeFailed = true;
            t->file = nullptr;
        }
        if (code != CURLE_OK) {
            r.transportFailed = true;
            r.overCap = t->overCap || code == CURLE_FILESIZE_EXCEEDED;
            r.cutShort = code == CURLE_PARTIAL_FILE;
            if (!r.error.empty()) {
                // refused before any I/O, with its reason
            } else if (r.overCap) {
                r.error = "response larger than " + std::to_string(t->request.maxBytes) + " bytes";
            } else if (t->writeFailed) {
                r.error = "could not write " + t->request.destination;
            } else {
                r.error = t->errorBuffer[0] ? t->errorBuffer : Curl::get()->easy_strerror(code);
            }
        } else {
            const Curl* curl = Curl::get();
            curl->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &r.status);
            char* next = nullptr;
            if (!t->request.followRedirects &&
                curl->easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next)
                r.redirectURL = next;
            if (r.status == 200 && !bodyEndsWhole(*t)) {
                r.transportFailed = true;
                r.cutShort = true;
                r.status = 0;
                r.error = "the body was cut short: the connection closed after " + std::to_string(r.bytesReceived) +
                          " bytes, before its end";
            }
        }
        if (r.status != 200) r.body.clear();
        if (!t->tempPath.empty() && !r.transportFailed && r.status == 200) {
            if (rename(t->tempPath.c_str(), t->request.destination.c_str()) == 0) {
                t->tempPath.clear();
            } else {
                r.transportFailed = true;
                r.error = "could not write " + t->request.destination;
            }
        }
        Completion done = std::move(t->done);
        const HttpResponse response = std::move(r);
        t.reset();  // the temporary is gone before anyone looks at the destination
        if (done) done(response);
    }
};

IOPump& IOPump::shared() {
    static IOPump* pump = new IOPump();  // lives for the process; transfers may outlast statics
    return *pump;
}

IOPump::IOPump() : _state(std::make_unique<State>()) {}

IOPump::~IOPump() {
    if (!_state->multi) return;
    const Curl* curl = Curl::get();
    for (auto& [easy, t] : _state->transfers) curl->multi_remove_handle(_state->multi, easy);
    _state->transfers.clear();
    curl->multi_cleanup(_state->multi);
}

void IOPump::shutdown() {}

void IOPump::get(const HttpRequest& request, Completion done) {
    auto t = std::make_unique<Transfer>();
    t->request = request;
    t->done = std::move(done);
    auto refuse = [this, &t](const std::string& why) {
        t->response.transportFailed = true;
        t->response.error = why;
        _state->refused.push_back(std::move(t));
    };
    if (!hasWebScheme(request.url)) return refuse("only http and https addresses are fetched");
    if (!request.destination.empty()) {
        std::string pattern = request.destination + ".partXXXXXX";
        const int fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return refuse("could not write " + request.destination);
        flock(fd, LOCK_EX);  // ours while it is written (see removeStaleDownloads)
        t->tempPath = pattern;
        t->file = fdopen(fd, "wb");
        if (!t->file) {
            close(fd);
            return refuse("could not write " + request.destination);
        }
    }
    const Curl* curl = Curl::get();
    if (curl && !_state->multi) _state->multi = curl->multi_init();
    CURL* easy = curl && _state->multi ? curl->easy_init() : nullptr;
    if (!easy) return refuse("no HTTP client");
    t->easy = easy;
    curl->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl->easy_setopt(easy, CURLOPT_MAXREDIRS, request.maxRedirects);
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    curl->easy_setopt(easy, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
    curl->easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl->easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    if (curl->multi_add_handle(_state->multi, easy) != CURLM_OK) return refuse("no HTTP client");
    _state->transfers.emplace(easy, std::move(t));
}

size_t IOPump::activeTransfers() const { return _state->transfers.size() + _state->refused.size(); }

void IOPump::watchSocket(int fd, short events, SocketCallback ready) {
    _state->sockets[fd] = {events, std::move(ready)};
}

void IOPump::unwatchSocket(int fd) { _state->sockets.erase(fd); }

void IOPump::pump() {
    // Refusals queued by this turn's completions wait for the next turn.
    std::deque<std::unique_ptr<Transfer>> refused;
    refused.swap(_state->refused);
    for (auto& t : refused) _state->finish(std::move(t), CURLE_UNSUPPORTED_PROTOCOL);

    if (!_state->transfers.empty()) {
        const Curl* curl = Curl::get();
        int running = 0;
        curl->multi_perform(_state->multi, &running);
        std::vector<std::pair<CURL*, CURLcode>> ended;
        int left = 0;
        while (CURLMsg* msg = curl->multi_info_read(_state->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) ended.emplace_back(msg->easy_handle, msg->data.result);
        }
        for (auto [easy, code] : ended) {
            curl->multi_remove_handle(_state->multi, easy);
            auto it = _state->transfers.find(easy);
            if (it == _state->transfers.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            _state->transfers.erase(it);
            _state->finish(std::move(t), code);
        }
    }

    if (!_state->sockets.empty()) {
        std::vector<pollfd> fds;
        for (const auto& [fd, watch] : _state->sockets) fds.push_back({fd, watch.first, 0});
        if (poll(fds.data(), fds.size(), 0) > 0) {
            for (const pollfd& p : fds) {
                if (!p.revents) continue;
                auto it = _state->sockets.find(p.fd);  // an earlier callback may have unwatched it
                if (it == _state->sockets.end()) continue;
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
        if (!_state->multi) {
            // No transfer was ever made: wait on the watched sockets alone.
            std::vector<pollfd> fds;
            for (const auto& [fd, watch] : _state->sockets) fds.push_back({fd, watch.first, 0});
            poll(fds.data(), fds.size(), 10);
            continue;
        }
        std::vector<curl_waitfd> extra;
        for (const auto& [fd, watch] : _state->sockets) {
            curl_waitfd w{};
            w.fd = fd;
            if (watch.first & POLLIN) w.events |= CURL_WAIT_POLLIN;
            if (watch.first & POLLOUT) w.events |= CURL_WAIT_POLLOUT;
            extra.push_back(w);
        }
        Curl::get()->multi_poll(_state->multi, extra.data(), static_cast<unsigned>(extra.size()), 10, nullptr);
    }
}

}  // namespace platform
