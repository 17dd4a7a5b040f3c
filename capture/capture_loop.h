// The recording loop both capture programs run once the handler is installed: take each
// complete line from the ring, draw every few, write it to the CaptureFile, handle keys.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/station_config.h"

struct CaptureLoopSetup {
    FILE* file = nullptr;
    int16_t lines_to_capture = 0;
    int16_t start_row = 0;  // descending 0, ascending 480
    int16_t row_step = 1;   // descending +1, ascending -1
    uint16_t mirror = 0;
    int16_t draw_interval = 3;
    bool draw = true;
    uint16_t count = 72;  // bytes of 8 pixels per drawn row
    uint16_t step = 4;    // sub-sample factor
    bool clear_phase_voted = false;
    // After each written line and after each rewind, with the lines written so far.
    std::function<void(int16_t lines_written, bool rewound)> after_line;
};

// Where the drawn rows start and which way they go: a descending pass from the top, an
// ascending one from the bottom and mirrored, so north is up either way.
void set_pass_direction(CaptureLoopSetup& loop, PassDirection direction);

struct CaptureLoopResult {
    int16_t lines_written = 0;  // in the file, since the start or the last rewind
    bool escaped = false;
    bool rewound = false;
    // A line could not be written (disk full): the run ended there, and lines_written
    // counts the whole lines that reached the file.
    bool write_failed = false;
    int write_error = 0;  // errno of the failure
};

// Keys: '+' shifts the phase by 120 samples, 'R', 'r' or Ins (its second code is 'R')
// rewinds the file, Esc ends; an extended key counts as its second code. The loop also
// listens while it waits for a line, so Esc ends a run whose signal has stopped.
// After a rewind the file is cut to the lines written since, so no stale lines of the
// earlier attempt stay behind them. A write that fails ends the run; the file is then cut
// back to the whole lines that reached it, so it never ends inside a line.
// The stream stays open for the caller to close.
CaptureLoopResult run_capture_loop(const CaptureLoopSetup& setup);

// Reads a waiting key as one code (extended keys as their second code), -1 for none.
int read_capture_key();
