// What a window covers on a graphics screen: its pixels, read and written back through
// the card's A000 window, and the text colours over the 256-colour picture.
//
// Cell (row, col) is 8 pixels wide and 16 high. In the planar modes a pixel row of a
// cell is one byte in each of the four planes (80 bytes per pixel row); in the
// 256-colour modes it is 8 bytes of the linear screen, whose rows are as wide as the
// mode (columns x 8 pixels) and run on from one 64 KB bank into the next.
#include <algorithm>
#include <cstring>

#include "kit/internal.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace kit {

namespace {

// Graphics controller and sequencer ports, and the registers the copies use.
constexpr uint16_t kSeqIndex = 0x3C4;  // data at kSeqIndex + 1
constexpr uint16_t kGcIndex = 0x3CE;   // data at kGcIndex + 1
constexpr uint8_t kSeqMapMask = 2;
constexpr uint8_t kGcEnableSetReset = 1, kGcRotateFunction = 3, kGcReadMap = 4, kGcMode = 5,
                  kGcBitMask = 8;
constexpr int kCellHeight = 16;

BankSwitch bank_switch;

enum class Screen { Text, Planar, Linear };

Screen screen_kind(uint8_t mode) {
    if (mode <= 3 || mode == 7) return Screen::Text;
    if (mode >= 0x0D && mode <= 0x12) return Screen::Planar;
    return Screen::Linear;
}

// Columns of the mode, as the BIOS reports them.
int mode_columns() {
    pc::Regs r;
    r.ax = 0x0F00;
    int10(r);
    return r.ah();
}

uint8_t read_register(uint16_t index_port, uint8_t index) {
    outp(index_port, index);
    return inp(index_port + 1);
}

void write_register(uint16_t index_port, uint8_t index, uint8_t value) {
    outp(index_port, index);
    outp(index_port + 1, value);
}

// The program's graphics controller and sequencer state, put back when the copy ends.
class SavedRegisters {
  public:
    SavedRegisters()
        : seq_index_(inp(kSeqIndex)),
          gc_index_(inp(kGcIndex)),
          map_mask_(read_register(kSeqIndex, kSeqMapMask)),
          enable_set_reset_(read_register(kGcIndex, kGcEnableSetReset)),
          rotate_function_(read_register(kGcIndex, kGcRotateFunction)),
          read_map_(read_register(kGcIndex, kGcReadMap)),
          mode_(read_register(kGcIndex, kGcMode)),
          bit_mask_(read_register(kGcIndex, kGcBitMask)) {}
    ~SavedRegisters() {
        write_register(kSeqIndex, kSeqMapMask, map_mask_);
        write_register(kGcIndex, kGcEnableSetReset, enable_set_reset_);
        write_register(kGcIndex, kGcRotateFunction, rotate_function_);
        write_register(kGcIndex, kGcReadMap, read_map_);
        write_register(kGcIndex, kGcMode, mode_);
        write_register(kGcIndex, kGcBitMask, bit_mask_);
        outp(kSeqIndex, seq_index_);
        outp(kGcIndex, gc_index_);
    }
    uint8_t mode() const { return mode_; }

  private:
    uint8_t seq_index_, gc_index_, map_mask_, enable_set_reset_, rotate_function_, read_map_, mode_,
        bit_mask_;
};

struct Geometry {
    Screen kind;
    int columns;     // of the mode: bytes per planar row, pixels / 8 per linear row
    int first_line;  // pixel rows first_line .. first_line + lines - 1
    int lines;
    int first_byte;  // of a row: planar byte column, linear pixel x
    int bytes;       // per row and plane (planar) or per row (linear)
};

Geometry geometry_of(const detail::Area& a, Screen kind, int columns) {
    Geometry g{kind, columns, a.top * kCellHeight, (a.bottom - a.top + 1) * kCellHeight, 0, 0};
    const int cells = a.right - a.left + 1;
    g.first_byte = kind == Screen::Planar ? a.left : a.left * 8;
    g.bytes = kind == Screen::Planar ? cells : cells * 8;
    return g;
}

// Runs `copy(window offset, buffer offset, count)` over every row of a linear area,
// selecting each 64 KB window before the first piece that lies in it.
template <class Copy>
void for_each_linear_piece(const Geometry& g, Copy copy) {
    int selected = -1;
    size_t at = 0;
    for (int line = 0; line < g.lines; ++line) {
        uint32_t address = static_cast<uint32_t>(g.first_line + line) * (g.columns * 8u) +
                           static_cast<uint32_t>(g.first_byte);
        int left = g.bytes;
        while (left > 0) {
            const int window = static_cast<int>(address >> 16);
            const uint32_t offset = address & 0xFFFF;
            const int n = std::min<int>(left, static_cast<int>(0x10000 - offset));
            if (window != selected) {
                bank_switch(window);
                selected = window;
            }
            copy(static_cast<uint16_t>(offset), at, n);
            at += n;
            address += n;
            left -= n;
        }
    }
}

// Text colours of the 256-colour screen: the sixteen colours of the text screen.
constexpr uint8_t kTextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

int colour_claims = 0;
int colours_mode = -1;
uint8_t picture_colours[16 * 3];

}  // namespace

