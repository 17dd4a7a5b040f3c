// Kept apart from the update cycle: loading derives the video setup, which lives in the
// display library, and libraries that only edit the record should not need it.
#include "core/config_file.h"
#include "core/station_config.h"
#include "core/video_layer.h"
#include "kit/kit.h"
#include "pc/pc.h"

int load_station_config() {
    int result = 0;
    if (FILE* file = dos_fopen(kConfigFileName, "rb")) {
        uint8_t bytes[kStationConfigSize];
        size_t got = std::fread(bytes, 1, sizeof bytes, file);
        decode_station_config(bytes, got, station_config());
        std::fclose(file);
    } else {
        // The pop-ups open below row 10, column 20; the cursor then goes back where
        // start-up left it, not into the menu that follows.
        int row, col;
        kit::cursor_position(row, col);
        kit::place_cursor(10, 20);
        kit::error_popup("Config file not found --- USING DEFAULTS");
        normalise_image_name();
        FILE* created = dos_fopen(kConfigFileName, "wb");
        bool written = false;
        if (created) {
            uint8_t out[kStationConfigSize];
            encode_station_config(station_config(), out);
            written = std::fwrite(out, 1, sizeof out, created) == sizeof out;
            written = (std::fclose(created) == 0) && written;
        }
        if (!written) {
            kit::place_cursor(10, 20);
            report_config_unsaved("Cannot create");
        }
        kit::place_cursor(row, col);
        result = 1;
    }
    derive_video_setup();
    return result;
}
