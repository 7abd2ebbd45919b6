/*
 * Serves set HTTP/1.0 replies on a loopback port, so a client can be tested against ordinary and
 * misbehaving servers. The constructor binds and listens. One thread polls the listener and gives
 * each accepted connection a thread of its own. That thread reads the request head, records its
 * path, copies the reply set for that path (404 if none) and writes it in the reply's shape. The
 * replies, the recorded paths and the count of connections the client closed share one mutex and
 * one condition variable. The destructor sets the stop flag, which every wait loop checks, and
 * joins the threads.
 */
#include "support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

namespace testsupport {

namespace {
// The address is zeroed, so port 0 lets the system pick a free port, which getsockname reads back
// into `port`. On any failure this returns -1 and leaves `port` as it was.
int bindLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Any status not listed here is sent with the phrase "Status".
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        default: return "Status";
    }
}
}  // namespace

HttpTestServer::HttpTestServer() {
    _listener = bindLoopback(_port);
    // If binding or listening fails, no thread starts, and the destructor closes the listener only
    // if it was bound.
    if (_listener >= 0 && listen(_listener, 16) == 0) _thread = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
    // Set first, since the serve loop and most connection waits poll in 20 ms steps and leave once
    // they see it, so the joins also end endless replies.
    _stop = true;
    if (_thread.joinable()) _thread.join();
    if (_listener >= 0) close(_listener);
}

// The port is free again once closed, so connections to it are refused unless something else binds
// it in the meantime.
int HttpTestServer::closedPort() {
    int port = 0;
    const int fd = bindLoopback(port);  // bound but never listening: connections are refused
    if (fd >= 0) close(fd);
    return port;
}

void HttpTestServer::set(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(_mutex);
    _replies[path] = std::move(reply);
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<std::string> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

size_t HttpTestServer::closedByClient() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _closedByClient;
}

void HttpTestServer::closed() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_closedByClient;
    _changed.notify_all();
}

bool HttpTestServer::awaitRequests(size_t count, double patience) const {
    std::unique_lock<std::mutex> lock(_mutex);
    // `patience` is in seconds. Returns false if `count` requests were not recorded in time.
    return _changed.wait_for(lock, std::chrono::duration<double>(patience), [&] { return _requests.size() >= count; });
}

bool HttpTestServer::awaitClosedByClient(size_t count, double patience) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(patience), [&] { return _closedByClient >= count; });
}

void HttpTestServer::serve() {
    while (!_stop) {
        pollfd p{_listener, POLLIN, 0};
        // The short timeout lets the loop see `_stop` about every 20 ms.
        if (poll(&p, 1, 20) <= 0) continue;
        const int client = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Only this thread touches `_connections`, and its threads are joined only after the stop.
        _connections.emplace_back([this, client] {
            answer(client);
            close(client);
        });
    }
    for (std::thread& t : _connections) t.join();
}

// Sends without blocking, in polled 20 ms steps. A failed or zero-byte send counts as the client
// closing. A stop returns false without counting anything.
bool HttpTestServer::sendAll(int client, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (_stop) return false;
        pollfd p{client, POLLOUT, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            closed();
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

void HttpTestServer::waitForClose(int client) {
    // Half-closes to end the reply, then reads and discards for up to 250 polls of 20 ms. The
    // close is counted only if the client closes within that time.
    shutdown(client, SHUT_WR);
    char buffer[256];
    for (int waited = 0; waited < 5000 && !_stop; waited += 20) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        if (recv(client, buffer, sizeof buffer, 0) <= 0) {
            closed();
            return;
        }
    }
}

void HttpTestServer::answer(int client) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line or 64 KiB. Silence for 2 s or a closed socket ends the connection
    // with no reply and no count.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream line(request);
    std::string method, path;
    // Only the request line's method and target are parsed. Every path is recorded, repeats
    // included, whether or not a reply is set for it.
    line >> method >> path;
    Reply reply{404, "", {}, false};
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(path);
        _changed.notify_all();
        // The reply is copied under the lock, so `set` may replace it while it is being sent.
        if (auto it = _replies.find(path); it != _replies.end()) reply = it->second;
    }
    std::string out = "HTTP/1.0 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // Until the client gives up: what an endless shape ends with.
    auto endless = [&](const std::string& piece) {
        while (sendAll(client, piece)) {
        }
    };
    switch (reply.shape) {
        case Shape::Plain:
            // Without Content-Length, the body ends only at the close that `Connection: close`
            // announces.
            if (!reply.unannouncedLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + reply.body;
            if (sendAll(client, out)) waitForClose(client);
            return;
        case Shape::ChunkExtensions: {
            if (!sendAll(client, out + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
            // Each chunk holds one byte behind an extension of `extensionBytes` letters: 3 gives
            // "1;eee\r\nx\r\nx". Zero chunks means chunks without end.
            const std::string chunk = "1;" + std::string(reply.extensionBytes, 'e') + "\r\nx\r\n";
            if (reply.chunks == 0) return endless(chunk);
            for (size_t i = 0; i < reply.chunks; ++i)
                if (!sendAll(client, chunk)) return;
            if (sendAll(client, "0\r\n\r\n")) waitForClose(client);
            return;
        }
        case Shape::EndlessHeaders:
            if (!sendAll(client, out)) return;
            // No blank line ever follows, so the header section never ends.
            return endless("X-Filler: " + std::string(1000, 'h') + "\r\n");
        case Shape::TrailerFlood:
            if (!sendAll(client, out + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n")) return;
            // The last chunk is sent, then trailer fields without end.
            return endless("X-Trailer: " + std::string(1000, 't') + "\r\n");
        case Shape::Trickle: {
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
            // With `trickleHeaders`, `atOnce` is 0 and the head also goes one byte at a time.
            // Otherwise the head goes whole and only the body trickles.
            const size_t atOnce = reply.trickleHeaders ? 0 : out.size();
            out += reply.body;
            if (!sendAll(client, out.substr(0, atOnce))) return;
            for (size_t i = atOnce; i < out.size(); ++i) {
                // Before each byte, waits about `trickleSeconds` in 20 ms polls.
                for (double waited = 0; waited < reply.trickleSeconds; waited += 0.02) {
                    if (_stop) return;
                    pollfd p{client, POLLIN, 0};
                    // The client closing ends the wait.
                    if (poll(&p, 1, 20) > 0 && recv(client, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
                        closed();
                        return;
                    }
                }
                if (!sendAll(client, out.substr(i, 1))) return;
            }
            waitForClose(client);
            return;
        }
    }
}

}  // namespace testsupport
