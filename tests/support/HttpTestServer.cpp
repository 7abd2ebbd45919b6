#include "support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace testsupport {

namespace {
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
    if (_listener >= 0 && listen(_listener, 16) == 0) _thread = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    if (_listener >= 0) close(_listener);
}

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

void HttpTestServer::serve() {
    while (!_stop) {
        pollfd p{_listener, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int client = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        close(client);
    }
}

void HttpTestServer::answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream line(request);
    std::string method, path;
    line >> method >> path;
    Reply reply{404, "", {}, false};
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(path);
        if (auto it = _replies.find(path); it != _replies.end()) reply = it->second;
    }
    std::string out = "HTTP/1.0 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    if (!reply.unannouncedLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n" + reply.body;
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
    shutdown(client, SHUT_WR);
}

}  // namespace testsupport
