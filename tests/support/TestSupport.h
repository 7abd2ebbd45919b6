#pragma once
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Collects log lines while alive instead of printing them. Workers log too (a store's writer, the
// pictures' thread), so the lines are read and cleared under a lock.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& needle) const;
    // Lines holding the needle.
    int count(const std::string& needle) const;
    void clear();

private:
    static void sink(const std::string& line, void* ctx);
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

// A fresh empty folder under the system temp dir, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// Something that is not a regular file, put where a reader expects one. A FIFO nobody writes would
// hang a blocking open for ever; here a writer lets any reader that opens it through at once (it
// reads an empty file) and opened() tells, so a test fails instead of hanging. A symlink to
// /dev/zero is a device that never ends.
class SpecialFile {
public:
    enum Kind { Fifo, DeviceLink };
    SpecialFile(Kind kind, const std::string& path);
    ~SpecialFile();
    SpecialFile(const SpecialFile&) = delete;
    SpecialFile& operator=(const SpecialFile&) = delete;
    // Whether anything opened the FIFO (also after it was renamed).
    bool opened() const { return _opened; }
    static const char* kindName(Kind kind) { return kind == Fifo ? "FIFO" : "symlink to /dev/zero"; }

private:
    int _pathFd = -1;  // O_PATH: follows the FIFO through renames without opening it
    std::atomic<bool> _closing{false}, _opened{false};
    std::thread _guard;
};

// An environment variable set (or, given nullptr, unset) for the scope; the old value or its
// absence comes back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name)) _old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (_old) setenv(_name, _old->c_str(), 1);
        else unsetenv(_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* _name;
    std::optional<std::string> _old;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// A folder whose path is `length` bytes long (parts of at most 200), made below `base`.
std::string folderOfLength(const std::string& base, size_t length);

// How many of the process's threads bear this name (the system keeps its first 15 characters). With
// `awaitAtMost`, after threads were joined: read again until there are at most that many.
size_t threadsNamed(const std::string& name, std::optional<size_t> awaitAtMost = std::nullopt);
size_t threadsNamedNow(const std::string& name);

}  // namespace testsupport
