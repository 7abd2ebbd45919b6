#pragma once
// For readers that only take a path: the input goes to a scratch file in a folder of this process's
// own, and both go again: the file after each input, the folder when the process ends.
// CostMeter: what an input costs a reader, as the peak of live heap during the reading.
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        // An empty vector's data() may be null, which fwrite must not be given even for no bytes.
        bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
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
// Whether the list reader refused for its budget. A list our writer makes may be shorter than the
// one read (narrower references, equal values shared), so its budget smaller: read at the edge of
// the first budget, what was written may be refused for the second.
inline bool refusedForBudget(const std::string& why) {
    for (const char* reason : {"too much shared text or data", "too many shared objects", "too many objects"})
        if (why.size() >= std::strlen(reason) && why.compare(why.size() - std::strlen(reason), std::string::npos, reason) == 0)
            return true;
    return false;
}
// Deflate gives at most 1032 bytes for one; an inflater's output is bounded by that or by its cap.
inline constexpr size_t kDeflateMaxRatio = 1032;
inline constexpr size_t inflatedAtMost(size_t compressedBytes, size_t cap) {
    return compressedBytes > cap / kDeflateMaxRatio ? cap : compressedBytes * kDeflateMaxRatio;
}

// Decoded images: the most pixels an outside image may have, and what a pixel may cost while decoding:
// a progressive four-ink JPEG's coefficients and our RGBA rows, or a TIFF's RGBA raster and a strip of
// four 16-bit samples a pixel.
inline constexpr size_t kImagePixelBudget = size_t(2048) * 1536;
inline constexpr size_t kImageCostPerPixel = 12;

namespace costdetail {
// Every block's size, from the sanitizer's allocation hooks; live may start below zero when a block
// from before the hooks goes, which only the difference from a meter's start has to survive.
inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> peak{0};
// The live level the running meter's input must not pass, and what to say when it does.
inline std::atomic<int64_t> limit{INT64_MAX};
inline int64_t meterStart = 0;
inline size_t meterBudget = 0;
inline size_t meterInput = 0;
inline const char* meterWhat = "";

// Inside an allocation: no heap of our own, stop at the first, then abort so libFuzzer keeps the
// input. The stack shows which allocation went past.
[[noreturn]] inline void overBudget(int64_t now) {
    limit.store(INT64_MAX, std::memory_order_relaxed);
    char line[256];
    const int n = std::snprintf(line, sizeof line,
                                "fuzz cost: %s took %lld bytes, past its budget of %zu (%zu-byte input)\n", meterWhat,
                                static_cast<long long>(now - meterStart), meterBudget, meterInput);
    if (n > 0) (void)!write(2, line, std::min(size_t(n), sizeof line - 1));
    __sanitizer_print_stack_trace();
    std::abort();
}

inline void onMalloc(const volatile void*, size_t size) {
    const int64_t now = live.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    if (now > limit.load(std::memory_order_relaxed)) {
        static std::atomic<bool> fired{false};
        if (!fired.exchange(true)) overBudget(now);
    }
}

inline void onFree(const volatile void* p) {
    live.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p))), std::memory_order_relaxed);
}

inline const bool hooked = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;

// The input that came nearest its budget, for the line at exit.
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

// Measures the peak of live heap above what was live at construction, while it lives: blocks the
// reader keeps count as much as the ones it drops, and so do allocations on other threads (a GL
// driver's). The allocation that takes the peak past the budget aborts the run at once, so libFuzzer
// keeps the input before memory runs out; the process's input nearest its budget is printed at exit.
// One meter at a time.
class CostMeter {
public:
    CostMeter(size_t inputSize, size_t budget, const char* what) {
        if (!costdetail::hooked) {
            std::fprintf(stderr, "fuzz cost: the allocation hooks could not be installed\n");
            std::abort();
        }
        costdetail::meterStart = costdetail::live.load(std::memory_order_relaxed);
        costdetail::meterBudget = budget;
        costdetail::meterInput = inputSize;
        costdetail::meterWhat = what;
        costdetail::peak.store(costdetail::meterStart, std::memory_order_relaxed);
        costdetail::limit.store(costdetail::meterStart + int64_t(std::min<size_t>(budget, INT64_MAX / 2)),
                                std::memory_order_relaxed);
    }
    ~CostMeter() {
        costdetail::limit.store(INT64_MAX, std::memory_order_relaxed);
        const int64_t used = peak();
        costdetail::Worst& w = costdetail::worst();
        std::lock_guard<std::mutex> hold(w.lock);
        static const bool registered = std::atexit(&costdetail::report) == 0;
        (void)registered;
        // Compared as ratios: used / budget > w.peak / w.budget.
        const size_t budget = costdetail::meterBudget;
        if (!w.seen || static_cast<long double>(used) * w.budget > static_cast<long double>(w.peak) * budget) {
            w.seen = true;
            w.peak = used;
            w.budget = budget;
            w.input = costdetail::meterInput;
            w.what = costdetail::meterWhat;
        }
    }
    CostMeter(const CostMeter&) = delete;
    CostMeter& operator=(const CostMeter&) = delete;

    // The most live heap above the start so far.
    int64_t peak() const {
        return costdetail::peak.load(std::memory_order_relaxed) - costdetail::meterStart;
    }
};

}  // namespace fuzzsupport
