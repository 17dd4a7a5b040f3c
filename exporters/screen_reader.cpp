/*
 * Fetches rows of the picture from banked display memory, reads palette entries through the video
 * BIOS, and parses the numeric arguments. A row number becomes a linear address, which splits into
 * a bank and an offset in the 64 KB window; current_bank_ mirrors the bank last selected, so
 * allocate_row_buffer must succeed before the first pixel is asked for, but no bank need be set
 * beforehand.
 */
#include "screen_reader.h"

#include <cctype>
#include <climits>
#include <new>

#include "pc/pc.h"

namespace exporters {

VideoSetup derive_video_setup(int vga_type) {
    pc::vga_assume_card(vga_type);
    return video_setup_for_type(vga_type);
}

void select_read_bank(int vga_type, int16_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    pc::Regs r;
    switch (vga_type) {
        case 0:  // Paradise bank select, BL in 4 KB units
            r.ax = 0x007F;
            r.bx = static_cast<uint16_t>(0x0900 | v);
            int10(r);
            break;
        case 1:  // Video Seven bank select
            r.ax = static_cast<uint16_t>(0x0500 | v);
            int10(r);
            break;
        case 2:
        case 3:  // ET3000: read segment bits 3-5, write segment 0, 64 KB segments
            // Bank 2 gives 0x50: 2 in bits 3-5, plus the 64 KB segment setting 0x40.
            outp(0x3CD, static_cast<uint8_t>((value << 3) | 0x40));
            break;
        case 4:
        case 5:
        case 6:  // ET4000: read segment bits 4-7, write segment 0
            outp(0x3CD, static_cast<uint8_t>(value << 4));
            break;
        default:
            break;
    }
}

bool ScreenReader::allocate_row_buffer() {
    row_buffer_.reset(new (std::nothrow) uint8_t[static_cast<uint16_t>(setup_.screen_width)]);
    // The cached row pointer would otherwise still point into the buffer just freed.
    forget_row();
    return row_buffer_ != nullptr;
}

void ScreenReader::read_screen_row(int16_t row, uint8_t* dst) {
    // At width 640, row 102 starts at 65280: 256 bytes come from bank 0, the other 384 from offset
    // 0 of the next bank.
    const uint32_t linear = static_cast<uint32_t>(row) * static_cast<uint16_t>(setup_.screen_width);
    int16_t bank = static_cast<int16_t>((linear >> 16) * setup_.bank_unit);
    uint32_t offset = linear & 0xFFFF;
    if (bank != current_bank_) {
        select_read_bank(vga_type_, bank);
        current_bank_ = bank;
    }
    uint32_t left = static_cast<uint16_t>(setup_.screen_width);
    while (left > 0) {
        const uint32_t n = std::min<uint32_t>(left, 0x10000 - offset);
        window_read_block(static_cast<uint16_t>(offset), dst, n);
        dst += n;
        left -= n;
        offset += n;
        if (offset == 0x10000) {
            offset = 0;
            bank = static_cast<int16_t>(bank + setup_.bank_unit);
            select_read_bank(vga_type_, bank);
            current_bank_ = bank;
        }
    }
}

const uint8_t* ScreenReader::fetch_row(int16_t y) {
    read_screen_row(y, row_buffer_.get());
    return row_buffer_.get();
}

void ScreenReader::read_dac_entry(int index, uint8_t* rgb) {
    pc::Regs r;
    r.ax = 0x1015;
    r.bx = static_cast<uint16_t>(index);
    int10(r);
    rgb[0] = r.dh();
    rgb[1] = r.ch();
    rgb[2] = r.cl();
}

int read_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    while (isdigit(static_cast<unsigned char>(*text))) {
        value = value * 10 + (*text++ - '0');
        // Holding the value here keeps the next multiplication within long long however many
        // digits follow; negated, it is exactly INT_MIN.
        if (value > INT_MAX) value = INT_MAX + 1LL;  // stays past any valid value
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace exporters
