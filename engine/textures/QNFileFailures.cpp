/*
 * Keeps, for each failed path, a signature of the file at the time of failure; a path counts as a
 * known failure only while its signature is unchanged.
 */
#include "engine/textures/QNFileFailures.h"

#include "platform/foundation/Paths.h"

std::string QNFileFailures::signatureOf(const std::string& path) {
    platform::FileStamp stamp;
    switch (platform::lookAtFile(path, nullptr, &stamp)) {
        case platform::FileLook::Present:
            return std::to_string(stamp.inode) + ":" + std::to_string(stamp.size) + ":" +
                   std::to_string(stamp.modifiedSeconds) + "." + std::to_string(stamp.modifiedNanoseconds);
        case platform::FileLook::Absent:
            return "absent";
        case platform::FileLook::Failed:
            // A failed look gets its own fixed text, so a path stays known while looks keep
            // failing.
            break;
    }
    return "not looked at";
}

bool QNFileFailures::knownFailure(const std::string& path) const {
    auto it = _failed.find(path);
    return it != _failed.end() && it->second == signatureOf(path);
}

void QNFileFailures::remember(const std::string& path) { _failed[path] = signatureOf(path); }
