// Drawing one line of samples as a row of the 16-colour planar screen (mode 0x12).
#pragma once

#include <cstdint>

// Draws samples 0, step, 2*step, ... (8*count of them) of `source` as 8*count pixels of
// pixel row `row` from byte column `column`, each pixel the sample's top four bits.
// With `mirror` non-zero the first sample lands in the rightmost pixel of the span.
// The byte address row*80+column is 16-bit and wraps inside the A000 window; `row` is
// not checked. Leaves the graphics controller in write mode 0, function replace, bit
// mask 0xFF.
void draw_scan_line(const uint8_t* source, int16_t row, uint16_t column, uint16_t count,
                    uint16_t step, uint16_t mirror);
