#include "framework/online/GameEngineDownload.h"

#include "platform/foundation/Log.h"
#include "platform/image/PictureEnd.h"
#include "platform/foundation/LogThrottle.h"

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
    if (_started) return;
    _started = true;
    platform::HttpRequest request;
    request.url = _url;
    request.destination = _path;
    request.maxBytes = _maxBytes;
    if (_expectsPicture) request.isWholeBody = platform::endsAsWholePicture;
    Ref<GameEngineDownload> self = this;  // alive until the request has ended
    platform::IOPump::shared().get(request, [self](const platform::HttpResponse& r) {
        GameEngineDownload* d = self.get();
        d->_isFinished = true;
        d->_hasFailed = true;
        d->_bytesReceived = r.bytesReceived;
        d->_cutShort = r.cutShort;
        d->_overCap = r.overCap;
        d->_error = r.error;
        if (r.transportFailed) {
            if (!d->_quiet)
                QNLog("GameEngineDownloader: Failed to download file '%s', error: %s",
                      platform::logText(d->_url).c_str(), platform::logText(r.error).c_str());
        } else if (r.status == 200) {
            d->_hasFailed = false;
            if (d->_path.empty()) d->_responseData = r.body;
        } else if (!d->_quiet) {
            QNLog("GameEngineDownloader: Failed to download file '%s', respone code: %ld",
                  platform::logText(d->_url).c_str(), r.status);
        }
        if (auto* delegate = dynamic_cast<GameEngineDownloadDelegate*>(d->_delegate.get())) delegate->downloadFinished(d);
    });
}
