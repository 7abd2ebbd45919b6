#include "engine/textures/QNFileFailures.h"

#include <sys/stat.h>

namespace {
std::string signature(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "absent";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}
}  // namespace

bool QNFileFailures::knownFailure(const std::string& path) const {
    auto it = _failed.find(path);
    return it != _failed.end() && it->second == signature(path);
}

void QNFileFailures::remember(const std::string& path) { _failed[path] = signature(path); }
