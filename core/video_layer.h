// Graphics modes, banks and palettes of the configured video card.
//
// Every family the station supports (Paradise, Video Seven, Tseng ET3000/ET4000) has
// its own 256-colour mode, geometry and bank register; `video_setup()` holds what the
// configured `vga_type` needs and is rebuilt whenever the configuration is loaded or
// edited. An unknown type (only in a hand-written file) sets no mode and no bank, so a
// bad file cannot put the card in a mode nobody asked for.
#pragma once

#include <cstdint>

#include "core/video_table.h"

VideoSetup& video_setup();

// 16 palette-register values (DAC registers 0..15) and the overscan colour.
constexpr int kPaletteRegisterTableSize = 17;
using PaletteRegisterTable = uint8_t[kPaletteRegisterTableSize];
// 0, 1, ..., 15 and overscan 0: the capture run's and the neutral overview palette.
extern const PaletteRegisterTable kIdentityPaletteRegisters;

// Fills video_setup() from station_config().vga_type and tells the emulated card which
// Tseng chip it is.
void derive_video_setup();

// Sets a BIOS mode the way the configured card wants it and returns the mode the BIOS
// reports afterwards (so a caller sees whether the mode took).
uint8_t set_video_mode(int mode);

// Selects the 64 KB bank (already multiplied by bank_unit) for reading and writing.
void select_bank(int bank);

// Selects 64 KB window `window` of the 256-colour screen for reading and writing alike
// and returns its bank (window x bank_unit).
int16_t select_read_write_window(int window);

// 16-colour screen: DAC 0..15 as a grey ramp, then the palette and overscan registers.
void load_palette_registers(const uint8_t* table);

// 256-colour screen: 768 curve bytes (red, green, blue per value), each shifted down to
// the DAC's width, moved by `offset` and clamped to 0..63, loaded into DAC 0..255.
void load_curve_palette(const uint8_t* curve, int offset);
