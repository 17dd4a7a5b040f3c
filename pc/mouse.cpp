// INT 33h. The window (through the input queue) and the key script move the mouse; the
// program reads it. All of it on the program's thread.
#include "pc/mouse.h"

#include <algorithm>

#include "machine_internal.h"
#include "pc/video.h"

namespace {

struct Mouse {
    bool present = false;
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;
    // Goes up on a reset or a position set by the program, not on host events or when a new range
    // pulls the pointer in.
    uint32_t program_moves = 0;
    int16_t min_x = 0, max_x = 639, min_y = 0, max_y = 199;

    // The caller holds the mutex. std::clamp needs min <= max, which set_range ensures.
    void clamp() {
        x = std::clamp(x, min_x, max_x);
        y = std::clamp(y, min_y, max_y);
    }
};

Mouse& mouse() {
    static Mouse* m = new Mouse;
    return *m;
}

}  // namespace

namespace pc {

void mouse_init(bool present) {
    Mouse& m = mouse();
    m.present = present;
}

bool mouse_present() {
    Mouse& m = mouse();
    return m.present;
}

void mouse_host_event(int16_t x, int16_t y, uint16_t buttons) {
    Mouse& m = mouse();
    m.x = x;
    m.y = y;
    m.buttons = buttons;
    m.clamp();
}

MouseProgramMove mouse_program_move() {
    Mouse& m = mouse();
    return MouseProgramMove{m.program_moves, m.x, m.y};
}

void mouse_script_event(int16_t x, int16_t y, uint16_t buttons) {
    mouse_host_event(x, y, buttons);
}

}  // namespace pc

bool mouse_reset() {
    pc::service_interrupts();
    Mouse& m = mouse();
    if (!pc::mouse_present()) return false;
    // The driver's reset: the whole screen of the current mode, pointer in its middle.
    int16_t height = bios_get_mode() == 0x12 ? 480 : 200;
    m.min_x = 0;
    m.max_x = 639;
    m.min_y = 0;
    m.max_y = static_cast<int16_t>(height - 1);
    m.x = 320;
    m.y = static_cast<int16_t>(height / 2);
    m.buttons = 0;
    ++m.program_moves;
    return true;
}

void mouse_read(uint16_t& buttons, int16_t& x, int16_t& y) {
    Mouse& m = mouse();
    if (!pc::mouse_present()) {
        buttons = 0;
        x = y = 0;
        return;
    }
    pc::script_mouse_read();
    buttons = m.buttons;
    x = m.x;
    y = m.y;
}

void mouse_set_position(int16_t x, int16_t y) {
    pc::service_interrupts();
    Mouse& m = mouse();
    if (!m.present) return;
    m.x = x;
    m.y = y;
    m.clamp();
    ++m.program_moves;
}

namespace {
void set_range(int16_t& lo, int16_t& hi, int16_t a, int16_t b) {
    // The driver swaps a range given the wrong way round.
    lo = std::min(a, b);
    hi = std::max(a, b);
}
}  // namespace

void mouse_set_range_x(int16_t min, int16_t max) {
    Mouse& m = mouse();
    if (!m.present) return;
    set_range(m.min_x, m.max_x, min, max);
    m.clamp();
}

void mouse_set_range_y(int16_t min, int16_t max) {
    Mouse& m = mouse();
    if (!m.present) return;
    set_range(m.min_y, m.max_y, min, max);
    m.clamp();
}

void int33(pc::Regs& r) {
    switch (r.ax) {
        case 0:
            if (mouse_reset()) {
                r.ax = 0xFFFF;
                r.bx = 2;
            } else {
                // BX keeps the caller's value here.
                r.ax = 0;
            }
            break;
        case 3: {
            uint16_t b;
            int16_t x, y;
            mouse_read(b, x, y);
            r.bx = b;
            // The cast keeps the bits, so a negative position such as -1 reaches the program as
            // 0xFFFF.
            r.cx = static_cast<uint16_t>(x);
            r.dx = static_cast<uint16_t>(y);
            break;
        }
        case 4:
            mouse_set_position(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
            break;
        case 7:
            mouse_set_range_x(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
            break;
        case 8:
            mouse_set_range_y(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
            break;
        default:
            break;  // other services are not offered
    }
}