void set_bank_switch(BankSwitch select) {
    bank_switch = std::move(select);
}

namespace detail {

void take_pixels(Area& a) {
    a.pixels.clear();
    a.pixel_mode = -1;
    if (output() != Output::Bios || a.bottom < a.top || a.right < a.left) return;
    const uint8_t mode = bios_get_mode();
    const Screen kind = screen_kind(mode);
    if (kind == Screen::Text || (kind == Screen::Linear && !bank_switch)) return;
    const Geometry g = geometry_of(a, kind, mode_columns());
    if (kind == Screen::Planar) {
        a.pixels.resize(static_cast<size_t>(g.lines) * g.bytes * 4);
        SavedRegisters saved;
        write_register(kGcIndex, kGcMode, saved.mode() & ~0x08);  // read mode 0
        size_t at = 0;
        for (uint8_t plane = 0; plane < 4; ++plane) {
            write_register(kGcIndex, kGcReadMap, plane);
            for (int line = 0; line < g.lines; ++line, at += g.bytes)
                window_read_block(
                    static_cast<uint16_t>((g.first_line + line) * g.columns + g.first_byte),
                    a.pixels.data() + at, g.bytes);
        }
    } else {
        a.pixels.resize(static_cast<size_t>(g.lines) * g.bytes);
        for_each_linear_piece(g, [&](uint16_t offset, size_t at, int n) {
            window_read_block(offset, a.pixels.data() + at, n);
        });
    }
    a.pixel_mode = mode;
}

bool put_pixels(const Area& a) {
    if (a.pixels.empty() || output() != Output::Bios) return false;
    const uint8_t mode = bios_get_mode();
    if (mode != a.pixel_mode) return false;
    const Screen kind = screen_kind(mode);
    if (kind == Screen::Linear && !bank_switch) return false;
    const Geometry g = geometry_of(a, kind, mode_columns());
    if (kind == Screen::Planar) {
        SavedRegisters saved;
        // Write mode 0, the bytes as they are: no set/reset, rotation or function, all bits.
        write_register(kGcIndex, kGcMode, saved.mode() & ~0x03);
        write_register(kGcIndex, kGcEnableSetReset, 0);
        write_register(kGcIndex, kGcRotateFunction, 0);
        write_register(kGcIndex, kGcBitMask, 0xFF);
        size_t at = 0;
        for (uint8_t plane = 0; plane < 4; ++plane) {
            write_register(kSeqIndex, kSeqMapMask, static_cast<uint8_t>(1 << plane));
            for (int line = 0; line < g.lines; ++line, at += g.bytes)
                window_write_block(
                    static_cast<uint16_t>((g.first_line + line) * g.columns + g.first_byte),
                    a.pixels.data() + at, g.bytes);
        }
    } else {
        for_each_linear_piece(g, [&](uint16_t offset, size_t at, int n) {
            window_write_block(offset, a.pixels.data() + at, n);
        });
    }
    return true;
}

bool claim_text_colours() {
    if (output() != Output::Bios) return false;
    const uint8_t mode = bios_get_mode();
    if (screen_kind(mode) != Screen::Linear) return false;
    if (colour_claims++ == 0) {
        pc::Regs r;
        r.ax = 0x1017;
        r.bx = 0;
        r.cx = 16;
        r.es_dx_out = picture_colours;
        int10(r);
        colours_mode = mode;
        r = pc::Regs{};
        r.ax = 0x1012;
        r.bx = 0;
        r.cx = 16;
        r.es_dx = &kTextColours[0][0];
        int10(r);
    }
    return true;
}

void release_text_colours() {
    if (colour_claims == 0 || --colour_claims > 0) return;
    // A mode set meanwhile loaded its own palette; the picture's colours are gone with it.
    if (bios_get_mode() == colours_mode) {
        pc::Regs r;
        r.ax = 0x1012;
        r.bx = 0;
        r.cx = 16;
        r.es_dx = picture_colours;
        int10(r);
    }
    colours_mode = -1;
}

void forget_text_colours() {
    colour_claims = 0;
    colours_mode = -1;
}

}  // namespace detail

}  // namespace kit
