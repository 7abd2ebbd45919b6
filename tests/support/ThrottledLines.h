#pragma once
// Reads back what a throttled log source wrote: how many items its lines stand for. A line stands
// for itself plus the lines it says were held back before it; a summary line stands for the
// lines it counts.
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

inline long itemsInThrottledLines(const std::vector<std::string>& lines) {
    static const std::string suffix = " more held back since the last line)";
    static const std::string summary = " more lines held back since the last line";
    long items = 0;
    for (const std::string& line : lines) {
        long n = 0;
        if (const size_t at = line.rfind(" (and "); at != std::string::npos && line.find(suffix, at) != std::string::npos &&
                                                      std::sscanf(line.c_str() + at, " (and %ld", &n) == 1) {
            items += 1 + n;
        } else if (const size_t colon = line.find(": "); line.find(summary) != std::string::npos &&
                                                         colon != std::string::npos &&
                                                         std::sscanf(line.c_str() + colon, ": %ld", &n) == 1) {
            items += n;
        } else {
            items += 1;
        }
    }
    return items;
}

}  // namespace testsupport
