#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for tests: each path answers a fixed status, headers and
// body, or one of the hostile shapes below; every connection is answered on a thread of its own and
// closed. Runs until destroyed.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HttpTestServer {
public:
    enum class Shape {
        Plain,
        // A chunked body of 1-byte chunks, each behind an extension of `extensionBytes`: `chunks` of
        // them and the last chunk, or without end when `chunks` is 0.
        ChunkExtensions,
        // Header lines without end after the status line.
        EndlessHeaders,
        // A chunked body, then trailer lines without end.
        TrailerFlood,
        // Headers announcing the body, then one byte of it every `trickleSeconds`; with
        // `trickleHeaders` the headers come so too.
        Trickle,
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Leaves out Content-Length, so the body's size is unknown until the connection closes.
        bool unannouncedLength = false;
        Shape shape = Shape::Plain;
        size_t extensionBytes = 60000;
        size_t chunks = 0;
        double trickleSeconds = 2;
        bool trickleHeaders = false;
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
    // Connections the client closed: after the whole answer was sent, or before.
    size_t closedByClient() const;
    // Wait, at most `patience` seconds, until that many requests came or connections were closed.
    bool awaitRequests(size_t count, double patience) const;
    bool awaitClosedByClient(size_t count, double patience) const;

    // A port on 127.0.0.1 where nothing listens.
    static int closedPort();

private:
    void serve();
    void answer(int client);
    // Whole or not at all: false once the client has gone or the server stops.
    bool sendAll(int client, const std::string& bytes);
    void waitForClose(int client);
    void closed();

    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    size_t _closedByClient = 0;
    std::map<std::string, Reply> _replies;
    std::vector<std::string> _requests;
    std::vector<std::thread> _connections;  // joined by the server's own thread
    std::thread _thread;
};

}  // namespace testsupport
