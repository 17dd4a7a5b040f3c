#include "core/station_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

StationConfig& station_config() {
    static StationConfig record = default_station_config();
    return record;
}

StationConfig default_station_config() {
    StationConfig c;
    std::memset(&c, 0, sizeof c);
    set_config_name(c.display_file, "SAT.DAT");
    c.export_format = 0;
    set_config_name(c.image_file, "SAT.GIF");
    set_config_name(c.curve_file, "CURVE.DAT");
    c.display_pass = kDescending;
    c.x_pixels = 4800;
    c.y_pixels = 1200;
    c.reserved_0c8 = 0;
    c.reserved_0ca = 288;
    c.reserved_0cc = 0;
    c.ratio_x = 1;
    c.save_image = 0;
    c.ratio_y = 1;
    set_config_name(c.capture_file, "SAT.DAT");
    c.lines_per_minute = 120;
    c.reserved_116 = 4800;
    c.max_lines = 1400;
    c.reserved_11a = 2;
    c.real_time = 1;
    c.capture_pass = kDescending;
    c.sync_type = kSyncOther;
    c.vga_type = 0;
    c.interface_addr = kDefaultAdaptorBase;
    c.data_rate = 4800;
    c.interface_type = kWavelock;
    set_config_name(c.quick_file, "skyvue.img");
    return c;
}

