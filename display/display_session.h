// The display session: everything skyvue's F3 screens keep, in one record that the
// program owns and passes to them. Values above `run` live while the program runs (the
// next display starts with the curve, brightness and pointer speed of the last); `run`
// holds the working values of one display.
#pragma once

#include <cstdint>
#include <cstdio>

#include "capture/histogram_file.h"

// Scale of one overview, in 16-bit truncating arithmetic.
struct OverviewScale {
    int16_t step_x = 1;  // samples per overview pixel
    int16_t step_y = 1;  // file lines per overview row
    int16_t overview_width = 0;
};

// The working values of one display run that the overview and enlarged views share.
struct DisplayRun {
    FILE* file = nullptr;
    uint8_t* line_buffer = nullptr;
    uint8_t* row_buffer = nullptr;
    int16_t line_bytes = 0;
    int16_t line_span = 0;
    OverviewScale scale;
};

// The mouse, or the cursor keys standing in for it.
struct PointerState {
    int16_t has_mouse = 0;  // -1 when a driver answered the reset
    int16_t pointer_x = 0, pointer_y = 0;
    int16_t box_x = 0, box_y = 0;  // where the rectangle stands now
    int16_t range_min_x = 0, range_min_y = 0, range_max_x = 0, range_max_y = 0;
    int16_t key_min_x = 0, key_min_y = 0, key_max_x = 0, key_max_y = 0;
    int16_t key_speed = 1;  // pixels per cursor-key press, 1..100
};

struct DisplaySession {
    int16_t brightness_offset = 0;                 // added to every DAC component, -255..255
    int16_t snapshot_stale = 0;                    // 1: the snapshot file must not be shown
    int16_t enlarge_factors[4] = {1, -1, -1, -1};  // F1..F4 of the rectangle; -1 not offered
    uint8_t curve_registers[17] = {};              // palette registers from the curve, overscan 0
    int16_t curve = 0;                             // library slot in use
    int16_t current_curve = -1;                    // the curve editor's slot
    int16_t list_position = 0;                     // the highlighted line of the curve list
    Histogram histogram{};                         // of the display file
    PointerState pointer;
    DisplayRun run;
};
