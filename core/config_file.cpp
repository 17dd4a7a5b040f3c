/*
 * Brackets an edit of the shared station record between a read from disk and a write back through
 * the same open handle. The caller changes the record between the two calls and must pass the
 * handle on, since the second call does the closing.
 */
#include "core/config_file.h"

#include <string>

#include "core/station_config.h"
#include "kit/kit.h"
#include "pc/pc.h"

void report_config_unsaved(const char* what) {
    kit::error_popup(std::string(what) + " skyvue.cfg --- SETTINGS NOT SAVED");
}

FILE* begin_config_edit() {
    FILE* file = dos_fopen(kConfigFileName, "r+b");
    if (!file) {
        report_config_unsaved("Cannot open");
        return nullptr;
    }
    uint8_t bytes[kStationConfigSize];
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    decode_station_config(bytes, got, station_config());
    return file;
}

int end_config_edit(FILE* file, bool keep) {
    if (!file) return 0;
    bool written = true;
    if (keep) {
        uint8_t bytes[kStationConfigSize];
        encode_station_config(station_config(), bytes);
        // The earlier read left the position behind the record, so without the seek the new bytes
        // would not replace the old.
        written = std::fseek(file, 0, SEEK_SET) == 0 &&
                  std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
        // The close flushes the buffer, so it decides too.
        written = (std::fclose(file) == 0) && written;
    } else {
        std::fclose(file);
    }
    if (!written) {
        report_config_unsaved("Cannot write");
        return -1;
    }
    return 0;
}
