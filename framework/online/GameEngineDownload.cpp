/*
 * Runs one GameEngineDownload from setup to result. downloadFrom makes an autoreleased object
 * holding the address and the path, the setters fill in caps and callbacks, and start turns them
 * into a platform::HttpRequest handed to the shared IOPump. The response callback writes the
 * outcome flags onto the object, logs a failure unless the download is quiet, and then tells the
 * delegate.
 */
#include "framework/online/GameEngineDownload.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/image/PictureEnd.h"

GameEngineDownload* GameEngineDownload::downloadFrom(const std::string& url, const std::string& path) {
    auto* download = new GameEngineDownload();
    download->initFrom(url, path);
    download->autorelease();
    return download;
}

bool GameEngineDownload::initFrom(const std::string& url, const std::string& path) {
    _url = url;
    _path = path;
    return true;
}

void GameEngineDownload::start() {
    // A second call does nothing, so the request and its callback are made once.
    if (_started) return;
    _started = true;
    platform::HttpRequest request;
    request.url = _url;
    request.destination = _path;
    request.maxBytes = _maxBytes;
    request.diskAllowance = _diskAllowance;
    // A picture is judged whole by its own end and gets the floor-based timeout; a positive
    // _timeoutSeconds set by the caller replaces either default.
    if (_expectsPicture) {
        request.isWholeBody = platform::endsAsWholePicture;
        request.timeoutSeconds = request.secondsAtFloor();
    }
    if (_timeoutSeconds > 0) request.timeoutSeconds = _timeoutSeconds;
    Ref<GameEngineDownload> self = this;  // alive until the request has ended
    platform::IOPump::shared().get(request, [self](const platform::HttpResponse& r) {
        GameEngineDownload* d = self.get();
        // Starts as failed, and only a 200 answer clears it, so transport errors and other
        // statuses leave it set.
        d->_isFinished = true;
        d->_hasFailed = true;
        d->_bytesReceived = r.bytesReceived;
        d->_cutShort = r.cutShort;
        d->_overCap = r.overCap;
        d->_timedOut = r.timedOut;
        d->_error = r.error;
        auto say = [d](const char* format, const std::string& url, const std::string& why) {
            if (d->_quiet) return;
            if (d->_lines) d->_lines->log(format, url.c_str(), why.c_str());
            else QNLog(format, url.c_str(), why.c_str());
        };
        if (r.transportFailed) {
            say("GameEngineDownloader: Failed to download file '%s', error: %s", platform::logText(d->_url),
                platform::logText(r.error, 160, 0));  // not in quotes
        } else if (r.status == 200) {
            d->_hasFailed = false;
            // With a path, the body went to the file, so only an in-memory download keeps
            // responseData.
            if (d->_path.empty()) d->_responseData = r.body;
        } else {
            say("GameEngineDownloader: Failed to download file '%s', respone code: %s", platform::logText(d->_url),
                std::to_string(r.status));
        }
        // The delegate is told on success and failure alike, but only if it adopts
        // GameEngineDownloadDelegate.
        if (auto* delegate = dynamic_cast<GameEngineDownloadDelegate*>(d->_delegate.get())) delegate->downloadFinished(d);
    }, _lastingSeconds, std::move(_lasting));
}
