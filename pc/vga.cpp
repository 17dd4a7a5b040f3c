// The video card: its registers, the A000 window and the modes. Its state lies in the
// screen-state file (screen_file.cpp).
//
// Ports (index/data pairs as on the card):
//   0x3C0       attribute controller, index and data through one flip-flop (0x3DA resets it)
//   0x3C4/0x3C5 sequencer; index 2 Map Mask
//   0x3C6       DAC pel mask
//   0x3C7/0x3C8 DAC read index / write index; 0x3C9 DAC data (red, green, blue in turn)
//   0x3CD       Tseng segment select (ET3000: read bits 3-5, write 0-2, bit 6 64 KB
//               segments; ET4000: read bits 4-7, write 0-3)
//   0x3CE/0x3CF graphics controller; 0 Set/Reset, 1 Enable Set/Reset, 2 Colour Compare,
//               3 Rotate/Function, 4 Read Map Select, 5 Mode, 7 Colour Don't Care, 8 Bit Mask
//   0x3DA       input status: toggles retrace bits so polling loops end
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "pc/boot.h"
#include "pc/ports.h"
#include "vga_state.h"

namespace pc {
namespace {

// The index/data turn of port 0x3C0. A write to 0x3C0 flips it, and a read of 0x3DA forces it back
// to index. A program that does not know the current state must read 0x3DA first, or its index
// byte may be stored as data.
bool attr_flipflop = false;  // false: next 0x3C0 write is an index
uint8_t attr_index = 0;
uint8_t attr_regs[0x20];
// The last value returned from 0x3DA. Each read flips bits 0 and 3 together, so successive reads
// give 0x09, 0x00, 0x09. A loop waiting for either level of either bit ends after at most two
// reads, with no real timing behind it.
uint8_t status_toggle = 0;
std::optional<PortHandle> card_ports, status_port;

// How the A000 window reaches memory in a mode: text does not use it, planar goes through the
// latches and the four planes, and linear addresses one byte per pixel through the segment bases.
enum class Kind { text, planar, linear };
struct ModeInfo {
    uint8_t mode;
    Kind kind;
    uint16_t width, height;
};
// The table decides which modes can be set at all: vga_set_mode and vga_mode_size refuse a number
// that is not here. Text mode 0x03 is given in pixels, 640 x 400, which makes 80 columns and 25
// rows of 8 x 16 cells.
constexpr ModeInfo kModes[] = {
    {0x03, Kind::text, 640, 400},    {0x10, Kind::planar, 640, 350}, {0x12, Kind::planar, 640, 480},
    {0x13, Kind::linear, 320, 200},  {0x5E, Kind::linear, 640, 400}, {0x5F, Kind::linear, 640, 480},
    {0x67, Kind::linear, 640, 480},  {0x2E, Kind::linear, 640, 480}, {0x30, Kind::linear, 800, 600},
    {0x38, Kind::linear, 1024, 768},
};

const ModeInfo* find_mode(uint8_t mode) {
    for (const ModeInfo& m : kModes) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}

// An unlisted mode counts as text, so the window functions then read 0xFF and drop writes instead
// of touching planes or linear memory.
Kind kind_of(uint8_t mode) {
    const ModeInfo* m = find_mode(mode);
    return m ? m->kind : Kind::text;
}

// The EGA's 64 colours (bits: 0 blue, 1 green, 2 red, 3 low blue, 4 low green, 5 low red),
// which the 16-colour modes reach through the default palette registers.
void load_ega_dac(uint8_t* dac) {
    for (int i = 0; i < 64; ++i) {
        auto level = [i](int hi, int lo) {
            // The high bit gives 42 and the low bit 21, so a component is 0, 21, 42 or 63 on the
            // DAC's 6-bit scale. Colour 20 has bits 2 and 4 set: red 42, green 21, blue 0, which
            // is brown.
            return static_cast<uint8_t>(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21);
        };
        dac[i * 3 + 0] = level(2, 5);
        dac[i * 3 + 1] = level(1, 4);
        dac[i * 3 + 2] = level(0, 3);
    }
    // The 64 colours repeat through the rest of the DAC, so entry 84 shows the same colour as
    // entry 20.
    for (int i = 64; i < 256; ++i) std::memcpy(dac + i * 3, dac + (i % 64) * 3, 3);
}

// The 256-colour default: the 16 text colours, a grey ramp, then hue rings. Programs load
// their own palette; this only keeps an unprepared screen from being black.
void load_vga256_dac(uint8_t* dac) {
    // EGA colour numbers of the 16 text colours. Number 6 maps to 20 (brown) and 8 to 15 map to
    // the bright set 56 to 63.
    static const uint8_t cga[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    uint8_t ega[256 * 3];
    load_ega_dac(ega);
    for (int i = 0; i < 16; ++i) std::memcpy(dac + i * 3, ega + cga[i] * 3, 3);
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) std::memset(dac + (16 + i) * 3, grey[i], 3);
    // Nine rings of 24 hues: three intensities x three saturations.
    static const uint8_t hi[3] = {63, 28, 16}, lo[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
    // Entries 0 to 31 are taken by the text colours and greys. A ring entry is 32 + intensity * 72
    // + saturation * 24 + step, so intensity 1, saturation 2, step 5 lands at 157.
    int entry = 32;
    for (int intensity = 0; intensity < 3; ++intensity) {
        for (int sat = 0; sat < 3; ++sat) {
            // h is the strongest component of the ring and l the weakest. Raising l towards h
            // pales the hue, so the first of the three saturations is the strongest.
            uint8_t h = hi[intensity], l = lo[intensity][sat];
            for (int step = 0; step < 24; ++step) {
                // Six phases of four steps go round the colour circle. In each phase one component
                // stays at h, one stays at l and the third moves between them. With h 63 and l 0,
                // up runs 0, 15, 31, 47 and down runs 63, 48, 32, 16; the end value is left to the
                // next phase, so no hue appears twice.
                int phase = step / 4, frac = step % 4;
                uint8_t up = static_cast<uint8_t>(l + (h - l) * frac / 4);
                uint8_t down = static_cast<uint8_t>(h - (h - l) * frac / 4);
                uint8_t r = 0, g = 0, b = 0;
                switch (phase) {
                    case 0:
                        r = h;
                        g = l;
                        b = up;
                        break;  // red -> magenta
                    case 1:
                        r = down;
                        g = l;
                        b = h;
                        break;  // magenta -> blue
                    case 2:
                        r = l;
                        g = up;
                        b = h;
                        break;  // blue -> cyan
                    case 3:
                        r = l;
                        g = h;
                        b = down;
                        break;  // cyan -> green
                    case 4:
                        r = up;
                        g = h;
                        b = l;
                        break;  // green -> yellow
                    default:
                        r = h;
                        g = down;
                        b = l;
                        break;  // yellow -> red
                }
                uint8_t* d = dac + entry++ * 3;
                d[0] = r;
                d[1] = g;
                d[2] = b;
            }
        }
    }
    // The rings end at 32 + 9 * 24 = 248; the last eight entries are black.
    std::memset(dac + 248 * 3, 0, 8 * 3);
}

// Puts the card in the state where a plain byte write passes unchanged to all four planes.
// vga_set_mode relies on it so that nothing a program left in the registers carries over into the
// next mode.
void reset_registers() {
    std::memset(g_screen->seq, 0, sizeof g_screen->seq);
    std::memset(g_screen->gc, 0, sizeof g_screen->gc);
    // With a zero map mask planar_write would skip every plane, and with a zero bit mask it would
    // only write the latches back. These two must be set after the clearing above.
    g_screen->seq[kSeqMapMask] = 0x0F;
    g_screen->gc[kGcColorDontCare] = 0x0F;
    g_screen->gc[kGcBitMask] = 0xFF;
    g_screen->seq_index = g_screen->gc_index = 0;
    std::memset(g_screen->latch, 0, sizeof g_screen->latch);
    g_screen->tseng_segment = 0;
    // Both bases must go to zero together with tseng_segment, since they are derived from it in
    // apply_tseng_segment.
    g_screen->read_base = g_screen->write_base = 0;
    g_screen->pel_mask = 0xFF;
    g_screen->dac_write_index = g_screen->dac_read_index = g_screen->dac_component = g_screen->dac_reading = 0;
}

// ---- planar access -------------------------------------------------------------------

uint8_t planar_read(uint16_t offset) {
    // The latches are filled from all four planes before the read mode is looked at. planar_write
    // mixes them into its result, so a program's read before a write has this effect even if it
    // throws the value away.
    for (int p = 0; p < 4; ++p) g_screen->latch[p] = g_screen->planes[p][offset];
    if (g_screen->gc[kGcMode] & 0x08) {
        // Read mode 1: bits where every cared-for plane matches the compare colour.
        uint8_t result = 0xFF;
        // With compare colour 5 and all planes cared for, a result bit is 1 where planes 0 and 2
        // hold 1 and planes 1 and 3 hold 0. A plane whose don't-care bit is 0 is left out; with
        // all four left out the result is 0xFF.
        for (int p = 0; p < 4; ++p) {
            if (!(g_screen->gc[kGcColorDontCare] & (1 << p))) continue;
            uint8_t want = (g_screen->gc[kGcColorCompare] >> p) & 1 ? 0xFF : 0x00;
            result &= static_cast<uint8_t>(~(g_screen->latch[p] ^ want));
        }
        return result;
    }
    return g_screen->latch[g_screen->gc[kGcReadMap] & 3];
}

// Combines a plane's new byte with its latch. Function 0 passes the value through. The bit mask is
// applied afterwards by planar_write.
uint8_t alu(uint8_t value, uint8_t latch, uint8_t function) {
    switch (function) {
        case 1:
            return value & latch;
        case 2:
            return value | latch;
        case 3:
            return value ^ latch;
        default:
            return value;
    }
}

// Writes one byte position in each plane the map mask enables. The latches come from the last
// planar_read, not from this offset, so bits outside the bit mask keep their old picture only if
// the program read the same offset first.
void planar_write(uint16_t offset, uint8_t value) {
    const uint8_t map_mask = g_screen->seq[kSeqMapMask];
    const uint8_t mode = g_screen->gc[kGcMode] & 3;
    const uint8_t function = (g_screen->gc[kGcRotateFunction] >> 3) & 3;
    const int rotate = g_screen->gc[kGcRotateFunction] & 7;
    uint8_t bit_mask = g_screen->gc[kGcBitMask];
    // Rotates right within eight bits: 0x81 rotated by 3 gives 0x30. Only write modes 0 and 3 use
    // the result.
    const uint8_t rotated =
        rotate ? static_cast<uint8_t>((value >> rotate) | (value << (8 - rotate))) : value;
    // In mode 3 the CPU byte is not a colour but a further mask: a rotated value of 0x30 lets only
    // bits 4 and 5 take the Set/Reset colour.
    if (mode == 3) bit_mask &= rotated;
    for (int p = 0; p < 4; ++p) {
        if (!(map_mask & (1 << p))) continue;
        const uint8_t latch = g_screen->latch[p];
        uint8_t out;
        switch (mode) {
            case 1:
                // Mode 1 ignores the CPU byte, the function and the bit mask. One read and one
                // write thus move four plane bytes, which is how programs copy within video
                // memory.
                out = latch;
                break;
            case 2: {
                // In mode 2 the low four bits of the unrotated CPU byte are the colour: value 5
                // fills planes 0 and 2 with ones and planes 1 and 3 with zeros, within the bit
                // mask.
                uint8_t fill = (value >> p) & 1 ? 0xFF : 0x00;
                uint8_t v = alu(fill, latch, function);
                out = static_cast<uint8_t>((v & bit_mask) | (latch & ~bit_mask));
                break;
            }
            case 3: {
                uint8_t fill = (g_screen->gc[kGcSetReset] >> p) & 1 ? 0xFF : 0x00;
                uint8_t v = alu(fill, latch, function);
                out = static_cast<uint8_t>((v & bit_mask) | (latch & ~bit_mask));
                break;
            }
            default: {
                uint8_t v = rotated;
                // Mode 0 chooses per plane: where Enable Set/Reset has a bit, the plane takes 0x00
                // or 0xFF from Set/Reset, and the other planes take the rotated CPU byte.
                if (g_screen->gc[kGcEnableSetReset] & (1 << p)) {
                    v = (g_screen->gc[kGcSetReset] >> p) & 1 ? 0xFF : 0x00;
                }
                v = alu(v, latch, function);
                out = static_cast<uint8_t>((v & bit_mask) | (latch & ~bit_mask));
                break;
            }
        }
        g_screen->planes[p][offset] = out;
    }
}

// ---- ports ---------------------------------------------------------------------------

uint8_t read_dac_component() {
    uint8_t v = g_screen->dac[g_screen->dac_read_index * 3 + g_screen->dac_component];
    // After blue the index moves on by itself, so a program sets 0x3C7 once and reads many entries
    // in a row. The component counter is shared with write_dac_component.
    if (++g_screen->dac_component == 3) {
        g_screen->dac_component = 0;
        ++g_screen->dac_read_index;
    }
    return v;
}

void write_dac_component(uint8_t value) {
    // The DAC holds 6 bits per component, so the top two bits of the written byte are dropped:
    // 0xFF is stored as 63.
    g_screen->dac[g_screen->dac_write_index * 3 + g_screen->dac_component] = value & 0x3F;
    if (++g_screen->dac_component == 3) {
        g_screen->dac_component = 0;
        ++g_screen->dac_write_index;
    }
}

// Turns the segment register into byte offsets that the linear window adds to each access. Read
// and write have separate bases, so a program can copy between two segments through the one
// window.
void apply_tseng_segment(uint8_t value) {
    g_screen->tseng_segment = value;
    if (static_cast<TsengChip>(g_screen->tseng_chip) == TsengChip::et3000) {
        // Without bit 6 the chip uses 128 KB segments.
        uint32_t size = (value & 0x40) ? 0x10000 : 0x20000;
        // Value 0x4A has bit 6 set, write segment 2 and read segment 1, giving write_base 0x20000
        // and read_base 0x10000. Value 0x0A names the same segments without bit 6 and gives
        // 0x40000 and 0x20000.
        g_screen->write_base = (value & 7) * size;
        g_screen->read_base = ((value >> 3) & 7) * size;
    } else {
        // On the ET4000 segments are 64 KB: value 0x21 writes at 0x10000 and reads at 0x20000.
        g_screen->write_base = (value & 0x0F) * 0x10000u;
        g_screen->read_base = ((value >> 4) & 0x0F) * 0x10000u;
    }
}

// With no screen attached, and on ports not handled here, a read gives 0xFF. Reads of 0x3C9 and
// 0x3DA change state, so they must not be repeated or made just to look.
uint8_t port_read(uint16_t port) {
    if (!g_screen) return 0xFF;
    switch (port) {
        case 0x3C0:
            return attr_index;
        case 0x3C1:
            return attr_regs[attr_index & 0x1F];
        case 0x3C4:
            return g_screen->seq_index;
        case 0x3C5:
            // The index register keeps the full byte written to it; only the access is masked, so
            // a large index wraps onto the eight sequencer slots.
            return g_screen->seq[g_screen->seq_index & 7];
        case 0x3C6:
            return g_screen->pel_mask;
        case 0x3C7:
            return g_screen->dac_reading ? 0x03 : 0x00;
        case 0x3C8:
            return g_screen->dac_write_index;
        case 0x3C9:
            return read_dac_component();
        case 0x3CD:
            return g_screen->tseng_segment;
        case 0x3CE:
            return g_screen->gc_index;
        case 0x3CF:
            return g_screen->gc[g_screen->gc_index & 0x0F];
        case 0x3DA:
            attr_flipflop = false;
            status_toggle ^= 0x09;
            return status_toggle;
        default:
            return 0xFF;
    }
}

void port_write(uint16_t port, uint8_t value) {
    if (!g_screen) return;
    switch (port) {
        case 0x3C0:
            if (!attr_flipflop) {
                attr_index = value;
            } else {
                uint8_t i = attr_index & 0x1F;
                attr_regs[i] = value;
                // Registers 0 to 15 are the palette, copied with 6 bits to where vga_view shows
                // it. Register 0x11, the border colour, goes to slot 16.
                if (i < 16) g_screen->palette[i] = value & 0x3F;
                if (i == 0x11) g_screen->palette[16] = value;
            }
            attr_flipflop = !attr_flipflop;
            break;
        case 0x3C4:
            g_screen->seq_index = value;
            break;
        case 0x3C5:
            g_screen->seq[g_screen->seq_index & 7] = value;
            break;
        case 0x3C6:
            g_screen->pel_mask = value;
            break;
        case 0x3C7:
            g_screen->dac_read_index = value;
            // Setting either DAC index starts again at red, so a triple left half done by earlier
            // code cannot shift the colours that follow.
            g_screen->dac_component = 0;
            g_screen->dac_reading = 1;
            break;
        case 0x3C8:
            g_screen->dac_write_index = value;
            g_screen->dac_component = 0;
            g_screen->dac_reading = 0;
            break;
        case 0x3C9:
            write_dac_component(value);
            break;
        case 0x3CD:
            apply_tseng_segment(value);
            break;
        case 0x3CE:
            g_screen->gc_index = value;
            break;
        case 0x3CF:
            g_screen->gc[g_screen->gc_index & 0x0F] = value;
            break;
        default:
            break;
    }
}

uint8_t port_read_fn(void*, uint16_t port) {
    return port_read(port);
}
void port_write_fn(void*, uint16_t port, uint8_t value) {
    port_write(port, value);
}

}  // namespace

void vga_register_ports() {
    // The range covers every port from 0x3C0 to 0x3CF; those that port_read and port_write do not
    // list read as 0xFF and ignore writes. 0x3DA lies apart and needs its own handle.
    card_ports.emplace(0x3C0, 0x3CF, nullptr, port_read_fn, port_write_fn);
    status_port.emplace(0x3DA, 0x3DA, nullptr, port_read_fn, port_write_fn);
}

void vga_unregister_ports() {
    card_ports.reset();
    status_port.reset();
}

// Goes up with mode sets and window writes, so a changed value means the picture may differ. It is
// no count of writes: a block write bumps it once, and once more per byte on the slow path.
// Compare for inequality, since it wraps.
uint32_t vga_generation = 0;

ScreenState* g_screen = nullptr;
VgaConfig g_vga_config = VgaConfig::svga;

bool vga_mode_size(uint8_t mode, uint16_t& width, uint16_t& height) {
    const ModeInfo* m = find_mode(mode);
    if (!m) return false;
    width = m->width;
    height = m->height;
    return true;
}

VgaConfig vga_config() {
    return g_vga_config;
}

// Fails before changing anything if the mode is unknown or no screen is attached. Otherwise
// registers, palette and DAC return to their defaults even when clear is false; clear decides only
// about the picture memory.
bool vga_set_mode(uint8_t mode, bool clear) {
    const ModeInfo* m = find_mode(mode);
    if (!m || !g_screen) return false;
    ++vga_generation;
    g_screen->mode = mode;
    g_screen->width = m->width;
    g_screen->height = m->height;
    g_screen->text_cols = m->width / 8;
    g_screen->text_rows = m->height / 16;
    g_screen->cursor_row = g_screen->cursor_col = 0;
    g_screen->cursor_start = 6;
    g_screen->cursor_end = 7;
    g_screen->config = static_cast<uint8_t>(g_vga_config);
    reset_registers();
    static const uint8_t ega_palette[17] = {0,  1,  2,  3,  4,  5,  20, 7, 56,
                                            57, 58, 59, 60, 61, 62, 63, 0};
    std::memcpy(g_screen->palette, ega_palette, sizeof ega_palette);
    if (m->kind == Kind::linear) {
        load_vga256_dac(g_screen->dac);
    } else {
        load_ega_dac(g_screen->dac);
    }
    if (clear) {
        // 0x0720 is a space with attribute 7, grey on black. Text cells are cleared in every mode,
        // pixel memory only for the kind being set, and linear memory only over the visible width
        // x height.
        for (size_t i = 0; i < kTextCells; ++i) g_screen->text[i] = 0x0720;
        if (m->kind == Kind::planar) std::memset(g_screen->planes, 0, sizeof g_screen->planes);
        if (m->kind == Kind::linear) std::memset(g_screen->linear, 0, size_t{m->width} * m->height);
    }
    return true;
}

// Selects how apply_tseng_segment reads port 0x3CD. Types outside 2 to 6 leave the chip as it was,
// and bases already computed stay until the next segment write or mode set.
void vga_assume_card(int vga_type) {
    if (!g_screen) return;
    g_screen->vga_type = static_cast<uint8_t>(vga_type);
    if (vga_type == 2 || vga_type == 3) {
        g_screen->tseng_chip = static_cast<uint8_t>(TsengChip::et3000);
    } else if (vga_type >= 4 && vga_type <= 6) {
        g_screen->tseng_chip = static_cast<uint8_t>(TsengChip::et4000);
    }
}

// The pointers lead into the live screen state, not to a copy, so they show later writes and are
// good only while g_screen stays in place. Without a screen the view is all zeros and null
// pointers.
VgaView vga_view() {
    VgaView v{};
    if (!g_screen) return v;
    v.mode = g_screen->mode;
    v.width = g_screen->width;
    v.height = g_screen->height;
    for (int p = 0; p < 4; ++p) v.planes[p] = g_screen->planes[p];
    v.linear = g_screen->linear;
    v.dac = g_screen->dac;
    v.palette = g_screen->palette;
    v.text = g_screen->text;
    v.cursor_row = g_screen->cursor_row;
    v.cursor_col = g_screen->cursor_col;
    // Bit 5 of the start line switches the cursor off, and a start below the end line hides it
    // too, as with start 7 and end 6.
    v.cursor_visible = !(g_screen->cursor_start & 0x20) && g_screen->cursor_start <= g_screen->cursor_end;
    v.cursor_start = g_screen->cursor_start;
    v.cursor_end = g_screen->cursor_end;
    return v;
}

}  // namespace pc

using pc::g_screen;

uint8_t window_read(uint16_t offset) {
    if (!g_screen) return 0xFF;
    switch (pc::kind_of(g_screen->mode)) {
        case pc::Kind::planar:
            return pc::planar_read(offset);
        case pc::Kind::linear:
            // The mask wraps addresses past the end of linear memory back to its start, which
            // needs kLinearSize to be a power of two.
            return g_screen->linear[(g_screen->read_base + offset) & (pc::kLinearSize - 1)];
        default:
            return 0xFF;  // text mode maps B800, not A000
    }
}

void window_write(uint16_t offset, uint8_t value) {
    if (!g_screen) return;
    ++pc::vga_generation;
    switch (pc::kind_of(g_screen->mode)) {
        case pc::Kind::planar:
            pc::planar_write(offset, value);
            break;
        case pc::Kind::linear:
            g_screen->linear[(g_screen->write_base + offset) & (pc::kLinearSize - 1)] = value;
            break;
        default:
            break;
    }
}

void window_write_block(uint16_t offset, const uint8_t* src, size_t n) {
    if (!g_screen) return;
    ++pc::vga_generation;
    // The block stops at the end of the 64 KB window rather than wrapping: offset 0xFFF0 with n
    // 0x40 handles 16 bytes.
    n = std::min<size_t>(n, 0x10000 - offset);
    // A straight copy is right only where the bytes lie in one run of linear memory. Planar writes
    // need the masks and latches for each byte, and a run past kLinearSize must wrap, so both go
    // through window_write.
    if (pc::kind_of(g_screen->mode) == pc::Kind::linear && size_t{g_screen->write_base} + offset + n <= pc::kLinearSize) {
        std::memcpy(g_screen->linear + g_screen->write_base + offset, src, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) window_write(static_cast<uint16_t>(offset + i), src[i]);
}

void window_read_block(uint16_t offset, uint8_t* dst, size_t n) {
    if (!g_screen) return;
    n = std::min<size_t>(n, 0x10000 - offset);
    if (pc::kind_of(g_screen->mode) == pc::Kind::linear && size_t{g_screen->read_base} + offset + n <= pc::kLinearSize) {
        std::memcpy(dst, g_screen->linear + g_screen->read_base + offset, n);
        return;
    }
    // In planar modes this path also loads the latches, which end up holding the last byte
    // position read. Without a screen, dst is left untouched.
    for (size_t i = 0; i < n; ++i) dst[i] = window_read(static_cast<uint16_t>(offset + i));
}

uint16_t* text_memory() {
    return g_screen ? g_screen->text : nullptr;
}

// Without a screen the answer is 25, the row count of text mode 0x03. Otherwise it is the mode's
// height divided by 16, so 480 lines give 30.
uint16_t text_rows() {
    return g_screen ? g_screen->text_rows : 25;
}
