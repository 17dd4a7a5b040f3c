// Key codes the station's screens compare beside the BIOS key words of pc/keyboard.h:
// the character codes DOS console input gives, and the end of the Alt-F1..Alt-F10 run.
#pragma once

#include <cstdint>

#include "pc/keyboard.h"

namespace key {
constexpr int EscChar = 0x1B;  // Esc as dos_direct_input gives it
constexpr uint16_t AltF10 = AltF1 + (9 << 8);
// The library slot (0..9) an Alt-F key word stands for.
constexpr int alt_f_slot(uint16_t key_word) {
    return (key_word - AltF1) >> 8;
}
}  // namespace key
