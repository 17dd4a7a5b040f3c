// Feeds arbitrary bytes to the text-palette reader as an open file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tintset/palette_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (in == nullptr) return 0;
    uint8_t curve[768];
    parse_palette_text(in, curve);
    std::fclose(in);
    return 0;
}
