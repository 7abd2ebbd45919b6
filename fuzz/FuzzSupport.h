#pragma once
// For readers that only take a path: the input goes to a scratch file in a folder of this process's
// own, and both go again: the file after each input, the folder when the process ends.
// CostMeter: what an input costs a reader, as the peak of live heap during the reading.
#include <sanitizer/allocator_interface.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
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

// Budgets shared by several targets. A property list costs at most this much per byte of list (the
// reader's copy and ours, values and unfolded text), and never less than the floor.
inline constexpr size_t kPlistCostPerByte = 32;
inline constexpr size_t kPlistCostFloor = size_t(1) << 20;
inline constexpr size_t plistCost(size_t listBytes) {
    return std::max(kPlistCostPerByte * listBytes, kPlistCostFloor);
}
// Deflate gives at most 1032 bytes for one; an inflater's output is bounded by that or by its cap.
inline constexpr size_t kDeflateMaxRatio = 1032;
inline constexpr size_t inflatedAtMost(size_t compressedBytes, size_t cap) {
    return compressedBytes > cap / kDeflateMaxRatio ? cap : compressedBytes * kDeflateMaxRatio;
}

// Decoded images: the most pixels an outside image may have, at 8 bytes a pixel while decoding (the
// decoder's rows and our RGBA copy).
inline constexpr size_t kImagePixelBudget = size_t(4096) * 4096;
inline constexpr size_t kImageCostPerPixel = 8;

namespace costdetail {
// Every block's size, from the sanitizer's allocation hooks; live may start below zero when a block
// from before the hooks goes, which only the difference from a meter's start has to survive.
inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> peak{0};

inline void onMalloc(const volatile void*, size_t size) {
    const int64_t now = live.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

inline void onFree(const volatile void* p) {
    live.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p))), std::memory_order_relaxed);
}

inline const bool hooked = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;

// The input that came nearest its budget (or went furthest past it), for the line at exit.
struct Worst {
    std::mutex lock;
    bool seen = false;
    int64_t peak = 0;
    size_t budget = 0;
    size_t input = 0;
    std::string what;
};

inline Worst& worst() {
    static Worst* w = new Worst();  // outlives every exit handler
    return *w;
}

inline void report() {
    Worst& w = worst();
    std::lock_guard<std::mutex> hold(w.lock);
    if (!w.seen) return;
    std::fprintf(stderr, "fuzz cost: worst %lld of budget %zu (%zu-byte input, %s)\n", static_cast<long long>(w.peak),
                 w.budget, w.input, w.what.c_str());
}
}  // namespace costdetail

// Measures the peak of live heap, above what was live at construction, until check(): blocks the
// reader keeps count as much as the ones it drops. One meter at a time; allocations on other threads
// (a GL driver's) count too. check() aborts the run when the peak passes the budget, so libFuzzer
// keeps the input, and the process's worst input is printed at exit.
class CostMeter {
public:
    explicit CostMeter(size_t inputSize) : _input(inputSize) {
        if (!costdetail::hooked) {
            std::fprintf(stderr, "fuzz cost: the allocation hooks could not be installed\n");
            std::abort();
        }
        _start = costdetail::live.load(std::memory_order_relaxed);
        costdetail::peak.store(_start, std::memory_order_relaxed);
    }
    CostMeter(const CostMeter&) = delete;
    CostMeter& operator=(const CostMeter&) = delete;

    int64_t peak() const { return costdetail::peak.load(std::memory_order_relaxed) - _start; }

    void check(size_t budget, const char* what) {
        const int64_t used = peak();
        costdetail::Worst& w = costdetail::worst();
        {
            std::lock_guard<std::mutex> hold(w.lock);
            static const bool registered = std::atexit(&costdetail::report) == 0;
            (void)registered;
            // Compared as ratios: used / budget > w.peak / w.budget.
            if (!w.seen || static_cast<long double>(used) * w.budget > static_cast<long double>(w.peak) * budget) {
                w.seen = true;
                w.peak = used;
                w.budget = budget;
                w.input = _input;
                w.what = what;
            }
        }
        if (used > int64_t(budget)) {
            std::fprintf(stderr, "fuzz cost: %s took %lld bytes at its peak, past its budget of %zu (%zu-byte input)\n",
                         what, static_cast<long long>(used), budget, _input);
            std::abort();
        }
    }

private:
    size_t _input;
    int64_t _start = 0;
};

}  // namespace fuzzsupport
