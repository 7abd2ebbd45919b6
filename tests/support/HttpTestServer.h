#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for tests: each path answers a fixed status, headers and
// body; every connection is answered and closed. Runs on its own thread until destroyed.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HttpTestServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Leaves out Content-Length, so the body's size is unknown until the connection closes.
        bool unannouncedLength = false;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    void set(const std::string& path, Reply reply);
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    int port() const { return _port; }
    // Paths requested so far, in order.
    std::vector<std::string> requests() const;

    // A port on 127.0.0.1 where nothing listens.
    static int closedPort();

private:
    void serve();
    void answer(int client);

    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::map<std::string, Reply> _replies;
    std::vector<std::string> _requests;
    std::thread _thread;
};

}  // namespace testsupport
