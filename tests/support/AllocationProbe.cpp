/*
 * Records heap requests through AddressSanitizer's malloc and free hooks, which are installed at
 * most once per process and stay in place; the hooks record only while at least one probe is
 * alive. Every probe shares one set of atomic counters: each constructor sets largest, held and
 * peak back to zero, so a probe made inside another restarts the outer one's figures. Without the
 * sanitizer no hooks run, the counters stay at zero and available() is false.
 */
#include "support/AllocationProbe.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__; Clang reports the sanitizer through __has_feature instead.
#define BRONDIX_PROBE_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRONDIX_PROBE_ALLOCATIONS 1
#endif
#endif

#ifdef BRONDIX_PROBE_ALLOCATIONS
// The sanitizer's allocator interface (its header is not always installed).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* p);
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace testsupport {
namespace {

std::atomic<int> gActive{0};
std::atomic<size_t> gLargest{0};
// Allocated minus freed bytes since the last reset; freeing blocks that are older than the probe
// can take it below zero, while peak starts at zero and only rises.
std::atomic<long long> gHeld{0};
std::atomic<long long> gPeak{0};

// A failed exchange reloads `seen`, so the loop ends once the stored value is at least `value`.
void raise(std::atomic<long long>& most, long long value) {
    long long seen = most.load(std::memory_order_relaxed);
    while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

#ifdef BRONDIX_PROBE_ALLOCATIONS
void onMalloc(const volatile void*, size_t size) {
    if (gActive.load(std::memory_order_relaxed) == 0) return;
    size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    raise(gPeak, gHeld.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) + static_cast<long long>(size));
}
// Runs before the block is let go, so its size is still known.
void onFree(const volatile void* block) {
    if (gActive.load(std::memory_order_relaxed) == 0) return;
    // Only blocks owned by the sanitizer's allocator are subtracted, at their allocated size.
    if (block && __sanitizer_get_ownership(block))
        gHeld.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}

// The sanitizer keeps a handful of hook slots and never gives one back: install once.
bool installHooks() {
    // A nonzero result counts as installed; the static keeps later calls from taking another slot.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}
#endif

}  // namespace

AllocationProbe::AllocationProbe() {
#ifdef BRONDIX_PROBE_ALLOCATIONS
    installHooks();
#endif
    gLargest.store(0);
    gHeld.store(0);
    gPeak.store(0);
    gActive.fetch_add(1);
}

AllocationProbe::~AllocationProbe() { gActive.fetch_sub(1); }

bool AllocationProbe::available() {
#ifdef BRONDIX_PROBE_ALLOCATIONS
    return installHooks();
#else
    return false;
#endif
}

size_t AllocationProbe::largest() const { return gLargest.load(); }
size_t AllocationProbe::peak() const { return static_cast<size_t>(gPeak.load()); }

}  // namespace testsupport
