#pragma once
// Loads a list of sound files into the engine's buffers away from the main thread.
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class WBSoundEngine;

class WBBufferLoadRequest : public NSObject {
public:
    bool init(int theSoundId, const std::string& path) {
        soundId = theSoundId;
        filePath = path;
        return true;
    }
    int soundId = 0;
    std::string filePath;
};

class WBAsynchBufferLoader : public NSObject {
public:
    bool initWithLoadRequests(const std::vector<Ref<WBBufferLoadRequest>>& loadRequests, WBSoundEngine* engine);
    // The operation's work: load each request in order, then post "kWBN_AsynchLoadComplete".
    void main();

private:
    std::vector<Ref<WBBufferLoadRequest>> _loadRequests;
    Ref<WBSoundEngine> _soundEngine;
};
