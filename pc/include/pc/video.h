// The video card and its BIOS.
//
// One emulated card answers for every family the station knows: plain VGA (text mode 3,
// planar 0x10 and 0x12), Paradise (0x5E, 0x5F; banks in 4 KB units through
// INT 10h AX=007Fh BH=09h), Video Seven (0x67 via INT 10h AH=6Fh AL=05h; bank via
// AH=05h), Tseng ET3000/ET4000 (0x2E, 0x30, 0x38; segment register at port 0x3CD).
// Its whole state (mode, text cells, planes, linear memory, DAC, palette registers,
// card registers) lives in one memory-mapped file (STATION_SCREEN) that child programs
// inherit, so an exporter sees exactly the screen its parent left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Registers of a software interrupt call. The 8-bit halves are accessors.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    const uint8_t* es_dx = nullptr;  // ES:DX for the block calls that read a buffer
    uint8_t* es_dx_out = nullptr;    // ES:DX for the block calls that fill a buffer

    uint8_t ah() const { return ax >> 8; }
    uint8_t al() const { return ax & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t ch() const { return cx >> 8; }
    uint8_t cl() const { return cx & 0xFF; }
    uint8_t dh() const { return dx >> 8; }
    uint8_t dl() const { return dx & 0xFF; }
    void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
    void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void set_bh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
    void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void set_ch(uint8_t v) { cx = (cx & 0x00FF) | (v << 8); }
    void set_cl(uint8_t v) { cx = (cx & 0xFF00) | v; }
    void set_dh(uint8_t v) { dx = (dx & 0x00FF) | (v << 8); }
    void set_dl(uint8_t v) { dx = (dx & 0xFF00) | v; }
};

// The card personality for port 0x3CD, which the two Tseng chips decode differently
// (ET3000: read segment bits 3-5, write 0-2; ET4000: read 4-7, write 0-3). A real PC
// has one card; the station is told which by its configured video type, so the
// programs' derive_video_setup calls this with that type. Other families ignore it.
void vga_assume_card(int vga_type);

}  // namespace pc

// INT 10h. Services: AH=00 set mode; 01 cursor shape; 02 set cursor position;
// 03 read cursor; 05 Video Seven bank select (AL = bank); 06/07 scroll window up/down;
// 08 read char/attr; 09 write char/attr; 0A write char; 0E teletype; 0F read mode
// (AL mode, AH columns, BH page); AX=1002 set all palette registers (ES:DX 17 bytes);
// AX=1010 set one DAC register (BX, DH red, CH green, CL blue); AX=1012 set a block of
// DAC registers (BX first, CX count, ES:DX 3 bytes each); AX=1015 read one DAC register
// (BX; returns DH, CH, CL); AX=1017 read a block of DAC registers (ES:DX out);
// AH=6F AL=05 Video Seven extended mode set (BL mode);
// AX=007F: BH=02 Paradise memory query (returns CH = memory in 64 KB units),
//          BH=09 Paradise bank select (BL, in 4 KB units).
// With STATION_VGA=none the card stays in mode 3 whatever is asked.
// With STATION_VGA=svga256k the Paradise query answers 4 (256 KB).
void int10(pc::Regs& r);

// Convenience forms of the common INT 10h calls.
void bios_set_mode(uint8_t mode);
uint8_t bios_get_mode();
void bios_set_cursor(uint8_t row, uint8_t col);
void bios_get_cursor(uint8_t& row, uint8_t& col);
void bios_set_cursor_shape(uint8_t start, uint8_t end);  // start bit 5 set hides it
void bios_write_char_attr(uint8_t ch, uint8_t attr, uint16_t count);  // at cursor, no move
void bios_teletype(uint8_t ch);

// The 64 KB display window at segment A000. In planar modes a read loads the four
// latches and returns according to the graphics controller's read mode; a write goes
// through map mask, set/reset, rotate/function, bit mask and write mode as on the card.
// In the 256-colour modes the window shows the 64 KB bank selected for reading or
// writing respectively.
uint8_t window_read(uint16_t offset);
void window_write(uint16_t offset, uint8_t value);
void window_write_block(uint16_t offset, const uint8_t* src, size_t n);  // no wrap past 0xFFFF
void window_read_block(uint16_t offset, uint8_t* dst, size_t n);

// Text memory at B800:0000 in mode 3: cell = character | attribute << 8, row-major,
// 80 columns. Direct writes show at once. In graphics modes it holds the cells the BIOS
// drew (so AH=08 reads them back); writing it there changes nothing on the screen.
uint16_t* text_memory();
uint16_t text_rows();  // 25 in mode 3; 30 when the BIOS writes text over mode 0x12

// Read-only view of the state, for tests and the renderer.
namespace pc {
struct VgaView {
    uint8_t mode;
    uint16_t width, height;      // pixels (text mode: 640 x 400)
    const uint8_t* planes[4];    // 64 KB each
    const uint8_t* linear;       // Super VGA memory (1 MiB)
    const uint8_t* dac;          // 256 x 3 six-bit values
    const uint8_t* palette;      // 16 palette registers + overscan
    const uint16_t* text;        // 80 x 25 cells
    uint8_t cursor_row, cursor_col;
    bool cursor_visible;
    uint8_t cursor_start, cursor_end;  // shape as INT 10h AH=01 set it
};
VgaView vga_view();
}  // namespace pc
