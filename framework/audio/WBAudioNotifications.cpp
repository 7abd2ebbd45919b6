/*
 * Defines the notification names, and each string equals its own identifier.
 */
#include "framework/audio/WBAudioNotifications.h"

const std::string kWBN_AudioManagerInitialised = "kWBN_AudioManagerInitialised";
const std::string kWBN_BadAlContext = "kWBN_BadAlContext";
const std::string kWBN_AsynchLoadComplete = "kWBN_AsynchLoadComplete";
