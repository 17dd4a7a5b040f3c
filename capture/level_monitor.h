// The input level monitor: lowest, current and highest sample as three 16-cell bars.
//
// The same loop serves skyvue (inside its LEVEL SET window) and streak (on the plain
// text screen); a LevelMonitorView says where the texts go and how the card is reached.
#pragma once

#include <cstdint>

#include "capture/engine.h"

struct LevelMonitorView {
    // Writes `text` at the view's row and column of one of the places below.
    void (*write)(int row, int col, const char* text);
    // A polled read: the sample 0..255, or -1 when the card has none.
    int (*read_sample)();
    void (*setup_adaptor)();
    void (*discard_queue)();
    void (*hide_cursor)();  // may be null
    void (*show_cursor)();  // may be null
    // Places, as (row, column): the labels, the three bars and the two numbers.
    int min_label_row, min_label_col;
    int max_label_row, max_label_col;
    int min_bar_row, bar_col;
    int level_bar_row;
    int max_bar_row;
    int number_col;
};

// Runs until Esc has been read; any other key clears the lowest and highest. The
// lowest, highest and bars are the engine's `level` and live for the program run.
void run_level_monitor(const LevelMonitorView& view);

// Polled reads of the two cards without waiting (skyvue: WAVELOCK at the default base).
int read_level_sample_wavelock(uint16_t base_addr);
int read_level_sample_am_designs();
