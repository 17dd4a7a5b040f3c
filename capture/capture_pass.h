// One capture pass: the sequence skyvue's F2 and streak both run once the CaptureFile is
// open and the screen is set up.
//
//   set-up     the histogram cleared, the sampling setup and ring size taken, vector 0x1C
//              saved, the adaptor told its control word
//   search     the line search (Esc ends the pass here: nothing more is written)
//   loop       the sampling handler installed, lines taken from the ring into the file
//              and drawn, the operator's keys handled
//   end        the handler removed, the samples lost counted, the file cut back to its
//              whole lines when a write failed (the loop stops at the first), then closed
//   histogram  the HistogramFile written beside the CaptureFile by the program's rule
//
// What differs between the programs is data in CapturePassSetup; what each shows on the
// screen around the steps comes through the hooks. The pass closes the file on every path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "capture/capture_loop.h"
#include "capture/engine.h"
#include "capture/sync.h"

enum class HistogramRule { skyvue, streak };

struct CapturePassSetup {
    FILE* file = nullptr;  // the CaptureFile, open for writing
    SamplingSetup sampling;
    uint16_t ring_size = kSkyvueRingSize;
    // Sets the engine's one-shot check armed (0) or disarmed (-1) before the search;
    // streak leaves it as it is.
    bool set_check_armed = false;
    int16_t check_armed = -1;
    StartRoutine search = no_search;
    CaptureLoopSetup loop;  // its file is the pass's own
    std::string histogram_path;
    HistogramRule histogram_rule = HistogramRule::skyvue;
    // Screen hooks, each may be empty: just before the search, just after it (whether or
    // not Esc ended it), and once the handler records.
    std::function<void()> before_search, after_search, recording;
};

struct CapturePassResult {
    bool aborted = false;  // Esc during the search; no line and no HistogramFile written
    CaptureLoopResult loop;
    uint64_t lost_samples = 0;  // in the ring and in the card's FIFO
    bool file_ok = true;        // every line written and the file closed cleanly
    int histogram_result = 0;   // 0 written, -1 not (always 0 when aborted)
    // The file could not be written for want of room (no space, quota or size limit);
    // loop.lines_written then counts the whole lines it holds.
    bool disk_full() const;
};

CapturePassResult run_capture_pass(const CapturePassSetup& setup);
