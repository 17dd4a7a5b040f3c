// BIOS keyboard (INT 16h) and the key words the programs read.
//
// A key word is scan code << 8 | character. The queue is fed by the window, or by a
// key script (STATION_KEYS). When a script is used up and a program blocks for a key,
// the run ends with "key script exhausted" on standard error and status 3; headless, so
// does a run that only polls the keys and the mouse for a minute of emulated time without
// reading an adaptor or a clock meanwhile.
#pragma once

#include <cstdint>
#include <string>

namespace key {
constexpr uint16_t F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00;
constexpr uint16_t F6 = 0x4000, F7 = 0x4100, F8 = 0x4200, F9 = 0x4300, F10 = 0x4400;
constexpr uint16_t AltF1 = 0x6800;  // Alt-F1..Alt-F10 are 0x6800..0x7100
constexpr uint16_t Up = 0x4800, Down = 0x5000, Left = 0x4B00, Right = 0x4D00;
constexpr uint16_t PgUp = 0x4900, PgDn = 0x5100, Home = 0x4700, End = 0x4F00;
constexpr uint16_t Ins = 0x5200, Del = 0x5300;
constexpr uint16_t KeypadMinus = 0x4A2D, KeypadPlus = 0x4E2B;
constexpr uint16_t Enter = 0x1C0D, CtrlEnter = 0x1C0A, Escape = 0x011B;
constexpr uint16_t Backspace = 0x0E08, Tab = 0x0F09;
}  // namespace key

// INT 16h AH=00: waits for a key and takes it.
uint16_t bios_read_key();
// INT 16h AH=01: true when a key is waiting; does not take it, does not move the clock.
bool bios_key_waiting();
// Puts a key word at the end of the BIOS queue (the window and scripts use this too).
void bios_push_key(uint16_t key_word);
// BIOS tick count since midnight (0000:046C), 32 bits.
uint32_t bios_tick_count();

namespace pc {
// For tests: empties the BIOS queue and drops the key script.
void keyboard_reset();
// For tests: replaces the key script with `text` (same grammar as STATION_KEYS).
// False with `error` set ("line N: ...") when it does not parse.
bool key_script_load(const std::string& text, std::string& error);
}  // namespace pc
