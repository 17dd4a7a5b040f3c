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

// Copies of a rectangle (clipped to the screen) and back. Over a graphics screen the
// copy also holds the pixels of its cells (see pixels.cpp), so that putting it back
// brings back a picture, not only the kit's own cells; a copy without pixels is drawn
// from its cells.
struct Area {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<uint16_t> cells;
    int pixel_mode = -1;  // the BIOS mode the pixels were taken in, -1 for none
    std::vector<uint8_t> pixels;
};
Area save_area(int top, int left, int bottom, int right);
void restore_area(const Area& area);

// Pixels under cells (pixels.cpp). take_pixels fills area.pixels when the screen is a
// graphics screen the kit can read (BIOS output only); put_pixels writes them back and
// is false when the area has none for the current mode (the caller then draws cells).
void take_pixels(Area& area);
bool put_pixels(const Area& area);
// Over the 256-colour screen the text colours are DAC entries 0..15, which belong to the
// picture: the first window opened there loads the kit's colours into them and the last
// one to close gives the picture's back. Each claim is released once.
bool claim_text_colours();
void release_text_colours();
void forget_text_colours();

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
