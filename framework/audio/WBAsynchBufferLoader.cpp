/*
 * Runs a list of buffer-load requests against one sound engine and stores the progress in the
 * engine. Progress starts at 0, rises by 1/n per request and ends at exactly 1.0, after which
 * completion is posted to the default notification center.
 */
#include "framework/audio/WBAsynchBufferLoader.h"

#include "framework/audio/WBAudioNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/audio/WBSoundEngine.h"

bool WBAsynchBufferLoader::initWithLoadRequests(const std::vector<Ref<WBBufferLoadRequest>>& loadRequests,
                                                WBSoundEngine* engine) {
    _loadRequests = loadRequests;
    _soundEngine = engine;
    return true;
}

void WBAsynchBufferLoader::main() {
    _soundEngine->setAsynchLoadProgress(0.0f);
    // An empty list goes straight from 0 to 1.
    if (!_loadRequests.empty()) {
        // With 3 requests each step is about 0.333, and the float sum may miss 1. The final
        // assignment below corrects that.
        float step = 1.0f / static_cast<float>(_loadRequests.size());
        for (auto& request : _loadRequests) {
            _soundEngine->loadBuffer(request->soundId, request->filePath);
            _soundEngine->setAsynchLoadProgress(_soundEngine->asynchLoadProgress() + step);
        }
    }
    _soundEngine->setAsynchLoadProgress(1.0f);
    platform::NotificationCenter::defaultCenter().postNotification(kWBN_AsynchLoadComplete);
}
