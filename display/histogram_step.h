// The histogram step before the curve editor: load the HistogramFile of the display file,
// or rebuild it from the CaptureFile on request, in a small window with a progress bar.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "capture/histogram_file.h"

// With `capture` open for binary reading: 1 when `histogram` now holds that file's
// histogram (loaded or rebuilt), 0 when the user declined to create one and the curve
// library loaded, -1 when the user declined and the library failed. The stream is left at
// its start.
int load_or_build_histogram(Histogram& histogram, FILE* capture);

// Ten cells at a row and column of the active window in 0x74: the shade part shrinks from
// the right as done / total (32-bit, in tenths) grows. The window cursor keeps its place.
void draw_progress_bar(int row, int col, int32_t done, int32_t total);

// Called after each full block with the running kilobyte number (tests look at the
// window at these moments).
using RebuildObserver = void (*)(int kb);

// The rebuild inside the active histogram window: counts every 16th byte of each full
// 4096-byte block and every byte of the tail, skipping 0, 1 and 255, and writes the
// HistogramFile `hst_name`. A file that cannot be written is reported with the error
// pop-up; the histogram in memory is complete either way. Returns 0 written, -1 not.
int rebuild_histogram(Histogram& histogram, FILE* capture, const std::string& hst_name,
                      RebuildObserver observer = nullptr);
