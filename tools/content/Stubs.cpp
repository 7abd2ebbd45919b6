#include "tools/content/Content.h"
namespace content {
void generateSounds(Output&) {}
void generateScreens(Output&) {}
void generateFramework(Output&) {}
void generateStatsDigits(Output&, const std::string&) {}
const std::vector<std::string>& requiredResources() { static std::vector<std::string> v; return v; }
}
