// INT 33h mouse driver, present or absent (STATION_MOUSE).
#pragma once

#include <cstdint>

namespace pc {
struct Regs;
}

// AX=0 reset: AX = 0xFFFF when a driver is installed (BX = buttons), else 0.
// AX=3 position and buttons: BX buttons (1 left, 2 right, 4 middle), CX x, DX y.
// AX=4 set position (CX, DX). AX=7 horizontal range (CX min, DX max).
// AX=8 vertical range (CX min, DX max). Positions are clamped to the ranges.
void int33(pc::Regs& r);

bool mouse_reset();  // true when a driver is present
void mouse_read(uint16_t& buttons, int16_t& x, int16_t& y);
void mouse_set_position(int16_t x, int16_t y);
void mouse_set_range_x(int16_t min, int16_t max);
void mouse_set_range_y(int16_t min, int16_t max);

namespace pc {
// Front-end side: the window or a key script moves the mouse and its buttons.
void mouse_host_event(int16_t x, int16_t y, uint16_t buttons);

// Where the program last put the pointer itself (AX=0 reset, AX=4 set position), with a
// count that grows at each such move. Takes no script event, so the window may poll it
// from its own thread to bring the host pointer along.
struct MouseProgramMove {
    uint32_t generation = 0;
    int16_t x = 0, y = 0;
};
MouseProgramMove mouse_program_move();
}  // namespace pc
