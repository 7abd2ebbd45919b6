#pragma once
// For readers that only take a path: the input goes to a scratch file in a folder of this process's
// own, and both go again: the file after each input, the folder when the process ends.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzsupport {

// The process's scratch folder, made on first use; "" when it cannot be made.
inline const std::string& scratchFolder() {
    struct Folder {
        std::string path;
        Folder() {
            std::error_code ec;
            std::string base = std::filesystem::temp_directory_path(ec).string();
            if (ec) base = "/tmp";
            std::string name = base + "/brondix_fuzz_XXXXXX";
            if (mkdtemp(name.data())) path = name;
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path;
}

// Removes everything a reader left in the scratch folder (files it wrote or renamed beside ours).
inline void clearScratchFolder() {
    std::error_code ec;
    const std::string& folder = scratchFolder();
    if (folder.empty()) return;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

// One input written to "<scratch folder>/<name>", removed with the folder's other contents when
// this goes out of scope.
class ScratchFile {
public:
    ScratchFile(const uint8_t* data, size_t size, const std::string& name) {
        const std::string& folder = scratchFolder();
        if (folder.empty()) return;
        const std::string path = folder + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        bool ok = std::fwrite(data, 1, size, f) == size;
        ok = std::fclose(f) == 0 && ok;
        if (ok) _path = path;
    }
    ~ScratchFile() { clearScratchFolder(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // "" when the file could not be written.
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

}  // namespace fuzzsupport
