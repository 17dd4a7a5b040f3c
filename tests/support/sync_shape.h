// The NOAA sync A burst as a test looks for it in a CaptureFile's 4800-a-second lines.
#pragma once

#include <array>
#include <cstddef>

namespace support {

constexpr size_t kSyncShapeLength = 40;

// Four low words, then seven cycles of 1040 Hz (two words high, two low) at 4160 words
// a second, as +1/-1 less their mean: a line's correlation with it peaks where sync A
// begins.
inline std::array<double, kSyncShapeLength> sync_a_shape() {
    std::array<double, kSyncShapeLength> shape{};
    double mean = 0;
    for (size_t i = 0; i < kSyncShapeLength; ++i) {
        const int word = int((i + 0.5) * 4160 / 4800.0);
        shape[i] = word >= 4 && word < 32 && (word - 4) % 4 < 2 ? 1 : -1;
        mean += shape[i] / kSyncShapeLength;
    }
    for (double& v : shape) v -= mean;
    return shape;
}

}  // namespace support
