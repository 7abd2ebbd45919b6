#include "platform/display/SeedTime.h"

#include <ctime>

#include "platform/display/DisplayLink.h"
#include "platform/display/GLContext.h"

namespace platform {

long long seedTime() {
    if (!mainGLContextIsHeadless()) return static_cast<long long>(std::time(nullptr));
    // Headless, each refresh of the display is one step of 1/60 s.
    const auto perSecond = static_cast<uint64_t>(DisplayLinkDriver::kRefreshRate);
    return kHeadlessSeedEpoch + static_cast<long long>(DisplayLinkDriver::main().refreshCount() / perSecond);
}

}  // namespace platform
