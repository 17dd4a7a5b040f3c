// Windows: the stack, borders, titles, shadows, printing and the window cursor.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "kit/internal.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace kit {

namespace {

using detail::Columns;
using detail::make_cell;

// Keeps a stack of overlapping windows, each remembering the cells it covers, and draws borders,
// titles, shadows and text in them. Opening saves the area, draws over it and pushes the window;
// printing, titles, shadows and the window cursor then act on the top of the stack. Closing or
// raising a lower window goes through beneath, which takes off the windows in the way from the top
// down and puts them back from the bottom up. This works only while each saved area matches what
// really lies under its window, so every change of order saves those areas again.
struct Border {
    uint8_t top_left, top_right, bottom_left, bottom_right, top, bottom, left, right;
};

// Code page 437. The half-block frame puts lower halves on the top row and upper halves
// on the bottom row, so that with full blocks at the sides (a cell is twice as tall as it
// is wide) the frame is equally thick all round.
constexpr Border Borders[6] = {
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA, 0xBA},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},
    {0xDC, 0xDC, 0xDF, 0xDF, 0xDC, 0xDF, 0xDB, 0xDB},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

struct Window {
    // At least 1 for an open window, so that active_window can return 0 for none.
    int handle = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    int style = 0;
    uint8_t border_attr = 0, text_attr = 0;
    std::string title;
    int title_position = TitleCentre;
    uint8_t title_attr = 0;
    bool shadowed = false;
    uint8_t shadow_attr = 0;
    bool text_colours = false;        // holds a claim on the text colours
    detail::Area under;               // what the window covers
    std::vector<detail::Area> shade;  // what the shadow covers (right strip, bottom strip)
    int cur_row = 0, cur_col = 0;

    // The inside, without the border: top 5 and bottom 10 leave 4 rows. A window two cells high
    // has 0.
    int rows() const { return bottom - top - 1; }
    int cols() const { return right - left - 1; }
};

std::vector<Window> stack;  // bottom first; the last one is the active window
int next_handle = 1;

// Points into the vector, so it is good only until a window is opened, closed or raised.
Window* active() {
    return stack.empty() ? nullptr : &stack.back();
}

// Builds the whole row before writing it, so a new title also wipes out a longer old one. A title
// wider than the inside loses its end.
void draw_top_border(const Window& w) {
    const Border& b = Borders[w.style];
    std::vector<uint16_t> row(w.right - w.left + 1, make_cell(b.top, w.border_attr));
    row.front() = make_cell(b.top_left, w.border_attr);
    row.back() = make_cell(b.top_right, w.border_attr);
    const int inner = w.cols();
    const int len = std::min<int>(w.title.size(), inner);
    if (len > 0) {
        // With 20 columns inside and a title of 7, the title starts at 1 on the left, at 14 on the
        // right and at 7 in the centre. An odd leftover column goes to the right side.
        int start = 1;
        if (w.title_position == TitleRight) start = 1 + inner - len;
        if (w.title_position == TitleCentre) start = 1 + (inner - len) / 2;
        for (int i = 0; i < len; ++i)
            row[start + i] = make_cell(static_cast<uint8_t>(w.title[i]), w.title_attr);
    }
    detail::write_cells(w.top, w.left, row.data(), row.size());
}

void draw_frame(const Window& w) {
    const Border& b = Borders[w.style];
    draw_top_border(w);
    for (int r = w.top + 1; r < w.bottom; ++r) {
        const uint16_t l = make_cell(b.left, w.border_attr), rt = make_cell(b.right, w.border_attr);
        detail::write_cells(r, w.left, &l, 1);
        detail::write_cells(r, w.right, &rt, 1);
    }
    std::vector<uint16_t> row(w.right - w.left + 1, make_cell(b.bottom, w.border_attr));
    row.front() = make_cell(b.bottom_left, w.border_attr);
    row.back() = make_cell(b.bottom_right, w.border_attr);
    detail::write_cells(w.bottom, w.left, row.data(), row.size());
}

