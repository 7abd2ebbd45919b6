#pragma once
// PVR files made in the test: version 2 and 3 headers over given level bytes.
#include <cstdint>
#include <string>

namespace pvrfixture {

inline std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

inline std::string v2(uint32_t width, uint32_t height, uint32_t formatCode, const std::string& data,
                      uint32_t alphaMask = 0xFF, uint32_t declaredLength = UINT32_MAX) {
    std::string h = le32(52) + le32(height) + le32(width) + le32(0) + le32(formatCode) +
                    le32(declaredLength == UINT32_MAX ? uint32_t(data.size()) : declaredLength) + le32(32) +
                    le32(0) + le32(0) + le32(0) + le32(alphaMask) + le32(0x21525650) + le32(1);
    return h + data;
}

inline std::string v3(uint32_t width, uint32_t height, uint32_t formatLow, uint32_t formatHigh, uint32_t levels,
                      const std::string& data, bool premultiplied = false, const std::string& metadata = "",
                      uint32_t declaredMetadata = UINT32_MAX) {
    std::string h = le32(0x03525650) + le32(premultiplied ? 2 : 0) + le32(formatLow) + le32(formatHigh) + le32(0) +
                    le32(0) + le32(height) + le32(width) + le32(1) + le32(1) + le32(1) + le32(levels) +
                    le32(declaredMetadata == UINT32_MAX ? uint32_t(metadata.size()) : declaredMetadata);
    return h + metadata + data;
}

}  // namespace pvrfixture
