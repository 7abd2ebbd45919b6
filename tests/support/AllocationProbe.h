#pragma once
// What the heap was asked for while a probe lives, on any thread. Hostile files show
// themselves by what they make a reader reserve, long before the pages are touched. Works under
// AddressSanitizer, which every test build uses; elsewhere available() is false.
#include <cstddef>

namespace testsupport {

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    static bool available();
    // The largest single block.
    size_t largest() const;
    // The most bytes held at once beyond what was held when the probe began.
    size_t peak() const;
};

}  // namespace testsupport