void clear_inside(const Window& w, uint8_t attr) {
    for (int r = w.top + 1; r < w.bottom; ++r)
        detail::fill(r, w.left + 1, w.cols(), make_cell(' ', attr));
}

// The shadow: two columns right of the window from its second row down to one row
// below it, and the row below it from its third column on.
void cast_shadow(Window& w) {
    // Both strips are saved before either is darkened, and the window itself must already be
    // drawn. save_area clips them, so a window at the edge of the screen simply has less shadow or
    // none.
    w.shade.clear();
    w.shade.push_back(detail::save_area(w.top + 1, w.right + 1, w.bottom + 1, w.right + 2));
    w.shade.push_back(detail::save_area(w.bottom + 1, w.left + 2, w.bottom + 1, w.right));
    for (const detail::Area& a : w.shade) {
        detail::Area dark = a;
        dark.pixels.clear();  // the shadow is drawn from the cells
        // The character stays and only its colours change, so the text beneath remains readable in
        // the shadow.
        for (uint16_t& c : dark.cells) c = make_cell(c & 0xFF, w.shadow_attr);
        detail::restore_area(dark);
    }
}

// Puts the screen back but leaves the window on the stack. It is correct only when nothing lies
// over the window or its shadow any more.
void uncover(const Window& w) {
    for (auto it = w.shade.rbegin(); it != w.shade.rend(); ++it) detail::restore_area(*it);
    detail::restore_area(w.under);
}

// The cells a window and its shadow cover.
struct Extent {
    int top, left, bottom, right;
};

// Has to agree with the strips in cast_shadow. The rectangle also takes in the corners the shadow
// leaves out, so at worst a window is lifted without need.
Extent extent(const Window& w) {
    return {w.top, w.left, w.bottom + (w.shadowed ? 1 : 0), w.right + (w.shadowed ? 2 : 0)};
}

bool overlap(const Extent& a, const Extent& b) {
    // The bounds are inclusive: windows that share a single row and column of cells overlap, while
    // neighbours side by side don't.
    return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

// Lifts the windows above index `i` that `change` (which touches only window i's cells)
// would disturb, runs `change`, and puts them back in their order over whatever is there
// now. Their faces are kept, their shadows recast. A window overlapping a lifted one is
// lifted too; the others stay untouched, since over a graphics screen whose pixels the
// kit cannot read a face put back holds only its text cells and would lose what was
// drawn in it.
template <class Change>
void beneath(size_t i, Change change) {
    std::vector<Extent> moving{extent(stack[i])};
    std::vector<size_t> lifted;
    // Going upwards once is enough, because only a higher window can lie over a lifted one. If B
    // overlaps window i and C overlaps only B, C is lifted as well.
    for (size_t k = i + 1; k < stack.size(); ++k) {
        const Extent e = extent(stack[k]);
        if (std::any_of(moving.begin(), moving.end(),
                        [&](const Extent& m) { return overlap(e, m); })) {
            lifted.push_back(k);
            moving.push_back(e);
        }
    }
    std::vector<detail::Area> faces;
    // From the top down, so that each face is complete when it is saved and each uncover finds the
    // screen as that window left it.
    for (auto it = lifted.rbegin(); it != lifted.rend(); ++it) {
        const Window& w = stack[*it];
        faces.push_back(detail::save_area(w.top, w.left, w.bottom, w.right));
        uncover(w);
    }
    change();
    size_t f = faces.size();
    // Faces were stored top first and are used from the end: with windows 2 and 4 lifted, faces[1]
    // belongs to 2 and is put back before faces[0] of 4.
    for (size_t k : lifted) {
        Window& w = stack[k];
        // What lies below has changed, so the old saved area would bring back stale cells when
        // this window is closed.
        w.under = detail::save_area(w.top, w.left, w.bottom, w.right);
        detail::restore_area(faces[--f]);
        if (w.shadowed) cast_shadow(w);
    }
}

int find(int handle) {
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i].handle == handle) return static_cast<int>(i);
    return -1;
}

