// Cells, output paths, keys, cursor and whole-screen copies.
#include <algorithm>
#include <cstdio>
#include <deque>

#include "kit/internal.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace kit {

// Carries cells, keys and the cursor between the rest of the kit and the screen. Drawing ends in
// write_cells, which clips a run to the screen and either stores it in text memory or writes it
// through the BIOS while recording it in bios_cells; read_cell reads from the same place, so saved
// areas match what was written. Areas are saved as cells, with pixels where take_pixels can get
// them, and restored from the pixels if possible, otherwise from the cells. init must come before
// a fresh use, because it drops windows, forms, queued keys and the output choice together.
void reset_windows();  // window.cpp
void reset_forms();    // form.cpp

namespace {

// Also the height of bios_cells; screen_rows never reports more, which keeps the row checks within
// that record.
constexpr int MaxRows = 50;

Output current_output = Output::Direct;
// Over the graphics screen nothing can be read back from the card, so the BIOS path
// keeps its own record of the cells it wrote.
std::vector<uint16_t> bios_cells(size_t{MaxRows} * detail::Columns, detail::make_cell(' ', 0));
std::deque<uint16_t> pushed_keys;
// The kit's own note of the last hide or show. A cursor shape set directly through the BIOS
// doesn't change it.
bool cursor_visible = true;

bool text_mode(uint8_t mode) {
    return mode <= 3 || mode == 7;
}

}  // namespace

// Only forgets state: open windows vanish from the stack without giving back what they cover, and
// the palette is left as it is. bios_cells needs no clearing, as the next switch to BIOS output
// fills it.
void init() {
    reset_windows();
    reset_forms();
    detail::forget_text_colours();
    set_bank_switch(nullptr);
    pushed_keys.clear();
    current_output = Output::Direct;
    cursor_visible = true;
}

bool colour_screen() {
    return bios_get_mode() != 7;
}

void set_output(Output out) {
    // Only the change to BIOS output fills the record; asking for it again keeps the cells written
    // so far. In a text mode the record starts as a copy of the screen, in other modes as blanks.
    if (out == Output::Bios && current_output != Output::Bios) {
        if (text_mode(bios_get_mode())) {
            const int cells = std::min<int>(text_rows(), MaxRows) * detail::Columns;
            std::copy(text_memory(), text_memory() + cells, bios_cells.begin());
            std::fill(bios_cells.begin() + cells, bios_cells.end(), detail::make_cell(' ', 0));
        } else {
            std::fill(bios_cells.begin(), bios_cells.end(), detail::make_cell(' ', 0));
        }
    }
    current_output = out;
}

Output output() {
    return current_output;
}

int screen_rows() {
    return std::min<int>(text_rows(), MaxRows);
}

namespace detail {

// Positions off the screen read as a blank with attribute 0, so callers needn't check them.
uint16_t read_cell(int row, int col) {
    if (row < 0 || row >= screen_rows() || col < 0 || col >= Columns) return make_cell(' ', 0);
    if (current_output == Output::Bios) return bios_cells[row * Columns + col];
    return text_memory()[row * Columns + col];
}

void write_cells(int row, int col, const uint16_t* cells, int count) {
    if (row < 0 || row >= screen_rows()) return;
    if (col < 0) {
        // `col` is negative here, so the subtraction moves the pointer forward: col -3 with count
        // 10 skips 3 cells and writes 7 from column 0.
        cells -= col;
        count += col;
        col = 0;
    }
    count = std::min(count, Columns - col);
    if (count <= 0) return;
    if (current_output == Output::Direct) {
        std::copy(cells, cells + count, text_memory() + row * Columns + col);
        return;
    }
    uint8_t saved_row, saved_col;
    // The BIOS writes at the cursor, which therefore moves along with each cell and has to be put
    // back at the end.
    bios_get_cursor(saved_row, saved_col);
    for (int i = 0; i < count; ++i) {
        bios_cells[row * Columns + col + i] = cells[i];
        bios_set_cursor(row, col + i);
        bios_write_char_attr(cells[i] & 0xFF, cells[i] >> 8, 1);
    }
    bios_set_cursor(saved_row, saved_col);
}

void write_text(int row, int col, uint8_t attr, std::string_view text, int max_cols) {
    const int n = std::min<int>(text.size(), max_cols);
    if (n <= 0) return;
    std::vector<uint16_t> cells(n);
    // The cast keeps characters from 0x80 up from being sign-extended into the attribute byte.
    for (int i = 0; i < n; ++i) cells[i] = make_cell(static_cast<uint8_t>(text[i]), attr);
    write_cells(row, col, cells.data(), n);
}

void fill(int row, int col, int count, uint16_t cell) {
    if (count <= 0) return;
    std::vector<uint16_t> cells(count, cell);
    write_cells(row, col, cells.data(), count);
}

// The stored bounds are the clipped ones. An area wholly past an edge ends up with right below
// left, or bottom below top, and no cells; restoring it writes nothing.
Area save_area(int top, int left, int bottom, int right) {
    Area a;
    a.top = std::max(top, 0);
    a.left = std::max(left, 0);
    a.bottom = std::min(bottom, screen_rows() - 1);
    a.right = std::min(right, Columns - 1);
    for (int r = a.top; r <= a.bottom; ++r)
        for (int c = a.left; c <= a.right; ++c) a.cells.push_back(read_cell(r, c));
    take_pixels(a);
    return a;
}

void restore_area(const Area& a) {
    const int width = a.right - a.left + 1;
    if (width <= 0) return;
    // The loops below index the cells without a check, so a full set is required before the pixels
    // are tried.
    if (a.cells.size() >= static_cast<size_t>(a.bottom - a.top + 1) * width && put_pixels(a)) {
        // The pixels are back; the cells they show become the kit's and the BIOS's record.
        pc::Regs q;
        q.ax = 0x0F00;
        int10(q);
        const int bios_columns = q.ah();
        uint16_t* bios_text = text_memory();
        for (int r = a.top; r <= a.bottom; ++r) {
            for (int c = a.left; c <= a.right; ++c) {
                const uint16_t cell = a.cells[static_cast<size_t>(r - a.top) * width + c - a.left];
                bios_cells[r * Columns + c] = cell;
                // The two records have different row lengths. With 40 BIOS columns, row 2, column
                // 5 is at 85; without the test, column 40 would land in the next row.
                if (c < bios_columns) bios_text[r * bios_columns + c] = cell;
            }
        }
        return;
    }
    for (int r = a.top; r <= a.bottom; ++r) {
        const size_t at = static_cast<size_t>(r - a.top) * width;
        // A copy with too few cells is restored as far as its last complete row.
        if (at + width > a.cells.size()) break;
        write_cells(r, a.left, a.cells.data() + at, width);
    }
}

// The BIOS bell, not DOS output: a program's own bells on standard output (an export's
// one or two) must stay countable there.
void beep() {
    bios_teletype(7);
}

// Gives exactly `width` characters, cut or padded with blanks; a negative width counts as 0.
std::string fit(std::string_view text, int width) {
    std::string s(text.substr(0, std::max(width, 0)));
    s.resize(std::max(width, 0), ' ');
    return s;
}

}  // namespace detail

