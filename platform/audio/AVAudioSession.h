#pragma once
// The audio session: on this platform nothing arbitrates between applications, so it only records
// the category and whether it is active. Tests script other applications' audio, the route,
// activation failures and interruptions.
#include <string>
#include <vector>

extern const std::string AVAudioSessionCategoryAmbient;
extern const std::string AVAudioSessionCategorySoloAmbient;
extern const std::string AVAudioSessionCategoryPlayback;
extern const std::string AVAudioSessionCategoryPlayAndRecord;

// Flag of endInterruptionWithFlags: the session may be resumed.
constexpr int AVAudioSessionInterruptionFlags_ShouldResume = 1;

class AVAudioSessionDelegate {
public:
    virtual ~AVAudioSessionDelegate() = default;
    virtual void beginInterruption() {}
    virtual void endInterruption() {}
    virtual void endInterruptionWithFlags(int flags) { (void)flags; }
};

class AVAudioSession {
public:
    static AVAudioSession* sharedInstance();

    bool setCategory(const std::string& category);
    const std::string& category() const { return _category; }
    bool setActive(bool active);
    bool isActive() const { return _active; }
    bool isOtherAudioPlaying() const { return _otherAudioPlaying; }
    // The current output route; empty when there is none.
    const std::string& currentRoute() const { return _route; }

    AVAudioSessionDelegate* delegate() const { return _delegate; }
    void setDelegate(AVAudioSessionDelegate* delegate) { _delegate = delegate; }

    // Test controls.
    void setOtherAudioPlaying(bool playing) { _otherAudioPlaying = playing; }
    void setCurrentRoute(const std::string& route) { _route = route; }
    void failNextActivations(int count) { _failActivations = count; }
    int activationAttempts() const { return _activationAttempts; }
    const std::vector<std::string>& categoryHistory() const { return _categoryHistory; }
    // An interruption (a call, an alarm): the session goes inactive, playing players pause.
    void raiseBeginInterruption();
    void raiseEndInterruption(int flags);
    // Back to a fresh session.
    void reset();

private:
    std::string _category = AVAudioSessionCategorySoloAmbient;
    std::vector<std::string> _categoryHistory;
    bool _active = false;
    bool _otherAudioPlaying = false;
    std::string _route = "Speaker";
    int _failActivations = 0;
    int _activationAttempts = 0;
    AVAudioSessionDelegate* _delegate = nullptr;
};