// cur_col may equal cols() after the last column was filled. The screen cursor then waits on that
// last cell, while the stored position keeps the pending wrap.
void place_screen_cursor(const Window& w) {
    place_cursor(w.top + 1 + std::min(w.cur_row, w.rows() - 1),
                 w.left + 1 + std::min(w.cur_col, w.cols() - 1));
}

void scroll_up(Window& w) {
    for (int r = 1; r < w.rows(); ++r) {
        detail::Area line =
            detail::save_area(w.top + 1 + r, w.left + 1, w.top + 1 + r, w.right - 1);
        // A saved line is moved by changing its bounds before it is restored, which moves its
        // pixels too if they were read. With top 5 and bottom 10, rows 7 to 9 go to 6 to 8 and row
        // 9 is blanked.
        line.top = line.bottom = w.top + r;
        detail::restore_area(line);
    }
    detail::fill(w.bottom - 1, w.left + 1, w.cols(), make_cell(' ', w.text_attr));
}

std::string format(const char* fmt, va_list args) {
    char small[256];
    va_list copy;
    // The first vsnprintf uses up its argument list, and a long result needs a second pass over
    // the arguments.
    va_copy(copy, args);
    const int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // vsnprintf returns the length without the closing zero, so 255 characters still fit in the
    // small buffer and 256 need the big one.
    if (n < static_cast<int>(sizeof small)) return std::string(small, n);
    std::string big(n + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, args);
    big.resize(n);
    return big;
}

}  // namespace

// The screen stays as it is and colour claims aren't released; init handles those separately.
// Handles start again at 1, so one kept from before may name a new window.
void reset_windows() {
    stack.clear();
    next_handle = 1;
}

// Returns the new handle, or -1 with nothing drawn if the style is unknown or the window doesn't
// lie wholly on the screen. The smallest window is 2 by 2 cells, all border.
int open_window(int top, int left, int bottom, int right, int border_style, uint8_t border_attr,
                uint8_t text_attr) {
    if (border_style < 0 || border_style > 5) return -1;
    if (top < 0 || left < 0 || bottom >= screen_rows() || right >= Columns) return -1;
    if (bottom - top < 1 || right - left < 1) return -1;
    Window w;
    w.handle = next_handle++;
    w.top = top;
    w.left = left;
    w.bottom = bottom;
    w.right = right;
    w.style = border_style;
    w.border_attr = border_attr;
    w.text_attr = text_attr;
    w.title_attr = border_attr;
    // Has to come before the drawing, or closing the window would put back its own frame.
    w.under = detail::save_area(top, left, bottom, right);
    // Remembered for each window so that close_window gives back exactly the claims that were
    // granted.
    w.text_colours = detail::claim_text_colours();
    draw_frame(w);
    clear_inside(w, text_attr);
    stack.push_back(std::move(w));
    return stack.back().handle;
}

int set_title(std::string_view text, int position, uint8_t attr) {
    Window* w = active();
    // The range test relies on TitleRight being the lowest of the position constants and
    // TitleCentre the highest.
    if (!w || position < TitleRight || position > TitleCentre) return -1;
    w->title = std::string(text);
    w->title_position = position;
    w->title_attr = attr;
    draw_top_border(*w);
    return 0;
}

int add_shadow(uint8_t attr) {
    Window* w = active();
    if (!w) return -1;
    // An earlier shadow has to come off first; otherwise the new one would save the darkened cells
    // as what it covers.
    if (w->shadowed)
        for (auto it = w->shade.rbegin(); it != w->shade.rend(); ++it) detail::restore_area(*it);
    w->shadowed = true;
    w->shadow_attr = attr;
    cast_shadow(*w);
    return 0;
}

