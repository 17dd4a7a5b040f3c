// Feeds arbitrary bytes to the synthesiser's option parser; options it accepts then
// drive a short stretch of the pass, so values that parse but break the generator show.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    apt::SynthOptions options;
    std::string error;
    if (!apt::parse_synth_options(text, options, error)) return 0;
    std::vector<uint8_t> line(static_cast<size_t>(apt::synth_line_units(options.format)));
    apt::synth_line(options, 0, line.data());
    if (options.lines > 0) apt::synth_line(options, options.lines - 1, line.data());
    // A line and a bit of each clock: enough to cross a line boundary.
    apt::SynthStream unlocked(options), locked(options);
    uint8_t sample = 0;
    for (int i = 0; i < 2600 && unlocked.next(false, sample); ++i) {
    }
    for (int i = 0; i < 2600 && locked.next(true, sample); ++i) {
    }
    return 0;
}
