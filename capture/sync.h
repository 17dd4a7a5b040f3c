// Line synchronisation: the searches that run before the sampling handler is installed.
//
// A search polls the card until it recognises the satellite's line pattern, then sets
// both ring positions to 0 as its last act, so that every stored line starts at the
// same place of the satellite's line. Esc ends a search: the engine's sync_aborted is
// -1 and the positions are left alone. A search has no time-out. The WAVELOCK searches
// use the engine's sync_control_port, always with 0xE0 / 0x60.
#pragma once

#include <cstdint>

using StartRoutine = void (*)();

// One polled read for the searches: the sample, or -1 when Esc ended the search (then
// the engine's sync_aborted is -1). Other keys are read and dropped while the card has
// nothing.
int read_sync_sample_wavelock();
int read_sync_sample_am_designs();

void no_search();
void noaa_search_wavelock();
void noaa_search_am_designs();
void meteor_search_am_designs();
void meteor_search_streak();

// skyvue's table by [interface type][sync type]; null outside the table.
StartRoutine start_routine_for(int16_t interface_type, int16_t sync_type);
