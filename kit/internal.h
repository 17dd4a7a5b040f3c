// Pieces shared by the kit's sources; not for callers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit::detail {

constexpr int Columns = 80;

inline uint16_t make_cell(uint8_t ch, uint8_t attr) {
    return ch | attr << 8;
}

// The one place that touches the screen: text memory or the video BIOS, by output().
uint16_t read_cell(int row, int col);
// Writes a run of cells on one row, cut at the right edge and ignored off the screen.
void write_cells(int row, int col, const uint16_t* cells, int count);
void write_text(int row, int col, uint8_t attr, std::string_view text, int max_cols);
void fill(int row, int col, int count, uint16_t cell);

// Copies of a rectangle (clipped to the screen) and back.
struct Area {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<uint16_t> cells;
};
Area save_area(int top, int left, int bottom, int right);
void restore_area(const Area& area);

void beep();

// Shows `text` padded or cut to `width` cells.
std::string fit(std::string_view text, int width);

// Runs the bar of a list over `count` entries in the inside of the active window
// (rows x cols). `label(i)` gives entry i's text. Returns the index on Enter, -1 on
// Escape; `selected` holds the bar's place either way.
struct ListColours {
    uint8_t text, bar;
};
int run_bar(int count, int& selected, int& first, int rows, int cols, ListColours colours,
            const std::function<std::string(int)>& label);

// Opens the error pop-up's window for the screen cursor's place and shows the message;
// error_popup then beeps, waits and closes it. Its handle, or -1.
int open_error_window(std::string_view message);

}  // namespace kit::detail
