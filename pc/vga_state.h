// The card's whole state as it lies in the screen-state file, and the helpers the BIOS,
// the renderer and the tools share. Private to pc/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/video.h"

namespace pc {

constexpr uint32_t kScreenMagic = 0x4E524353;  // "SCRN" little-endian
constexpr uint32_t kScreenVersion = 1;
constexpr size_t kPlaneSize = 0x10000;
constexpr size_t kLinearSize = 1 << 20;
constexpr size_t kTextCells = 0x4000;  // the 32 KB of B800

// Which chip decodes port 0x3CD.
enum class TsengChip : uint8_t { et4000 = 0, et3000 = 1 };

// STATION_VGA.
enum class VgaConfig : uint8_t { svga = 0, svga256k = 1, none = 2 };

// Graphics controller register indexes.
enum GcReg : uint8_t {
    kGcSetReset = 0,
    kGcEnableSetReset = 1,
    kGcColorCompare = 2,
    kGcRotateFunction = 3,
    kGcReadMap = 4,
    kGcMode = 5,
    kGcMisc = 6,
    kGcColorDontCare = 7,
    kGcBitMask = 8,
};
constexpr uint8_t kSeqMapMask = 2;

// Laid out once in the file; every field is plain data so a child process maps it as is.
// Bump kScreenVersion when this changes.
struct ScreenState {
    uint32_t magic;
    uint32_t version;
    uint32_t size;  // sizeof(ScreenState), guards against a file of another build
    uint8_t mode;
    uint8_t vga_type;               // as given to vga_assume_card (0xFF: never told)
    uint8_t tseng_chip;             // TsengChip
    uint8_t config;                 // VgaConfig of the program that set the mode last
    uint16_t width, height;         // pixels of the current mode (text: 640 x 400)
    uint16_t text_cols, text_rows;  // BIOS text grid of the current mode
    uint8_t cursor_row, cursor_col;
    uint8_t cursor_start, cursor_end;  // start bit 5 hides the cursor
    uint8_t seq_index, gc_index;
    uint8_t seq[8];
    uint8_t gc[16];
    uint8_t latch[4];
    uint8_t tseng_segment;  // last value written to port 0x3CD
    uint8_t pel_mask;
    uint8_t dac_write_index, dac_read_index, dac_component, dac_reading;
    uint8_t reserved[6];
    uint32_t read_base, write_base;  // linear address the window shows for reads / writes
    uint8_t palette[17];             // 16 palette registers + overscan
    uint8_t reserved2[15];
    uint8_t dac[256 * 3];
    uint16_t text[kTextCells];
    uint8_t planes[4][kPlaneSize];
    uint8_t linear[kLinearSize];
};

// Bumped by every write to display memory other than the text cells (which the frame
// check compares itself), so that a frame is only rendered when something changed.
extern uint32_t vga_generation;

// The mapped state, which the card's code works on; null before vga_boot.
extern ScreenState* g_screen;
inline ScreenState* screen_state() {
    return g_screen;
}
extern VgaConfig g_vga_config;

// The pixel size of a mode the card knows; false for any other mode.
bool vga_mode_size(uint8_t mode, uint16_t& width, uint16_t& height);
// The card's ports on the bus, once the state is mapped.
void vga_register_ports();
void vga_unregister_ports();

// Sets a mode on the card itself (no STATION_VGA filter). False for a mode it does not
// know; the state is then unchanged. `clear` false keeps display memory (mode | 0x80).
bool vga_set_mode(uint8_t mode, bool clear = true);

// Deletes the private screen file now (the mapping stays), for an end that skips
// vga_shutdown, such as a closed window.
void vga_release_private_file();

// Ctrl-C, a SIGTERM or a hang-up still ends the program as it always did, but deletes the
// private screen file first, which would otherwise stay in the temporary folder. Only for
// signals nobody else handles or ignores (the window turns Ctrl-C into switching off).
void vga_remove_private_file_on_signals();

// The STATION_VGA setting this process runs with.
VgaConfig vga_config();

// The 8 x 16 glyphs of code page 437 (blank where the font has none).
const uint8_t* font_glyph(uint8_t ch);
// Loads the font once; false with a note when the console font cannot be read.
bool font_load(std::string& error);

// Maps a screen-state file for a tool (no STATION_* settings applied). `create` makes a
// fresh state (mode 3) when the file is missing or empty.
bool screen_open(const std::string& path, bool create, std::string& error);
void screen_close();

}  // namespace pc
