// Feeds arbitrary bytes to the curve-library reader as a file on disk, then reads every
// name back the way the pick lists do.
#include <cstddef>
#include <cstdint>

#include "display/curve_library.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("CURVES.CRV");
    if (!file.write(data, size)) return 0;
    // Start from the same library every run, so a short file's gaps are deterministic.
    clear_curve_library();
    if (load_curve_set(file.path()) == 0) {
        for (int k = 0; k < kCurveCount; ++k) (void)curve_name(k);
    }
    return 0;
}
