// Drawing into the two graphics screens and the snapshot of the 16-colour screen.
//
// Snapshot file: the mode 0x12 screen plane by plane, 38400 bytes each (80 bytes a row,
// leftmost pixel in bit 7), 153600 bytes, no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bank last handed to the card by put_row_256; -1 when unknown (the next row selects).
int16_t& current_bank();

// Selects 64 KB window `window` of the 256-colour screen for reading and writing alike
// and records its bank in current_bank. The text-window kit copies what a pop-up covers
// on that screen through it (kit::set_bank_switch).
void select_window_bank(int window);

// Raster operations of the graphics controller's function select.
enum : int { kDrawReplace = 0, kDrawAnd = 1, kDrawOr = 2, kDrawXor = 3 };

// One-pixel line in mode 0x12 from (x1, y1) to (x2, y2), both ends drawn, in colour 0..15
// combined with the screen by `function`. Pixels outside 640 x 480 are skipped. The
// graphics controller is left in its neutral state.
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, int function);

// Copies n pixels (DAC register numbers) to column x of `row` of the 256-colour screen,
// selecting banks as the row crosses 64 KB windows.
void put_row_256(const uint8_t* src, int16_t x, int16_t row, size_t n);

// 0 written; 1 when no buffer or the file cannot be created (nothing written).
int save_snapshot(const std::string& name, int32_t plane_bytes, int16_t first_row);
// 0 restored; 1 no buffer; 2 file not found (screen untouched). A short file is not
// detected: the rest of each block keeps what the buffer held last.
int restore_snapshot(const std::string& name, int32_t plane_bytes, int16_t first_row);
