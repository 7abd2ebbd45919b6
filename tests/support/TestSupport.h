#pragma once
#include <string>
#include <vector>

namespace testsupport {

// Collects log lines while alive instead of printing them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const { return _lines; }
    bool contains(const std::string& needle) const;
    // Lines holding the needle.
    int count(const std::string& needle) const;
    void clear() { _lines.clear(); }

private:
    static void sink(const std::string& line, void* ctx);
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

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

}  // namespace testsupport
