// Feeds arbitrary bytes to the TLE reader, then propagates whatever sets it takes a
// little way on either side of their epochs, as passes and pass2png do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orbit/sgp4.h"
#include "orbit/tle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<orbit::Tle> sets;
    std::string error;
    (void)orbit::parse_tle_text(std::string(reinterpret_cast<const char*>(data), size), sets, error);
    for (const orbit::Tle& t : sets) {
        orbit::Sgp4 sat;
        if (!sat.init(t, error)) continue;
        orbit::State s;
        for (double minutes : {-1440.0, 0.0, 97.0, 10080.0}) (void)sat.propagate(minutes, s);
    }
    (void)orbit::find_satellite(sets, std::string(reinterpret_cast<const char*>(data), size < 16 ? size : 16));
    return 0;
}
