// Feeds arbitrary bytes to the histogram-file reader, both from an open stream and by
// name, and to the rule that names a histogram file after a capture file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "capture/histogram_file.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("PASS.HST");
    Histogram h{};
    if (size > 0) {
        FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (in != nullptr) {
            read_histogram_record(in, h);
            std::fclose(in);
        }
    }
    if (file.write(data, size)) {
        Histogram g{};
        read_histogram_file(file.path(), g);
    }
    // The capture file's name comes from skyvue.cfg, so it is outside bytes too.
    (void)histogram_file_name(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