// ---- keys ----

uint16_t read_key() {
    // Queued keys come out in the order they were pushed, ahead of the keyboard.
    if (!pushed_keys.empty()) {
        const uint16_t k = pushed_keys.front();
        pushed_keys.pop_front();
        return k;
    }
    return bios_read_key();
}

bool key_waiting() {
    return !pushed_keys.empty() || bios_key_waiting();
}

void push_key(uint16_t key_word) {
    pushed_keys.push_back(key_word);
}

// ---- cursor ----

void place_cursor(int row, int col) {
    bios_set_cursor(static_cast<uint8_t>(std::clamp(row, 0, screen_rows() - 1)),
                    static_cast<uint8_t>(std::clamp(col, 0, detail::Columns - 1)));
}

void cursor_position(int& row, int& col) {
    uint8_t r, c;
    bios_get_cursor(r, c);
    row = r;
    col = c;
}

void hide_cursor() {
    // Bit 5 of the start line turns the cursor off.
    bios_set_cursor_shape(0x20, 0x00);
    cursor_visible = false;
}

void show_cursor() {
    bios_set_cursor_shape(0x06, 0x07);
    cursor_visible = true;
}

bool cursor_shown() {
    return cursor_visible;
}

// ---- whole screen ----

ScreenCopy save_screen() {
    ScreenCopy copy;
    copy.rows = screen_rows();
    detail::Area a = detail::save_area(0, 0, copy.rows - 1, detail::Columns - 1);
    // Only the cells are taken over; any pixels are dropped, so restore_screen redraws from cells.
    copy.cells = std::move(a.cells);
    cursor_position(copy.cursor_row, copy.cursor_col);
    copy.cursor_shown = cursor_visible;
    return copy;
}

void restore_screen(const ScreenCopy& copy) {
    detail::Area a;
    a.top = 0;
    a.left = 0;
    // The screen may have fewer rows now: a 50-row copy put back on 25 rows ends at row 24.
    a.bottom = std::min(copy.rows, screen_rows()) - 1;
    a.right = detail::Columns - 1;
    a.cells = copy.cells;
    detail::restore_area(a);
    place_cursor(copy.cursor_row, copy.cursor_col);
    if (copy.cursor_shown)
        show_cursor();
    else
        hide_cursor();
}

// Expects four bytes, top, left, bottom and right, then character and attribute pairs row by row.
// Returns 0 when complete, 1 when the data ends early, and -1 if the file can't be opened or the
// box doesn't fit the screen. Cells read before an early end stay on the screen.
int load_screen_file(const std::string& dos_name) {
    FILE* f = dos_fopen(dos_name, "rb");
    if (!f) return -1;
    uint8_t box[4];
    if (fread(box, 1, 4, f) != 4) {
        fclose(f);
        return 1;
    }
    const int top = box[0], left = box[1], bottom = box[2], right = box[3];
    if (top > bottom || left > right || bottom >= screen_rows() || right >= detail::Columns) {
        fclose(f);
        return -1;
    }
    int result = 0;
    for (int r = top; r <= bottom && result == 0; ++r) {
        for (int c = left; c <= right; ++c) {
            uint8_t cell[2];
            if (fread(cell, 1, 2, f) != 2) {
                result = 1;
                break;
            }
            const uint16_t v = detail::make_cell(cell[0], cell[1]);
            detail::write_cells(r, c, &v, 1);
        }
    }
    fclose(f);
    return result;
}

}  // namespace kit
