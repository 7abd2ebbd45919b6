/*
 * Gives each sound file path one engine sound id. It loads the file through the engine and
 * recycles the ids of released files.
 */
#include "framework/audio/WBBufferManager.h"

#include "framework/audio/WBSoundEngine.h"

bool WBBufferManager::initWithEngine(WBSoundEngine* engine) {
    soundEngine = engine;
    return true;
}

int WBBufferManager::bufferForFile(const std::string& filePath, bool create) {
    auto it = loadedBuffers.find(filePath);
    if (it != loadedBuffers.end()) return it->second;
    if (!create) return -1;
    int soundId;
    // Freed ids are reused last-in first-out before a new id is counted up. For example, after
    // releasing ids 3 and then 5, the next new file gets 5.
    if (!freedBuffers.empty()) {
        soundId = freedBuffers.back();
        freedBuffers.pop_back();
    } else {
        soundId = nextBufferId++;
    }
    if (soundEngine && soundEngine->loadBuffer(soundId, filePath)) {
        loadedBuffers[filePath] = soundId;
        return soundId;
    }
    // A failed load puts its id back on the free list, so a failure consumes no id.
    freedBuffers.push_back(soundId);
    return -1;
}

void WBBufferManager::releaseBufferForFile(const std::string& filePath) {
    auto it = loadedBuffers.find(filePath);
    if (it == loadedBuffers.end()) return;
    int soundId = it->second;
    if (soundEngine) soundEngine->unloadBuffer(soundId);
    loadedBuffers.erase(it);
    freedBuffers.push_back(soundId);
}
