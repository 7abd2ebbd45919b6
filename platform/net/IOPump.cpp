#include "platform/net/IOPump.h"

#include <curl/curl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace platform {

namespace {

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
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (file) fclose(file);
        if (!tempPath.empty()) unlink(tempPath.c_str());
        if (easy) curl_easy_cleanup(easy);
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

}  // namespace

struct IOPump::State {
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
            if (!r.error.empty()) {
                // refused before any I/O, with its reason
            } else if (t->overCap) {
                r.error = "response larger than " + std::to_string(t->request.maxBytes) + " bytes";
            } else if (t->writeFailed) {
                r.error = "could not write " + t->request.destination;
            } else {
                r.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
            }
        } else {
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &r.status);
            char* next = nullptr;
            if (!t->request.followRedirects && curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK &&
                next)
                r.redirectURL = next;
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

IOPump::IOPump() : _state(std::make_unique<State>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    _state->multi = curl_multi_init();
}

IOPump::~IOPump() {
    for (auto& [easy, t] : _state->transfers) curl_multi_remove_handle(_state->multi, easy);
    _state->transfers.clear();
    curl_multi_cleanup(_state->multi);
}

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
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return refuse("could not write " + request.destination);
        t->tempPath = pattern;
        t->file = fdopen(fd, "wb");
        if (!t->file) {
            close(fd);
            return refuse("could not write " + request.destination);
        }
    }
    CURL* easy = curl_easy_init();
    if (!easy) return refuse("no HTTP client");
    t->easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, request.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    if (curl_multi_add_handle(_state->multi, easy) != CURLM_OK) return refuse("no HTTP client");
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
        int running = 0;
        curl_multi_perform(_state->multi, &running);
        std::vector<std::pair<CURL*, CURLcode>> ended;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(_state->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) ended.emplace_back(msg->easy_handle, msg->data.result);
        }
        for (auto [easy, code] : ended) {
            curl_multi_remove_handle(_state->multi, easy);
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
        std::vector<curl_waitfd> extra;
        for (const auto& [fd, watch] : _state->sockets) {
            curl_waitfd w{};
            w.fd = fd;
            if (watch.first & POLLIN) w.events |= CURL_WAIT_POLLIN;
            if (watch.first & POLLOUT) w.events |= CURL_WAIT_POLLOUT;
            extra.push_back(w);
        }
        curl_multi_poll(_state->multi, extra.data(), static_cast<unsigned>(extra.size()), 10, nullptr);
    }
}

}  // namespace platform
