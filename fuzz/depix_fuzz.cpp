// Feeds arbitrary bytes to the GIF decoder as a file; the sanitizers watch every table
// and ring access.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "depix.h"

namespace {
void quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = fopen("/dev/null", "wb");
    if (size == 0 || sink == nullptr) return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (in == nullptr) return 0;
    depix::decode_gif(in, sink, "fuzz.gif", quiet);
    fclose(in);
    return 0;
}
