#pragma once
// Names of the sound component's notifications (posted through the default notification centre).
#include <string>

extern const std::string kWBN_AudioManagerInitialised;
extern const std::string kWBN_BadAlContext;
extern const std::string kWBN_AsynchLoadComplete;
