/*
 * Provides an always-empty list of required resources.
 */
#include "tools/content/Content.h"
namespace content {
const std::vector<std::string>& requiredResources() { static std::vector<std::string> v; return v; }
}
