/*
 * Helpers that tests share. LogCapture points the platform log sink at itself for its lifetime and
 * keeps the lines in a mutex-guarded list. TempDir makes a unique folder and deletes it with its
 * contents on destruction. SpecialFile puts a FIFO or a /dev/zero symlink where a regular file is
 * expected; for a FIFO, a guard thread keeps opening the write end so that readers never block.
 * The free functions read and write whole files, build folders of an exact path length, and count
 * the process's threads by name through /proc/self/task.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Log.h"

namespace testsupport {

// The destructor clears the sink outright rather than restoring an earlier one, so only one
// capture is meant to be alive at a time.
LogCapture::LogCapture() { platform::setLogSink(&LogCapture::sink, this); }
LogCapture::~LogCapture() { platform::setLogSink(nullptr, nullptr); }

// This runs on whichever thread logged, so it takes the same lock as the readers below.
void LogCapture::sink(const std::string& line, void* ctx) {
    auto* capture = static_cast<LogCapture*>(ctx);
    std::lock_guard<std::mutex> lock(capture->_mutex);
    capture->_lines.push_back(line);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // Returns a copy taken under the lock, so the caller can walk it while workers go on logging.
    return _lines;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.clear();
}

bool LogCapture::contains(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& l : _lines)
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

int LogCapture::count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(_mutex);
    int n = 0;
    // The bool adds 0 or 1, so a line counts once however often the needle appears in it: lines "a
    // a" and "b" give count("a") == 1.
    for (const auto& l : _lines) n += l.find(needle) != std::string::npos;
    return n;
}

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the writable data() of a local
    // string is passed.
    std::string tmpl = (std::filesystem::temp_directory_path() / "brondix-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    _path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if the folder is already gone.
    std::filesystem::remove_all(_path, ec);
}

SpecialFile::SpecialFile(Kind kind, const std::string& path) {
    if (kind == DeviceLink) {
        // A symlink needs no descriptor or thread; _pathFd stays -1, so the destructor returns at
        // once.
        if (::symlink("/dev/zero", path.c_str()) != 0) throw std::runtime_error("symlink failed");
        return;
    }
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // An O_PATH descriptor neither opens the FIFO for reading or writing nor blocks, and
    // /proc/self/fd/N reaches the same FIFO even after a rename.
    _pathFd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (_pathFd < 0) throw std::runtime_error("open O_PATH failed");
    const std::string via = "/proc/self/fd/" + std::to_string(_pathFd);
    _guard = std::thread([this, via] {
        while (!_closing) {
            // Blocks until a reader opens the FIFO; closing at once gives that reader an end of file.
            const int fd = ::open(via.c_str(), O_WRONLY | O_CLOEXEC);
            // If the open fails, the guard thread ends and readers are no longer let through.
            if (fd < 0) return;
            // The _closing check keeps the destructor's own reader from counting as an outside
            // open.
            if (!_closing) _opened = true;
            ::close(fd);
        }
    });
}

SpecialFile::~SpecialFile() {
    if (_pathFd < 0) return;
    // This is set before the reader opens, so the guard sees it once its blocked open returns and
    // leaves the loop.
    _closing = true;
    // A reader of our own releases the guard's waiting open.
    const int reader = ::open(("/proc/self/fd/" + std::to_string(_pathFd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    _guard.join();
    if (reader >= 0) ::close(reader);
    ::close(_pathFd);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // Writing by size keeps embedded NUL bytes; the trunc flag replaces any earlier content.
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes;
    std::error_code ec;
    // The reserve happens only when the size is known and under 1 GiB; a FIFO or a failed stat
    // just skips it.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size < (1u << 30)) bytes.reserve(size);
    char chunk[1 << 16];
    while (f.read(chunk, sizeof chunk) || f.gcount() > 0) bytes.append(chunk, size_t(f.gcount()));
    return bytes;
}

std::string folderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    // Precondition: length >= base.size(); otherwise the unsigned subtraction wraps.
    size_t left = length - base.size();
    while (left > 0) {
        // Each part costs its name plus one slash, and a name is at most 200 bytes.
        size_t part = std::min<size_t>(200, left - 1);
        // With left 202, the part would be 200 and leave 1 byte, enough for a slash but no name.
        // It becomes 199, which leaves 2 for "/d".
        if (left - (part + 1) == 1) --part;  // no part of one byte but the slash
        path += "/" + std::string(part, 'd');
        left -= part + 1;
    }
    // create_directories throws if the tree cannot be made.
    std::filesystem::create_directories(path);
    return path;
}

size_t threadsNamed(const std::string& name, std::optional<size_t> awaitAtMost) {
    // A joined thread can still be listed for a moment: the join returns when the thread has let go of
    // its stack, a little before the system has finished with it. The deadline only ends a hang.
    const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const size_t count = threadsNamedNow(name);
        // Without awaitAtMost, the first count is returned at once.
        if (!awaitAtMost || count <= *awaitAtMost || std::chrono::steady_clock::now() > hang) return count;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

size_t threadsNamedNow(const std::string& name) {
    // A thread's comm holds at most 15 characters, so longer names are compared by their prefix.
    const std::string wanted = name.substr(0, 15);
    size_t count = 0;
    std::error_code ec;
    // On error the iterator starts at end and the count is 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // getline drops the newline that comm ends with.
        if (std::getline(comm, line) && line == wanted) ++count;
    }
    return count;
}

}  // namespace testsupport
