// The curve editor: the INPUT histogram, one library curve and the OUTPUT histogram it
// gives, the list of the ten curves, and freehand drawing of a new grey curve.
#pragma once

#include <cstdint>
#include <string>

#include "display/display_session.h"

// With has_histogram 1 the INPUT panel shows the session's histogram; 0 zeroes it. The
// session keeps the slot chosen in the list and the list's highlighted row between runs. Loads the
// curve library first and saves it whenever the editor ends. Returns the slot chosen with F2, or -1
// (Escape, or no library).
int edit_curves(DisplaySession& ds, int has_histogram);

// The curve list in the active window, starting with `first_key` (0 for none): Up and
// Down move without wrapping, Enter takes the row, Escape gives -1.
int pick_curve(DisplaySession& ds, uint16_t first_key);

void draw_curve_panel(int slot);
void draw_output_histogram(const Histogram& h, int slot);
// Replaces curve `slot` by a drawing in the ENHANCEMENT CURVE panel and asks for its name.
void draw_curve(PointerState& p, int slot);

// Fills the levels between fixed points (255 = no point) in steps of 1/100; levels right
// of the last point stay 255.
void interpolate_points(uint8_t (&point_table)[256]);

// Output level of a pixel row of the drawing area: row 127 is 0, row 47 is 254.
int curve_level(int y);

// "x=%03d  y=%03d slope=%3d.%02d " for the anchor (ax, ay) and the pointer (px, py).
std::string curve_readout(int16_t ax, int16_t ay, int16_t px, int16_t py);

// The OUTPUT panel's counts and peak for curve `slot` (peak starts at 1).
void output_histogram(const Histogram& h, int slot, uint32_t (&output_counts)[256],
                      uint32_t& output_peak);
// Bar height for a count: count * 80 / peak, none for a peak of 0, at most 80 pixels.
int bar_height(uint32_t count, uint32_t peak);
