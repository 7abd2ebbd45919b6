#pragma once
// Files that could not be read, remembered as they were (size, time, inode; or absent): a file
// asked for again unchanged is neither read nor reported again, while one that changed or
// appeared meanwhile is read afresh.
#include <map>
#include <string>
#include <utility>

class QNFileFailures {
public:
    // True when `path` failed before and has not changed since.
    bool knownFailure(const std::string& path) const;
    void remember(const std::string& path);
    // As the file was when `signature` was taken (signatureOf, on another thread).
    void remember(const std::string& path, std::string signature) { _failed[path] = std::move(signature); }
    // What the file is now: its inode, size and time, or that it is absent.
    static std::string signatureOf(const std::string& path);
    void clear() { _failed.clear(); }

private:
    std::map<std::string, std::string> _failed;  // path -> what the file was then
};
