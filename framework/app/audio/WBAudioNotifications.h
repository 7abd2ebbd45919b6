#pragma once
// Names of the sound component's notifications and the one place it posts and observes them.
#include <functional>
#include <string>

extern const std::string kWBN_AudioManagerInitialised;
extern const std::string kWBN_BadAlContext;
extern const std::string kWBN_AsynchLoadComplete;

void wbPostAudioNotification(const std::string& name);
// `owner` identifies the observer for removal.
void wbAddAudioObserver(const std::string& name, const void* owner, std::function<void()> fn);
void wbRemoveAudioObserver(const void* owner);