// Makes the window active and leaves the order of the others as it was. Returns -1 for an unknown
// handle, and 0 without drawing if the window is already on top.
int activate(int handle) {
    const int i = find(handle);
    if (i < 0) return -1;
    if (i == static_cast<int>(stack.size()) - 1) return 0;
    // Bring it to the front: lift it and those above it, then put it back on top.
    Window w = stack[i];
    detail::Area face;
    // The face is taken while the windows above are lifted, so it is whole. They go back over the
    // gap before this window is saved and drawn on top of them.
    beneath(i, [&] {
        face = detail::save_area(w.top, w.left, w.bottom, w.right);
        uncover(w);
    });
    stack.erase(stack.begin() + i);
    w.under = detail::save_area(w.top, w.left, w.bottom, w.right);
    detail::restore_area(face);
    if (w.shadowed) cast_shadow(w);
    stack.push_back(std::move(w));
    return 0;
}

int clear_window(uint8_t attr) {
    Window* w = active();
    if (!w) return -1;
    // The colour stays in force: later put_text output and scrolled-in rows use it too. Only the
    // stored cursor goes to the corner; the screen cursor isn't moved.
    w->text_attr = attr;
    clear_inside(*w, attr);
    w->cur_row = w->cur_col = 0;
    return 0;
}

int close_window() {
    return stack.empty() ? -1 : close_window(stack.back().handle);
}

int close_window(int handle) {
    const int i = find(handle);
    if (i < 0) return -1;
    // The window stays on the stack until beneath has finished, since beneath works with indexes
    // into it.
    beneath(i, [&] { uncover(stack[i]); });
    if (stack[i].text_colours) detail::release_text_colours();
    stack.erase(stack.begin() + i);
    return 0;
}

// Closes from the top, so no window has to be lifted to reach another.
void close_all() {
    while (!stack.empty()) close_window();
}

// Returns 0 when no window is open, a value that open_window never gives out.
int active_window() {
    return stack.empty() ? 0 : stack.back().handle;
}

int active_origin(int& row, int& col) {
    const Window* w = active();
    if (!w) return -1;
    row = w->top + 1;
    col = w->left + 1;
    return 0;
}

int active_size(int& rows, int& cols) {
    const Window* w = active();
    if (!w) return -1;
    rows = w->rows();
    cols = w->cols();
    return 0;
}

// Counts from the inside of the active window and clips at all four edges, without wrapping and
// without moving the window cursor. "ABCDE" at column -2 prints "CDE" at column 0.
void print_at(int row, int col, uint8_t attr, std::string_view text) {
    const Window* w = active();
    if (!w || row < 0 || row >= w->rows() || col >= w->cols()) return;
    if (col < 0) {
        if (static_cast<int>(text.size()) <= -col) return;
        text.remove_prefix(-col);
        col = 0;
    }
    detail::write_text(w->top + 1 + row, w->left + 1 + col, attr, text, w->cols() - col);
}

void printf_at(int row, int col, uint8_t attr, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string s = format(fmt, args);
    va_end(args);
    print_at(row, col, attr, s);
}

// Needs no window and ignores those that are open. Text written over one isn't part of any saved
// area, so restoring may wipe it out.
void print_abs(int row, int col, uint8_t attr, std::string_view text) {
    if (col < 0) {
        if (static_cast<int>(text.size()) <= -col) return;
        text.remove_prefix(-col);
        col = 0;
    }
    detail::write_text(row, col, attr, text, Columns - col);
}

void printf_abs(int row, int col, uint8_t attr, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string s = format(fmt, args);
    va_end(args);
    print_abs(row, col, attr, s);
}

int set_window_cursor(int row, int col) {
    Window* w = active();
    if (!w) return -1;
    w->cur_row = std::clamp(row, 0, w->rows() - 1);
    w->cur_col = std::clamp(col, 0, w->cols() - 1);
    place_screen_cursor(*w);
    return 0;
}

