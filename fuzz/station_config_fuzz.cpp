// Feeds arbitrary bytes to the station record's decoder as skyvue.cfg would hand them
// over (a short file overwrites the leading part of the defaults), then to what reads
// its names: the name fields, the DOS path split and the export naming rule.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/station_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StationConfig config = default_station_config();
    decode_station_config(data, size, config);
    const char (*names[])[kConfigNameSize] = {&config.display_file, &config.image_file,
                                              &config.curve_file, &config.capture_file,
                                              &config.quick_file};
    for (auto* name : names) (void)split_dos_path(config_name(*name));
    // Re-encoding must not read past the record either.
    uint8_t bytes[kStationConfigSize];
    encode_station_config(config, bytes);

    station_config() = config;
    normalise_image_name();
    for (int i = 0; i < 3; ++i) next_image_name();
    return 0;
}
