// The interface adaptors' sampling handler and the sample ring.
//
// The adaptor's own clock paces the samples (4800 a second); the handler on vector 0x1C
// empties the card's FIFO at every tick into the engine's ring and counts every stored
// value in the engine's histogram. The foreground takes whole 2400-sample lines out of
// the ring. The state all of this shares is the engine record (capture/engine.h).
#pragma once

#include <cstdint>

#include "capture/engine.h"

// Samples the handler stored over unread ones since the last reset_ring_loss().
uint32_t ring_lost_samples();
void reset_ring_loss();

// 0x92 to the 8255 control word port, then control_reset.
void setup_adaptor(const AdaptorPorts& ports);

// Vector 0x1C: kept before the sync search, set to the handler for
// capture_engine().setup.interface_type after it, and put back at the end of the run.
void save_tick_vector();
void install_sampling_handler();
void remove_sampling_handler();

// The handlers themselves (a table indexed by interface type picks one).
void sampling_handler_wavelock();
void sampling_handler_am_designs();

// The line at read_pos is complete: write_pos is more than a line beyond it, or has
// wrapped below it.
bool scan_line_ready();
const uint8_t* scan_line_at_read_pos();
// Moves read_pos on by one line (to 0 at the ring's end).
void release_scan_line();

// The operator's '+': every later sample lands 120 positions further on.
void manual_phase_shift();