// The column can be cols(), one past the last cell, when put_text has just filled a row.
int window_cursor(int& row, int& col) {
    const Window* w = active();
    if (!w) return -1;
    row = w->cur_row;
    col = w->cur_col;
    return 0;
}

// Writes like a terminal in the window's text colour, wrapping at the right border and scrolling
// at the bottom. The screen cursor is moved once, after the whole text.
void put_text(std::string_view text) {
    Window* w = active();
    if (!w || w->rows() < 1 || w->cols() < 1) return;
    for (char ch : text) {
        switch (ch) {
            case '\a':
                detail::beep();
                continue;
            case '\b':
                if (w->cur_col > 0) {
                    // Backspace only moves and erases nothing. After a filled row of 10 columns
                    // cur_col is 10, and this gives 9, the last cell written.
                    w->cur_col = std::min(w->cur_col, w->cols()) - 1;
                } else if (w->cur_row > 0) {
                    --w->cur_row;
                    w->cur_col = w->cols() - 1;
                }
                continue;
            case '\r':
                w->cur_col = 0;
                continue;
            case '\n':
                // A line feed also returns to the first column, so "\n" alone starts a new line.
                w->cur_col = 0;
                if (++w->cur_row >= w->rows()) {
                    scroll_up(*w);
                    w->cur_row = w->rows() - 1;
                }
                continue;
            default:
                break;
        }
        // The wrap waits for the next printable character. Text that exactly fills the last row
        // therefore doesn't scroll it away, and a newline after a full row moves down one row, not
        // two.
        if (w->cur_col >= w->cols()) {
            w->cur_col = 0;
            if (++w->cur_row >= w->rows()) {
                scroll_up(*w);
                w->cur_row = w->rows() - 1;
            }
        }
        const uint16_t cell = make_cell(static_cast<uint8_t>(ch), w->text_attr);
        detail::write_cells(w->top + 1 + w->cur_row, w->left + 1 + w->cur_col, &cell, 1);
        ++w->cur_col;
    }
    place_screen_cursor(*w);
}

int put_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string s = format(fmt, args);
    va_end(args);
    put_text(s);
    // The formatted length, control characters included, not the number of cells written.
    return static_cast<int>(s.size());
}

// Edits one line from the window cursor to the right border and returns 0 on Enter. On Escape, or
// without a window, it returns -1 and leaves `line` alone. The stored window cursor doesn't move,
// so later text starts at the same place.
int read_line(std::string& line, int max_length) {
    Window* w = active();
    if (!w) return -1;
    const int row = w->top + 1 + w->cur_row;
    const int col = w->left + 1 + std::min(w->cur_col, w->cols() - 1);
    // With the border at column 30 and the input at 20, room is 10. Twelve typed characters then
    // show as their last 9, with the cursor on the tenth cell.
    const int room = w->right - col;  // cells up to the border
    std::string typed;
    const bool was_shown = cursor_shown();
    show_cursor();
    for (;;) {
        // The tail that fits, leaving one cell for the cursor.
        const int shown = std::min<int>(typed.size(), std::max(room - 1, 0));
        detail::write_text(row, col, w->text_attr,
                           detail::fit(std::string_view(typed).substr(typed.size() - shown), room),
                           room);
        place_cursor(row, col + std::min(shown, room - 1));
        const uint16_t k = read_key();
        const uint8_t ch = k & 0xFF;
        if (k == key::Escape || ch == 0x1B) {
            if (!was_shown) hide_cursor();
            return -1;
        }
        if (ch == '\r' || ch == '\n') break;
        if (ch == '\b') {
            if (typed.empty())
                detail::beep();
            else
                typed.pop_back();
        } else if (ch >= 0x20 && ch != 0x7F && ch != 0xE0) {
            if (static_cast<int>(typed.size()) >= max_length)
                detail::beep();
            else
                typed.push_back(static_cast<char>(ch));
        }
    }
    line = typed;
    if (!was_shown) hide_cursor();
    return 0;
}

}  // namespace kit
