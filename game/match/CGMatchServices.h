#pragma once
// The outside services the match reaches: sounds, Game Center, interstitial placements and replay
// recording. By default they go to the framework's services; tests put a recording double in place.
#include <cstdint>
#include <string>

class NSObject;

class CGMatchServices {
public:
    virtual ~CGMatchServices() = default;
    virtual void playEffect(const std::string& file, float pitch, float pan, float gain, bool loop);
    virtual void unlockAchievement(const std::string& identifier);
    virtual void submitScore(int64_t score, const std::string& leaderboard);
    virtual void showInterstitial(NSObject* layer, const std::string& tag, int z);
    virtual void startRecording();
    virtual void stopRecording();
};

// The services in use; never null.
CGMatchServices* matchServices();
// Not owned; nullptr puts the framework's services back.
void setMatchServices(CGMatchServices* services);
