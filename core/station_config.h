// The station's configuration record and the rules that name the next export.
//
// One copy, reached as `station_config()`, is the program's view of skyvue.cfg. The file holds
// the record whole, 362 bytes, little-endian 16-bit words and NUL-terminated 64-byte
// names at fixed offsets; encode/decode below write and read it byte by byte at those
// offsets, so the struct's own layout never reaches the disk. Names may carry trailing
// blanks from a form (the kit pads fields); use `config_name` to read one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kStationConfigSize = 362;
constexpr size_t kConfigNameSize = 64;  // 63 characters and the terminating NUL

struct StationConfig {
    char display_file[kConfigNameSize];  // 0x000 capture file that the display shows
    int16_t export_format;               // 0x040 0 GIF, 1 PCX, 2 TIFF, 3 raw
    char image_file[kConfigNameSize];    // 0x042 output of the next export
    char curve_file[kConfigNameSize];    // 0x082 curve library
    int16_t display_pass;                // 0x0C2 0 descending, 1 ascending
    int16_t x_pixels;                    // 0x0C4 bytes per stored line shown
    int16_t y_pixels;                    // 0x0C6 stored lines shown
    int16_t reserved_0c8;                // 0x0C8 carried unchanged
    int16_t reserved_0ca;                // 0x0CA carried unchanged
    int16_t reserved_0cc;                // 0x0CC carried unchanged
    int16_t ratio_x;                     // 0x0CE
    int16_t save_image;                  // 0x0D0 keep a snapshot in quick_file (0/1)
    int16_t ratio_y;                     // 0x0D2
    char capture_file[kConfigNameSize];  // 0x0D4 capture file that a capture writes
    int16_t lines_per_minute;            // 0x114
    int16_t reserved_116;                // 0x116 carried unchanged
    int16_t max_lines;                   // 0x118
    int16_t reserved_11a;                // 0x11A carried unchanged
    int16_t real_time;                   // 0x11C draw the picture while capturing (0/1)
    int16_t capture_pass;                // 0x11E 0 descending, 1 ascending
    int16_t sync_type;                   // 0x120 index into SyncTypeTable
    int16_t vga_type;                    // 0x122 index into VideoTypeTable
    int16_t interface_addr;              // 0x124 I/O base, shown in hex
    int16_t data_rate;                   // 0x126 samples per second (shown only)
    int16_t interface_type;              // 0x128 index into InterfaceTypeTable
    char quick_file[kConfigNameSize];    // 0x12A screen snapshot file
};

// Values the record stores in its index fields.
enum InterfaceType : int16_t { kWavelock = 0, kAmDesigns = 1 };
enum SyncType : int16_t { kSyncOther = 0, kSyncNoaa = 1, kSyncMeteor = 2 };
enum PassDirection : int16_t { kDescending = 0, kAscending = 1 };

// The I/O base the WAVELOCK card is jumpered to by default; skyvue always uses it (the
// record's interface_addr is shown only), streak unless /b says otherwise.
constexpr uint16_t kDefaultAdaptorBase = 0x300;

// The program's one copy. It holds the default record until the file is loaded.
StationConfig& station_config();

// Name tables: the index is what the record stores. Shorter names carry trailing blanks
// so that they cover a longer one shown before them in the same place.
constexpr int kVideoTypeCount = 7;
inline constexpr const char* VideoTypeTable[kVideoTypeCount] = {
    "PARADISE",     "VIDEO 7",      "TSENG-3(640)",  "TSENG-3(800)",
    "TSENG-4(640)", "TSENG-4(800)", "TSENG-4(1024)",
};
constexpr int kInterfaceTypeCount = 2;
inline constexpr const char* InterfaceTypeTable[kInterfaceTypeCount] = {"WAVELOCK", "A&M DESIGNS"};
constexpr int kSyncTypeCount = 3;
inline constexpr const char* SyncTypeTable[kSyncTypeCount] = {"OTHER ", "NOAA ", "METEOR"};
constexpr int kPassTypeCount = 2;
inline constexpr const char* PassTypeTable[kPassTypeCount] = {"DESCENDING", "ASCENDING "};

// The record a new station starts with (image_file still "SAT.GIF": the naming rule runs
// when the file is created).
StationConfig default_station_config();

// The 362 bytes of the file for a record.
void encode_station_config(const StationConfig& config, uint8_t (&bytes)[kStationConfigSize]);
// Overwrites the leading `count` bytes of the record with `bytes` (count is clipped to the
// record size); fields behind them keep their values, as when a short file is read.
void decode_station_config(const uint8_t* bytes, size_t count, StationConfig& config);

// A name field as its users see it: up to the NUL, trailing blanks dropped.
std::string config_name(const char (&field)[kConfigNameSize]);
// Stores a name (at most 63 characters are kept) and zeroes the rest of the field.
void set_config_name(char (&field)[kConfigNameSize], const std::string& name);

// A DOS path taken apart: "C:" + "\IMG\" + "NOAA" + ".XYZ".
struct DosPathParts {
    std::string drive, directory, name, extension;
};
DosPathParts split_dos_path(const std::string& path);

// Puts a standard extension and the sequence number 000 into image_file and sets
// export_format from the extension (.GIF 0, .PCX 1, .TIF 2, anything else becomes .BIN 3).
void normalise_image_name();

// Counts image_file on by one. Names ending in three digits count those digits up, at
// least three wide (SAT009 -> SAT010, SAT999 -> SAT1000). Where that does not work -- the
// last three characters are not digits, or the name would grow beyond 8 characters (or
// the path beyond the field) -- the whole trailing run of digits is counted up instead,
// at least three wide, and when it needs more room it takes it from the characters in
// front of it (SAT11999 -> SAT12000, SAT99999 -> SA100000, SATXYZ -> SATXY001). Every
// name a series produces is new, so no export overwrites an earlier one of its series.
// Returns 0, or -1 (name unchanged) once no digit position is left (99999999).
int next_image_name();
