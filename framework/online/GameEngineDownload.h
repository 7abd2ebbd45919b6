#pragma once
// One asynchronous HTTP GET of an address, optionally into a file, with a delegate told once when
// it has ended. Success means status 200. The transfer runs on the main loop's I/O pump; the body
// is capped (1 MiB unless the caller sets another cap) and a file is replaced only on success: a
// body cut short (shorter than announced, or a picture without its own end when no length was
// announced), or one the disk did not take whole, is no success.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/LogBudget.h"
#include "platform/foundation/NSObject.h"
#include "platform/net/IOPump.h"

class GameEngineDownload;

class GameEngineDownloadDelegate {
public:
    virtual ~GameEngineDownloadDelegate() = default;
    virtual void downloadFinished(GameEngineDownload* download) = 0;
};

class GameEngineDownload : public NSObject {
public:
    // Autoreleased. An empty path keeps the body in memory.
    static GameEngineDownload* downloadFrom(const std::string& url, const std::string& path);
    bool initFrom(const std::string& url, const std::string& path);

    // Begins the request; the download keeps itself alive until it has ended. Once only.
    void start();

    const std::string& url() const { return _url; }
    const std::string& path() const { return _path; }
    bool isFinished() const { return _isFinished; }
    bool hasFailed() const { return _hasFailed; }
    // Answered by the downloaded pictures' store without a transfer: the picture it keeps under the
    // name came from this very address. Finished, not failed.
    bool wasKept() const { return _kept; }
    void setKept() {
        _isFinished = true;
        _hasFailed = false;
        _kept = true;
    }
    // The body of a 200 answer fetched into memory; nullopt otherwise.
    const std::optional<std::string>& responseData() const { return _responseData; }
    // Retained; told through GameEngineDownloadDelegate when it adopts it.
    void setDelegate(NSObject* delegate) { _delegate = delegate; }
    NSObject* delegate() const { return _delegate.get(); }
    void setMaxBytes(size_t maxBytes) { _maxBytes = maxBytes; }
    size_t bytesReceived() const { return _bytesReceived; }
    // The body is a picture: with no length announced, it is whole only when its own end is there.
    void setExpectsPicture(bool picture) { _expectsPicture = picture; }
    // Why it failed, when the transfer itself did: cut short (fetched again, it may come whole), or
    // past the cap (fetched again, it comes the same).
    bool wasCutShort() const { return _cutShort; }
    bool passedCap() const { return _overCap; }
    // The transfer's own words for a failure ("" for a status other than 200).
    const std::string& error() const { return _error; }
    // A retry of one whose failure was said: it fails without a line. Before start().
    void setQuiet(bool quiet) { _quiet = quiet; }
    // Its failure's line goes through `lines` (the lines a configuration causes), when set. Before start().
    void setLogBudget(std::shared_ptr<platform::LogBudget> lines) { _lines = std::move(lines); }
    // What the body written to the file takes of `allowance` (see HttpRequest). Before start().
    void setDiskAllowance(std::shared_ptr<platform::ByteAllowance> allowance) { _diskAllowance = std::move(allowance); }
    // The longest the transfer may take; 0: a minute, or for a picture as long as its cap takes at
    // the floor (HttpRequest::secondsAtFloor). Before start().
    void setTimeoutSeconds(long seconds) { _timeoutSeconds = seconds; }
    // Failed for time: too slow to connect, to answer, or to bring its body.
    bool timedOut() const { return _timedOut; }
    // `lasting` is told once when the transfer has not ended `seconds` after its start (see
    // IOPump::get). Before start().
    void setLasting(double seconds, std::function<void()> lasting) {
        _lastingSeconds = seconds;
        _lasting = std::move(lasting);
    }

protected:
    ~GameEngineDownload() override = default;

private:
    std::string _url;
    std::string _path;
    bool _isFinished = false;
    bool _hasFailed = false;
    bool _started = false;
    std::optional<std::string> _responseData;
    Ref<NSObject> _delegate;
    size_t _maxBytes = platform::HttpRequest::kDefaultMaxBytes;
    size_t _bytesReceived = 0;
    bool _expectsPicture = false;
    bool _cutShort = false;
    bool _overCap = false;
    bool _quiet = false;
    bool _timedOut = false;
    bool _kept = false;
    long _timeoutSeconds = 0;
    double _lastingSeconds = 0;
    std::function<void()> _lasting;
    std::shared_ptr<platform::LogBudget> _lines;
    std::shared_ptr<platform::ByteAllowance> _diskAllowance;
    std::string _error;
};
