/*
 * Opens an address by passing it straight to the platform opener.
 */
#include "framework/app/GameEngineAppServices.h"

#include "platform/app/URLOpener.h"

bool GameEngineAppServices::openURL(const std::string& url) { return platform::openURL(url); }