namespace {

// One entry per field in file order; encode and decode both walk this map, so an offset
// is written down once.
struct FieldRef {
    size_t offset;
    int16_t StationConfig::*word;                  // set for 16-bit fields
    char (StationConfig::*name)[kConfigNameSize];  // set for name fields
};

constexpr FieldRef kFields[] = {
    {0x000, nullptr, &StationConfig::display_file},
    {0x040, &StationConfig::export_format, nullptr},
    {0x042, nullptr, &StationConfig::image_file},
    {0x082, nullptr, &StationConfig::curve_file},
    {0x0C2, &StationConfig::display_pass, nullptr},
    {0x0C4, &StationConfig::x_pixels, nullptr},
    {0x0C6, &StationConfig::y_pixels, nullptr},
    {0x0C8, &StationConfig::reserved_0c8, nullptr},
    {0x0CA, &StationConfig::reserved_0ca, nullptr},
    {0x0CC, &StationConfig::reserved_0cc, nullptr},
    {0x0CE, &StationConfig::ratio_x, nullptr},
    {0x0D0, &StationConfig::save_image, nullptr},
    {0x0D2, &StationConfig::ratio_y, nullptr},
    {0x0D4, nullptr, &StationConfig::capture_file},
    {0x114, &StationConfig::lines_per_minute, nullptr},
    {0x116, &StationConfig::reserved_116, nullptr},
    {0x118, &StationConfig::max_lines, nullptr},
    {0x11A, &StationConfig::reserved_11a, nullptr},
    {0x11C, &StationConfig::real_time, nullptr},
    {0x11E, &StationConfig::capture_pass, nullptr},
    {0x120, &StationConfig::sync_type, nullptr},
    {0x122, &StationConfig::vga_type, nullptr},
    {0x124, &StationConfig::interface_addr, nullptr},
    {0x126, &StationConfig::data_rate, nullptr},
    {0x128, &StationConfig::interface_type, nullptr},
    {0x12A, nullptr, &StationConfig::quick_file},
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void encode_station_config(const StationConfig& config, uint8_t (&bytes)[kStationConfigSize]) {
    for (const FieldRef& f : kFields) {
        if (f.word) {
            uint16_t v = static_cast<uint16_t>(config.*f.word);
            bytes[f.offset] = v & 0xFF;
            bytes[f.offset + 1] = v >> 8;
        } else {
            std::memcpy(bytes + f.offset, config.*f.name, kConfigNameSize);
        }
    }
}

void decode_station_config(const uint8_t* bytes, size_t count, StationConfig& config) {
    // Going through the full byte image keeps a record cut inside a field exact.
    uint8_t image[kStationConfigSize];
    encode_station_config(config, image);
    if (count > kStationConfigSize) count = kStationConfigSize;
    std::memcpy(image, bytes, count);
    for (const FieldRef& f : kFields) {
        if (f.word) {
            config.*f.word = static_cast<int16_t>(image[f.offset] | image[f.offset + 1] << 8);
        } else {
            std::memcpy(config.*f.name, image + f.offset, kConfigNameSize);
        }
    }
}

std::string config_name(const char (&field)[kConfigNameSize]) {
    size_t n = strnlen(field, kConfigNameSize);
    while (n > 0 && field[n - 1] == ' ') --n;
    return std::string(field, n);
}

void set_config_name(char (&field)[kConfigNameSize], const std::string& name) {
    std::memset(field, 0, kConfigNameSize);
    std::memcpy(field, name.data(), std::min(name.size(), kConfigNameSize - 1));
}

DosPathParts split_dos_path(const std::string& path) {
    DosPathParts p;
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        p.drive = path.substr(0, 2);
        pos = 2;
    }
    size_t last_sep = path.find_last_of("\\/");
    if (last_sep != std::string::npos && last_sep >= pos) {
        p.directory = path.substr(pos, last_sep + 1 - pos);
        pos = last_sep + 1;
    }
    // DOS keeps 8 characters of the name and 3 of the extension; more are dropped.
    std::string file = path.substr(pos);
    size_t dot = file.find('.');
    p.name = file.substr(0, std::min(dot, size_t{8}));
    if (dot != std::string::npos) p.extension = file.substr(dot, 4);
    return p;
}

namespace {

std::string join(const DosPathParts& p) {
    return p.drive + p.directory + p.name + p.extension;
}

// Longest name part that still lets the whole path fit the record's field.
size_t name_room(const DosPathParts& p) {
    size_t rest = p.drive.size() + p.directory.size() + p.extension.size();
    size_t field = kConfigNameSize - 1;
    return rest >= field ? 0 : std::min(size_t{8}, field - rest);
}

}  // namespace

void normalise_image_name() {
    DosPathParts p = split_dos_path(config_name(station_config().image_file));
    static constexpr const char* kExtensions[] = {".GIF", ".PCX", ".TIF", ".BIN"};
    int format = 3;
    for (int i = 0; i < 4; ++i) {
        if (p.extension == kExtensions[i]) format = i;
    }
    p.extension = kExtensions[format];
    size_t room = name_room(p);
    // Long names give their last three characters to the number, short ones grow; a path
    // too long for the field gives up name characters rather than its extension.
    size_t keep = p.name.size() >= 6 ? p.name.size() - 3 : p.name.size();
    if (keep + 3 > room) keep = room >= 3 ? room - 3 : 0;
    p.name = p.name.substr(0, keep) + "000";
    set_config_name(station_config().image_file, join(p));
    station_config().export_format = static_cast<int16_t>(format);
}

int next_image_name() {
    DosPathParts p = split_dos_path(config_name(station_config().image_file));
    const size_t room = name_room(p);
    const std::string& name = p.name;
    const size_t n = name.size();

    // The usual case: the last three characters count.
    if (n >= 3 && is_digit(name[n - 3]) && is_digit(name[n - 2]) && is_digit(name[n - 1])) {
        int number = (name[n - 3] - '0') * 100 + (name[n - 2] - '0') * 10 + (name[n - 1] - '0');
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03d", number + 1);
        std::string grown = name.substr(0, n - 3) + digits;
        if (grown.size() <= room) {
            p.name = grown;
            set_config_name(station_config().image_file, join(p));
            return 0;
        }
    }

    // Otherwise count the whole trailing run of digits. It only ever grows, taking room
    // from the characters before it, so the series never meets one of its own names.
    size_t run_start = n;
    while (run_start > 0 && is_digit(name[run_start - 1])) --run_start;
    std::string run = name.substr(run_start);
    // Decimal increment on the text: the run can be longer than any integer type.
    std::string next = run.empty() ? "0" : run;
    size_t i = next.size();
    while (i > 0 && next[i - 1] == '9') next[--i] = '0';
    if (i == 0) {
        next.insert(next.begin(), '1');
    } else {
        ++next[i - 1];
    }
    while (next.size() < 3) next.insert(next.begin(), '0');
    if (next.size() > room) return -1;
    size_t keep = std::min(run_start, room - next.size());
    p.name = name.substr(0, keep) + next;
    set_config_name(station_config().image_file, join(p));
    return 0;
}
