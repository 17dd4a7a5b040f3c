// INT 10h: the video BIOS services over the emulated card.
//
// Text in graphics modes is drawn with the 8 x 16 font into display memory, foreground
// from attribute bits 0-3 and background from bits 4-6 (the attribute means the same as in
// text mode, so windows look alike on both screens). Every cell written is also kept in
// the text buffer, so reading a character back (AH=08) works in every mode.
#include <algorithm>
#include <cstring>

#include "machine_internal.h"
#include "pc/monitor.h"
#include "vga_state.h"

namespace {

using pc::ScreenState;

// Mode 3 is the one text mode here; every other mode number also gets its characters painted as
// pixels.
bool is_text_mode(const ScreenState* s) {
    return s->mode == 0x03;
}
// Planar modes hold one bit per pixel in each of four planes, so a cell is one byte wide per plane
// on each line.
bool is_planar(const ScreenState* s) {
    return s->mode == 0x10 || s->mode == 0x12;
}
// Whatever is neither text nor planar is taken as one byte per pixel, so a cell is eight bytes
// wide.
bool is_linear(const ScreenState* s) {
    return !is_text_mode(s) && !is_planar(s);
}

// Paints one 8 x 16 cell of a graphics screen.
void draw_glyph(ScreenState* s, int row, int col, uint8_t ch, uint8_t fg, uint8_t bg) {
    const uint8_t* glyph = pc::font_glyph(ch);
    if (is_planar(s)) {
        const int stride = s->width / 8;
        for (int line = 0; line < 16; ++line) {
            size_t at = static_cast<size_t>(row * 16 + line) * stride + col;
            // Later lines lie further on still, so the first one past the plane ends the glyph.
            if (at >= pc::kPlaneSize) return;
            uint8_t bits = glyph[line];
            for (int p = 0; p < 4; ++p) {
                // Plane p carries bit p of the colour. The glyph's set bits take the foreground
                // and the inverted ones the background, so the OR settles all eight pixels and
                // nothing old shows through.
                uint8_t fore = (fg >> p) & 1 ? bits : 0;
                uint8_t back = (bg >> p) & 1 ? static_cast<uint8_t>(~bits) : 0;
                s->planes[p][at] = fore | back;
            }
        }
    } else if (is_linear(s)) {
        for (int line = 0; line < 16; ++line) {
            size_t at = (static_cast<size_t>(row * 16 + line) * s->width) + col * 8;
            // Eight bytes are written from here, so the whole run must fit, not just its first
            // byte.
            if (at + 8 > pc::kLinearSize) return;
            uint8_t bits = glyph[line];
            for (int x = 0; x < 8; ++x) s->linear[at + x] = (bits & (0x80 >> x)) ? fg : bg;
        }
    }
}

// Cells outside the text grid are dropped without a word, which keeps both the buffer index and
// the drawing within the screen.
void put_cell(ScreenState* s, int row, int col, uint8_t ch, uint8_t attr) {
    if (row >= s->text_rows || col >= s->text_cols) return;
    // The character is the low byte and the attribute the high one: 0x41 with attribute 0x1F is
    // stored as 0x1F41.
    s->text[row * s->text_cols + col] = static_cast<uint16_t>(ch | attr << 8);
    // Bit 7 of the attribute stays in the text buffer but has no effect on the pixels: 0x9F draws
    // colour 15 on colour 1.
    if (!is_text_mode(s)) draw_glyph(s, row, col, ch, attr & 0x0F, (attr >> 4) & 0x07);
}

// Fills a block of cells of a graphics screen with a background colour.
void fill_pixels(ScreenState* s, int top, int left, int bottom, int right, uint8_t colour) {
    // The height is checked as well as the row, because the last text row may reach below the
    // picture.
    for (int y = top * 16; y < (bottom + 1) * 16 && y < s->height; ++y) {
        if (is_planar(s)) {
            size_t at = static_cast<size_t>(y) * (s->width / 8) + left;
            for (int p = 0; p < 4; ++p) {
                std::memset(s->planes[p] + at, (colour >> p) & 1 ? 0xFF : 0x00, right - left + 1);
            }
        } else {
            size_t at = static_cast<size_t>(y) * s->width + left * 8;
            std::memset(s->linear + at, colour, (right - left + 1) * 8);
        }
    }
}

// Moves cell row `from` to row `to` inside columns left..right, text and pixels.
void move_row(ScreenState* s, int from, int to, int left, int right) {
    // Characters and attributes move in every mode, so that reading a cell back after a scroll
    // agrees with what is on the screen.
    std::memmove(s->text + to * s->text_cols + left, s->text + from * s->text_cols + left,
                 (right - left + 1) * sizeof(uint16_t));
    if (is_text_mode(s)) return;
    for (int line = 0; line < 16; ++line) {
        int ys = from * 16 + line, yd = to * 16 + line;
        if (ys >= s->height || yd >= s->height) continue;
        if (is_planar(s)) {
            int stride = s->width / 8;
            for (int p = 0; p < 4; ++p) {
                std::memmove(s->planes[p] + yd * stride + left, s->planes[p] + ys * stride + left,
                             right - left + 1);
            }
        } else {
            std::memmove(s->linear + static_cast<size_t>(yd) * s->width + left * 8,
                         s->linear + static_cast<size_t>(ys) * s->width + left * 8,
                         (right - left + 1) * 8);
        }
    }
}

// Leaves spaces that carry the given attribute; attribute 0x17 stores 0x1720 and, in a graphics
// mode, fills the area with colour 1.
void blank_row(ScreenState* s, int row, int left, int right, uint8_t attr) {
    for (int c = left; c <= right; ++c) s->text[row * s->text_cols + c] = 0x20 | attr << 8;
    if (!is_text_mode(s)) fill_pixels(s, row, left, row, right, (attr >> 4) & 0x07);
}

// AH=06 (up) and AH=07 (down): `lines` 0 clears the window.
void scroll(ScreenState* s, bool up, int lines, uint8_t attr, int top, int left, int bottom,
            int right) {
    // Callers may pass a window larger than the screen, such as 255 for the last row or column; it
    // is cut to the grid before anything is indexed.
    bottom = std::min(bottom, s->text_rows - 1);
    right = std::min(right, s->text_cols - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // With the count equal to the height, the move loops below do nothing and the blanking loops
    // cover the whole window.
    if (lines == 0 || lines > height) lines = height;
    if (up) {
        // Goes from the top down so that each row is read before it is overwritten. For rows 0 to
        // 24 and one line, 1 moves to 0 and so on up to 24 to 23, then row 24 is blanked.
        for (int r = top; r + lines <= bottom; ++r) move_row(s, r + lines, r, left, right);
        for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row(s, r, left, right, attr);
    } else {
        // The reverse order, for the same reason. For rows 0 to 4 and two lines, 2 moves to 4, 1
        // to 3 and 0 to 2, then rows 0 and 1 are blanked.
        for (int r = bottom; r - lines >= top; --r) move_row(s, r - lines, r, left, right);
        for (int r = top; r < top + lines; ++r) blank_row(s, r, left, right, attr);
    }
}

// Works on a local copy of the cursor, which may run one row past the screen; it is stored only
// after the scroll has brought it back.
void teletype(ScreenState* s, uint8_t ch, uint8_t colour) {
    int row = s->cursor_row, col = s->cursor_col;
    switch (ch) {
        case 0x07:
            pc::monitor_beep();
            return;
        case 0x08:
            // Backspace only moves the cursor: it erases nothing and stops at column 0.
            if (col > 0) --col;
            break;
        case 0x0D:
            col = 0;
            break;
        case 0x0A:
            ++row;
            break;
        default: {
            uint8_t attr;
            if (is_text_mode(s)) {
                // In text mode the cell keeps the attribute it already has, and the caller's
                // colour is ignored.
                attr = static_cast<uint8_t>(s->text[row * s->text_cols + col] >> 8);
            } else {
                attr = colour & 0x0F;
            }
            put_cell(s, row, col, ch, attr);
            if (++col >= s->text_cols) {
                col = 0;
                ++row;
            }
            break;
        }
    }
    if (row >= s->text_rows) {
        // The new bottom line takes its attribute from the first cell of the old one, so this must
        // be read before the scroll.
        uint8_t attr = is_text_mode(s)
                           ? static_cast<uint8_t>(s->text[(s->text_rows - 1) * s->text_cols] >> 8)
                           : 0x00;
        scroll(s, true, 1, attr, 0, 0, s->text_rows - 1, s->text_cols - 1);
        row = s->text_rows - 1;
    }
    s->cursor_row = static_cast<uint8_t>(row);
    s->cursor_col = static_cast<uint8_t>(col);
}

// Writes from the cursor on without moving it, and gives control codes no special meaning. The run
// wraps onto the next row and stops at the end of the screen: from row 24, column 78 of an 80 by
// 25 screen, a count of 10 writes two cells.
void write_chars(ScreenState* s, uint8_t ch, uint8_t attr, uint16_t count, bool keep_attr) {
    int pos = s->cursor_row * s->text_cols + s->cursor_col;
    const int end = s->text_rows * s->text_cols;
    for (uint16_t i = 0; i < count && pos < end; ++i, ++pos) {
        uint8_t a = attr;
        // Graphics modes use the caller's attribute even here, since it is the colour to draw
        // with.
        if (keep_attr && is_text_mode(s)) a = static_cast<uint8_t>(s->text[pos] >> 8);
        put_cell(s, pos / s->text_cols, pos % s->text_cols, ch, a);
    }
}

void set_mode(uint8_t al) {
    uint8_t mode = al & 0x7F;
    // Without an extended card only mode 3 can be set; other requests are ignored and the current
    // mode stays.
    if (pc::vga_config() == pc::VgaConfig::none && mode != 0x03) return;
    // Bit 7 of AL is the BIOS request to keep display memory, so 0x83 means mode 3 with the second
    // argument false.
    pc::vga_set_mode(mode, !(al & 0x80));
}

void dac_set(ScreenState* s, int index, uint8_t r, uint8_t g, uint8_t b) {
    // The index wraps at 256 and each entry takes three bytes of six significant bits, red first.
    uint8_t* d = s->dac + (index & 0xFF) * 3;
    d[0] = r & 0x3F;
    d[1] = g & 0x3F;
    d[2] = b & 0x3F;
}

void palette_service(ScreenState* s, pc::Regs& r) {
    switch (r.al()) {
        case 0x00:
            // Entry 16 of the palette array is the border colour, so the bound keeps this call to
            // the 16 colour registers.
            if (r.bl() < 16) s->palette[r.bl()] = r.bh() & 0x3F;
            break;
        case 0x01:
            s->palette[16] = r.bh();
            break;
        case 0x02:
            if (r.es_dx) {
                for (int i = 0; i < 16; ++i) s->palette[i] = r.es_dx[i] & 0x3F;
                s->palette[16] = r.es_dx[16];
            }
            break;
        case 0x07:
            if (r.bl() < 16) r.set_bh(s->palette[r.bl()]);
            break;
        case 0x08:
            r.set_bh(s->palette[16]);
            break;
        case 0x09:
            if (r.es_dx_out) std::memcpy(r.es_dx_out, s->palette, 17);
            break;
        case 0x10:
            dac_set(s, r.bx, r.dh(), r.ch(), r.cl());
            break;
        case 0x12:
            if (r.es_dx) {
                // Stops at the end of the table: BX=250 with CX=10 sets entries 250 to 255 and
                // ignores the remaining four.
                for (int i = 0; i < r.cx && r.bx + i < 256; ++i) {
                    const uint8_t* c = r.es_dx + i * 3;
                    dac_set(s, r.bx + i, c[0], c[1], c[2]);
                }
            }
            break;
        case 0x15: {
            const uint8_t* d = s->dac + (r.bx & 0xFF) * 3;
            r.set_dh(d[0]);
            r.set_ch(d[1]);
            r.set_cl(d[2]);
            break;
        }
        case 0x17:
            if (r.es_dx_out) {
                // Limits the copy to the entries left: BX=250 with CX=10 copies six, and a start
                // of 256 or more copies none.
                int n = std::min<int>(r.cx, 256 - std::min<int>(r.bx, 256));
                std::memcpy(r.es_dx_out, s->dac + r.bx * 3, n * 3);
            }
            break;
        default:
            break;
    }
}

// AX=007F, the Paradise extensions (there is no mode 0x7F to confuse them with).
void paradise_service(ScreenState* s, pc::Regs& r) {
    if (pc::vga_config() == pc::VgaConfig::none) return;
    switch (r.bh()) {
        case 0x02:  // memory in 64 KB units
            r.set_ch(pc::vga_config() == pc::VgaConfig::svga256k ? 4 : 16);
            break;
        case 0x09:  // bank in 4 KB units, for reading and writing alike
            // BL=0x10 gives 0x10000, the same place as bank 1 of the 64 KB units used by AH=05.
            s->read_base = s->write_base = uint32_t{r.bl()} << 12;
            break;
        default:
            break;
    }
}

}  // namespace

// Arguments and results both travel in the registers; a service that is not handled leaves them as
// they were.
void int10(pc::Regs& r) {
    // Pending interrupts get their turn before the service reads or changes the screen state.
    pc::service_interrupts();
    // Counted for every call, including those that only read.
    ++pc::vga_generation;
    ScreenState* s = pc::screen_state();
    if (!s) return;
    const bool svga = pc::vga_config() != pc::VgaConfig::none;
    switch (r.ah()) {
        case 0x00:
            if (r.al() == 0x7F) {
                paradise_service(s, r);
            } else {
                set_mode(r.al());
            }
            break;
        case 0x01:
            s->cursor_start = r.ch();
            s->cursor_end = r.cl();
            break;
        case 0x02:
            // Other services index the text buffer by the cursor without a check, so it must stay
            // inside the grid: row 30 on a 25-row screen becomes 24.
            s->cursor_row = std::min<uint8_t>(r.dh(), s->text_rows - 1);
            s->cursor_col = std::min<uint8_t>(r.dl(), s->text_cols - 1);
            break;
        case 0x03:
            r.set_dh(s->cursor_row);
            r.set_dl(s->cursor_col);
            r.set_ch(s->cursor_start);
            r.set_cl(s->cursor_end);
            break;
        case 0x05:
            // The Video Seven BIOS selects a 64 KB bank here; page 0 is the only text page.
            if (svga) s->read_base = s->write_base = uint32_t{r.al()} << 16;
            break;
        case 0x06:
        case 0x07:
            scroll(s, r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            break;
        case 0x08: {
            uint16_t cell = s->text[s->cursor_row * s->text_cols + s->cursor_col];
            // One assignment fills both results, the character in AL and the attribute in AH.
            r.ax = cell;
            break;
        }
        case 0x09:
            write_chars(s, r.al(), r.bl(), r.cx, false);
            break;
        case 0x0A:
            write_chars(s, r.al(), r.bl(), r.cx, true);
            break;
        case 0x0E:
            teletype(s, r.al(), r.bl());
            break;
        case 0x0F:
            r.set_al(s->mode);
            r.set_ah(static_cast<uint8_t>(s->text_cols));
            r.set_bh(0);
            break;
        case 0x10:
            palette_service(s, r);
            break;
        case 0x12:
            if (r.bl() == 0x10) {  // EGA information: colour, 256 KB
                r.set_bh(0);
                r.set_bl(3);
            }
            break;
        case 0x1A:
            if (r.al() == 0x00) {  // display combination: VGA with colour monitor
                r.set_al(0x1A);
                r.set_bl(0x08);
                r.set_bh(0x00);
            }
            break;
        case 0x6F:
            if (!svga) break;
            if (r.al() == 0x00) r.bx = 0x5637;  // Video Seven present ("V7")
            // The mode comes in BL here, with bit 7 meaning the same as in AH=00.
            if (r.al() == 0x05) pc::vga_set_mode(r.bl() & 0x7F, !(r.bl() & 0x80));
            break;
        default:
            break;
    }
}

// This and the functions below go through int10, so a direct call also serves interrupts and
// advances the generation count.
void bios_set_mode(uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    int10(r);
}

// With no screen state int10 returns early, and the result is the 0 left in AL.
uint8_t bios_get_mode() {
    pc::Regs r;
    r.ax = 0x0F00;
    int10(r);
    return r.al();
}

void bios_set_cursor(uint8_t row, uint8_t col) {
    pc::Regs r;
    r.ax = 0x0200;
    r.set_dh(row);
    r.set_dl(col);
    int10(r);
}

void bios_get_cursor(uint8_t& row, uint8_t& col) {
    pc::Regs r;
    r.ax = 0x0300;
    int10(r);
    row = r.dh();
    col = r.dl();
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    pc::Regs r;
    r.ax = 0x0100;
    r.set_ch(start);
    r.set_cl(end);
    int10(r);
}

void bios_write_char_attr(uint8_t ch, uint8_t attr, uint16_t count) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(0x0900 | ch);
    r.bx = attr;
    r.cx = count;
    int10(r);
}

void bios_teletype(uint8_t ch) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(0x0E00 | ch);
    // Colour 7 matters in graphics modes only; in text mode the cell's own attribute is used.
    r.bx = 0x0007;
    int10(r);
}
