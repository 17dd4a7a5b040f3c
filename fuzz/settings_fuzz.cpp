// Feeds arbitrary bytes to the STATION_* settings parsers. The input is split at line
// breaks into the values of the settings below, in order (a missing or empty one is
// unset). STATION_SIGNAL reaches the source parser only in its synthetic and silent
// forms: every other form opens a file, a device or standard input, which the recording
// target and the tests cover.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pc/settings.h"
#include "sources/source.h"

namespace {
const char* const kNames[] = {"STATION_SPEED", "STATION_DISPLAY", "STATION_MOUSE",
                              "STATION_VGA",   "STATION_CLOCK",   "STATION_SIGNAL"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string values[std::size(kNames)];
    size_t start = 0;
    for (size_t k = 0; k < std::size(kNames) && start <= text.size(); ++k) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        values[k] = std::string(text.substr(start, nl - start));
        start = nl + 1;
    }
    // The values are C strings in the environment: they end at a NUL.
    for (size_t k = 0; k < std::size(kNames); ++k) {
        values[k] = values[k].c_str();
        if (values[k].empty())
            unsetenv(kNames[k]);
        else
            setenv(kNames[k], values[k].c_str(), 1);
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("STATION_KEYS");
    pc::Settings settings;
    std::string error;
    pc::read_settings(settings, error);

    const std::string& signal = values[5];
    if (signal.empty() || signal.starts_with("synth") || signal == "none") {
        std::unique_ptr<apt::SampleSource> source = apt::open_source(signal, error, true);
        uint8_t sample = 0;
        for (int i = 0; source && i < 2600; ++i) {
            if (source->next(i % 2 == 0, false, sample) != apt::Pull::Sample) break;
        }
    }
    return 0;
}
