/*
 * Programs the display card through BIOS interrupt 10h and, on Tseng cards, direct writes to port
 * 0x3CD. Mode and bank calls read the configured card type afresh each time, while bank_unit and
 * dac_bits come from the shared setup. After the type changes, derive_video_setup must therefore
 * run before the other calls, or the two disagree.
 */
#include "core/video_layer.h"

#include <algorithm>

#include "core/station_config.h"
#include "pc/pc.h"

VideoSetup& video_setup() {
    static VideoSetup setup = {1, 0x10, 640, 350, 6};
    return setup;
}

const PaletteRegisterTable kIdentityPaletteRegisters = {0, 1,  2,  3,  4,  5,  6,  7, 8,
                                                        9, 10, 11, 12, 13, 14, 15, 0};

namespace {

constexpr int kParadise = 0, kVideo7 = 1;
bool is_tseng(int type) {
    return type >= 2 && type <= 6;
}

}  // namespace

void derive_video_setup() {
    pc::vga_assume_card(station_config().vga_type);
    video_setup() = video_setup_for_type(station_config().vga_type);
}

uint8_t set_video_mode(int mode) {
    const int type = station_config().vga_type;
    pc::Regs r;
    // Video Seven takes modes from 0x13 up through its own call with the mode in BL; lower modes
    // use the standard one. An unknown type skips both, and the query below then reports the mode
    // already active.
    if (type == kVideo7 && mode >= 0x13) {
        r.ax = 0x6F05;
        r.set_bl(static_cast<uint8_t>(mode));
        int10(r);
    } else if (type == kParadise || type == kVideo7 || is_tseng(type)) {
        r.ax = static_cast<uint8_t>(mode);
        int10(r);
    }
    pc::Regs q;
    q.ax = 0x0F00;
    int10(q);
    return q.al();
}

void select_bank(int bank) {
    const int type = station_config().vga_type;
    if (type == kParadise) {
        pc::Regs r;
        r.ax = 0x007F;
        r.set_bh(9);
        r.set_bl(static_cast<uint8_t>(bank));
        int10(r);
    } else if (type == kVideo7) {
        pc::Regs r;
        r.ax = 0x0500 | static_cast<uint8_t>(bank);
        int10(r);
    } else if (is_tseng(type)) {
        outp(0x3CD, static_cast<uint8_t>(bank | 0x40));
    }
}

// select_bank moves only the write segment on the Tseng cards; a copy that reads the
// screen back needs the read segment in the same place.
int16_t select_read_write_window(int window) {
    const int type = station_config().vga_type;
    const auto n = static_cast<uint8_t>(window);
    const auto bank = static_cast<int16_t>(window * video_setup().bank_unit);
    if (type == 2 || type == 3) {
        // Both segment numbers share one byte, three bits each: window 2 gives 0x40 + 0x10 + 0x02
        // = 0x52. A window above 7 would spill into the neighbouring bits.
        outp(0x3CD, static_cast<uint8_t>(0x40 | n << 3 | n));  // ET3000, 64 KB segments
    } else if (is_tseng(type)) {
        // Here each segment has four bits, so window 2 gives 0x22.
        outp(0x3CD, static_cast<uint8_t>(n << 4 | n));  // ET4000
    } else {
        select_bank(bank);
    }
    return bank;
}

void load_palette_registers(const uint8_t* table) {
    for (uint16_t i = 0; i < 16; ++i) {
        pc::Regs r;
        r.ax = 0x1010;
        r.bx = i;
        // Steps of 4 keep the ramp within the 6-bit DAC range: entry 1 gets 4, entry 15 gets 60.
        r.set_dh(static_cast<uint8_t>(4 * i));
        r.set_ch(static_cast<uint8_t>(4 * i));
        r.set_cl(static_cast<uint8_t>(4 * i));
        int10(r);
    }
    pc::Regs r;
    r.ax = 0x1002;
    r.es_dx = table;
    int10(r);
}

void load_curve_palette(const uint8_t* curve, int offset) {
    uint8_t dac[768];
    const int shift = 8 - video_setup().dac_bits;
    for (int i = 0; i < 768; ++i) {
        // With 6 DAC bits the shift is 2: curve byte 200 becomes 50, and an offset of 20 makes 70,
        // clamped to 63. Without the clamp, a negative sum would wrap to a large byte.
        dac[i] = static_cast<uint8_t>(std::clamp((curve[i] >> shift) + offset, 0, 63));
    }
    pc::Regs r;
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 256;
    r.es_dx = dac;
    int10(r);
}
