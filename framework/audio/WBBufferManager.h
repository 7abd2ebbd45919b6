#pragma once
// Maps sound-file paths to the engine's sound ids, reusing freed ids.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSObject.h"

class WBSoundEngine;

class WBBufferManager : public NSObject {
public:
    bool initWithEngine(WBSoundEngine* engine);
    // The path's sound id; with `create` a new path is loaded. -1 when unknown or not loadable.
    int bufferForFile(const std::string& filePath, bool create);
    void releaseBufferForFile(const std::string& filePath);

private:
    WBSoundEngine* soundEngine = nullptr;
    std::unordered_map<std::string, int> loadedBuffers = std::unordered_map<std::string, int>(64);
    std::vector<int> freedBuffers;
    int nextBufferId = 0;
};
