// One renderer for the window and the screenshots: the card's memory through the palette
// registers and the DAC to 8-bit RGB.
//
// A 6-bit DAC value v becomes (v << 2) | (v >> 4): 0 stays 0 and 63 becomes 255, and the
// steps stay as even as 8 bits allow.
#include <array>
#include <cstring>

#include "../vga_state.h"
#include "pc/monitor.h"

namespace pc {
namespace {

using Lut = std::array<uint32_t, 256>;  // RGB in the low three bytes, in memory order

uint32_t pack(const uint8_t* c) {
    auto e = [](uint8_t v) { return static_cast<uint32_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); };
    uint32_t r = e(c[0]), g = e(c[1]), b = e(c[2]);
    uint32_t out;
    uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                        0};
    std::memcpy(&out, bytes, 4);
    return out;
}

void dac_lut(const VgaView& v, Lut& lut) {
    for (int i = 0; i < 256; ++i) lut[i] = pack(v.dac + i * 3);
}

// The 16 colours of the planar and text modes go through the palette registers first.
void attribute_lut(const VgaView& v, const Lut& dac, Lut& lut16) {
    for (int i = 0; i < 16; ++i) lut16[i] = dac[v.palette[i] & 0x3F];
}

// Writes n pixels; all but the frame's last use one 4-byte store each.
inline uint8_t* put(uint8_t* dst, uint32_t rgb) {
    std::memcpy(dst, &rgb, 4);
    return dst + 3;
}

void render_linear(const VgaView& v, const Lut& lut, uint8_t* out) {
    const size_t n = size_t{v.width} * v.height;
    const uint8_t* src = v.linear;
    for (size_t i = 0; i + 1 < n; ++i) out = put(out, lut[src[i]]);
    std::memcpy(out, &lut[src[n - 1]], 3);
}

// Spreads the 8 bits of a plane byte to 8 bytes, leftmost pixel (bit 7) first in memory.
struct Spread {
    uint64_t bits[256];
    Spread() {
        for (int b = 0; b < 256; ++b) {
            uint8_t bytes[8];
            for (int x = 0; x < 8; ++x) bytes[x] = (b >> (7 - x)) & 1;
            std::memcpy(&bits[b], bytes, 8);
        }
    }
};
const Spread kSpread;

void render_planar(const VgaView& v, const Lut& lut16, uint8_t* out) {
    const size_t bytes = static_cast<size_t>(v.width / 8) * v.height;
    for (size_t i = 0; i < bytes; ++i) {
        uint64_t c = kSpread.bits[v.planes[0][i]] | kSpread.bits[v.planes[1][i]] << 1 |
                     kSpread.bits[v.planes[2][i]] << 2 | kSpread.bits[v.planes[3][i]] << 3;
        uint8_t px[8];
        std::memcpy(px, &c, 8);
        if (i + 1 < bytes) {
            for (int x = 0; x < 8; ++x) out = put(out, lut16[px[x]]);
        } else {
            for (int x = 0; x < 7; ++x) out = put(out, lut16[px[x]]);
            std::memcpy(out, &lut16[px[7]], 3);
        }
    }
}

// Cursor scan lines in a 16-line cell. Shapes given in the old 8-line terms (both
// ends below 8) are stretched, as the VGA BIOS does for its taller cells.
void cursor_lines(uint8_t start, uint8_t end, int& first, int& last) {
    start &= 0x1F;
    end &= 0x1F;
    if (start < 8 && end < 8) {
        first = start * 2 + (start ? 1 : 0);
        last = end * 2;
    } else {
        first = start;
        last = end;
    }
    if (last > 15) last = 15;
}

void render_text(const VgaView& v, const Lut& lut16, bool blink_on, uint8_t* out, int cursor_start,
                 int cursor_end) {
    const int width = 640;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            uint16_t cell = v.text[row * 80 + col];
            uint8_t ch = cell & 0xFF, attr = cell >> 8;
            uint32_t fg = lut16[attr & 0x0F], bg = lut16[(attr >> 4) & 0x07];
            if ((attr & 0x80) && !blink_on) fg = bg;
            const uint8_t* glyph = font_glyph(ch);
            bool cursor =
                v.cursor_visible && blink_on && row == v.cursor_row && col == v.cursor_col;
            for (int line = 0; line < 16; ++line) {
                uint8_t bits = glyph[line];
                if (cursor && line >= cursor_start && line <= cursor_end) bits = 0xFF;
                uint8_t* p = out + (static_cast<size_t>(row * 16 + line) * width + col * 8) * 3;
                for (int x = 0; x < 8; ++x) {
                    uint32_t c = (bits & (0x80 >> x)) ? fg : bg;
                    std::memcpy(p + x * 3, &c, 3);
                }
            }
        }
    }
}

}  // namespace

void render_rgb(const VgaView& view, std::vector<uint8_t>& rgb, int& width, int& height,
                bool blink_on) {
    width = view.width;
    height = view.height;
    if (view.mode == 0x03) {
        width = 640;  // the text renderer's own size, whatever the state says
        height = 400;
    }
    if (!view.dac || width == 0 || height == 0) {
        width = 640;
        height = 400;
        rgb.assign(size_t{640} * 400 * 3, 0);
        return;
    }
    rgb.resize(size_t(width) * height * 3);
    Lut dac, lut16;
    dac_lut(view, dac);
    attribute_lut(view, dac, lut16);
    switch (view.mode) {
        case 0x03: {
            int first = 0, last = -1;
            cursor_lines(view.cursor_start, view.cursor_end, first, last);
            render_text(view, lut16, blink_on, rgb.data(), first, last);
            break;
        }
        case 0x10:
        case 0x12:
            render_planar(view, lut16, rgb.data());
            break;
        default:
            render_linear(view, dac, rgb.data());
            break;
    }
}

}  // namespace pc
