// INT 16h: the BIOS key queue and the key script that feeds it in order.
//
// Key words pushed by the window (or the end of a signal) wait in the BIOS queue and are
// taken first. Script events are reached lazily, when the program next looks at the
// keyboard or the mouse, so a "shot" after a key shows the screen the program drew in
// answer to that key.
#include "pc/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <vector>

#include "keyscript.h"
#include "machine_internal.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/monitor.h"
#include "pc/mouse.h"

namespace pc {
void mouse_script_event(int16_t x, int16_t y, uint16_t buttons);
bool mouse_present();
}  // namespace pc

namespace {

// The program's thread's own: the window's keys come through the input queue.
struct Keyboard {
    std::deque<uint16_t> queue;
    std::vector<pc::ScriptEvent> script;
    size_t pos = 0;
    bool ends_run = true;        // a used-up script ends the run (headless)
    bool mouse_applied = false;  // the head mouse event is on the driver, not yet read
    uint64_t mouse_applied_at = 0;  // in ticks since start
    bool wait_started = false;
    uint64_t wait_until = 0;  // in ticks since start
    int pending_scan = -1;    // second code of an extended key (direct input)
    // The quiet stretch: started (0) or not (kNoStretch), and the tick it started at.
    uint64_t quiet_activity = kNoStretch;
    uint64_t quiet_since = 0;
    static constexpr uint64_t kNoStretch = ~uint64_t{0};
};

// The run's status when a script's shot cannot be written.
constexpr int kShotFailedStatus = 4;

// A minute of emulated time, far longer than any pause between a program's reads of a
// capture's adaptor or of the clock it waits on.
constexpr uint64_t kQuietTicks = 1092;

// Five seconds of emulated time: a mouse event that no mouse read takes meanwhile stands
// before a program that does not read the mouse (a level meter, a capture), and would
// hold back every key behind it.
constexpr uint64_t kMouseHoldTicks = 91;

Keyboard& kbd() {
    static Keyboard* k = new Keyboard;
    return *k;
}

// Takes every script event that can be taken now; returns the event that holds the
// script (or null when it is used up).
const pc::ScriptEvent* settle(Keyboard& k) {
    while (k.pos < k.script.size()) {
        const pc::ScriptEvent& ev = k.script[k.pos];
        switch (ev.kind) {
            case pc::ScriptEvent::Key:
                return &ev;
            case pc::ScriptEvent::Shot: {
                std::string path = ev.path;
                ++k.pos;
                // A run whose shot is missing must not pass for one that took it: the
                // failure is on standard error already, and the run ends here.
                if (!pc::write_screenshot(path)) pc::power_off(kShotFailedStatus);
                break;
            }
            case pc::ScriptEvent::Wait:
                if (!k.wait_started) {
                    k.wait_started = true;
                    k.wait_until = pc::ticks_elapsed() + ev.ticks;
                }
                if (pc::ticks_elapsed() < k.wait_until) return &ev;
                k.wait_started = false;
                ++k.pos;
                break;
            case pc::ScriptEvent::Mouse:
                // Without a driver nothing would ever take it.
                if (!pc::mouse_present()) {
                    ++k.pos;
                    break;
                }
                if (!k.mouse_applied) {
                    k.mouse_applied = true;
                    k.mouse_applied_at = pc::ticks_elapsed();
                    pc::mouse_script_event(ev.x, ev.y, ev.buttons);
                } else if (pc::ticks_elapsed() - k.mouse_applied_at >= kMouseHoldTicks) {
                    // Its position and buttons stay on the driver, as if it were read.
                    k.mouse_applied = false;
                    ++k.pos;
                    break;
                }
                return &ev;
        }
    }
    return nullptr;
}

// Headless, once the script is used up nothing can change what a program polls for.
// A program that polls the keyboard or the mouse for a long stretch of emulated time,
// reading neither an adaptor nor a clock meanwhile, waits for input that cannot come (a
// drag or a curve drawing cut off by the script's end): the run ends as it would at a
// blocking key read. A capture or a timed wait that runs on after the script is left
// alone, since it reads its adaptor or its clock.
void note_idle_poll(Keyboard& k) {
    if (!k.ends_run || k.pos < k.script.size() || !k.queue.empty()) {
        k.quiet_activity = Keyboard::kNoStretch;
        return;
    }
    const uint64_t now = pc::ticks_elapsed();
    const bool active = pc::program_activity;
    pc::program_activity = false;
    if (active || k.quiet_activity == Keyboard::kNoStretch) {
        k.quiet_activity = 0;  // a quiet stretch starts now
        k.quiet_since = now;
        return;
    }
    if (pc::in_interrupt()) return;
    if (now - k.quiet_since < kQuietTicks) {
        // In virtual time the clock would never move for a loop that only polls: each
        // quiet poll lets it run a small step, as a clock read does, so the minute passes.
        if (pc::virtual_time()) pc::clock_read_step();
        return;
    }
    std::fputs("key script exhausted\n", stderr);
    pc::power_off(3);
}

bool take_key(Keyboard& k, uint16_t& word) {
    if (!k.queue.empty()) {
        word = k.queue.front();
        k.queue.pop_front();
        return true;
    }
    const pc::ScriptEvent* head = settle(k);
    if (head && head->kind == pc::ScriptEvent::Key) {
        word = head->key;
        ++k.pos;
        return true;
    }
    return false;
}

}  // namespace

namespace pc {

bool keyboard_init(const Settings& s, std::string& error) {
    std::vector<ScriptEvent> events;
    if (!s.keys_path.empty() && !load_key_script(s.keys_path, events, error)) return false;
    Keyboard& k = kbd();
    k.script = std::move(events);
    k.pos = 0;
    // In a window a person types once the script is used up; headless nobody can.
    k.ends_run = !s.window;
    k.mouse_applied = k.wait_started = false;
    k.pending_scan = -1;
    k.quiet_activity = Keyboard::kNoStretch;
    return true;
}

void keyboard_set_headless(bool headless) {
    Keyboard& k = kbd();
    k.ends_run = headless;
}

bool keyboard_operator_present() {
    Keyboard& k = kbd();
    return !k.ends_run || k.pos < k.script.size() || !k.queue.empty();
}

void keyboard_reset() {
    input_take();  // what was typed before the reset goes with the rest
    Keyboard& k = kbd();
    k.queue.clear();
    k.script.clear();
    k.pos = 0;
    k.mouse_applied = k.wait_started = false;
    k.pending_scan = -1;
    k.quiet_activity = Keyboard::kNoStretch;
}

bool key_script_load(const std::string& text, std::string& error) {
    std::vector<ScriptEvent> events;
    if (!parse_key_script(text, events, error)) return false;
    Keyboard& k = kbd();
    k.script = std::move(events);
    k.pos = 0;
    k.mouse_applied = k.wait_started = false;
    k.quiet_activity = Keyboard::kNoStretch;
    return true;
}

void script_mouse_read() {
    service_interrupts();
    input_take();
    Keyboard& k = kbd();
    const ScriptEvent* head = settle(k);
    if (head && head->kind == ScriptEvent::Mouse && k.mouse_applied) {
        k.mouse_applied = false;
        ++k.pos;
    }
    if (!head) note_idle_poll(k);
}

// Set by every adaptor, clock or direct-input read; cleared by the idle check.
bool program_activity = false;

}  // namespace pc

bool bios_key_waiting() {
    pc::service_interrupts();
    pc::input_take();
    Keyboard& k = kbd();
    if (!k.queue.empty()) return true;
    const pc::ScriptEvent* head = settle(k);
    if (head && head->kind == pc::ScriptEvent::Key) return true;
    note_idle_poll(k);
    return false;
}

uint16_t bios_read_key() {
    pc::service_interrupts();
    pc::input_take();
    Keyboard& k = kbd();
    for (;;) {
        uint16_t word;
        if (take_key(k, word)) return word;
        const pc::ScriptEvent* head = settle(k);
        if (!head && k.ends_run) {
            std::fputs("key script exhausted\n", stderr);
            pc::power_off(3);
        }
        if (head && head->kind == pc::ScriptEvent::Mouse) {
            // The program is blocked here and cannot read the mouse, so the event would
            // hold the script for ever; its position and buttons are already applied.
            k.mouse_applied = false;
            ++k.pos;
            continue;
        }
        if (pc::virtual_time() && head) {
            // A wait holds the script: let emulated time run to the next tick.
            wait_for_interrupt();
        } else if (pc::virtual_time()) {
            // Waiting for a person at the window: time runs on, a tick per tick of
            // wall time, without spinning a core.
            if (!pc::input_wait(pc::monotonic_ns() + 55'000'000)) wait_for_interrupt();
            pc::input_take();
        } else {
            // Asleep until a key comes or the next tick (or frame) is due.
            uint64_t until = std::min(pc::g_tick_gate.next_wall_ns, pc::monotonic_ns() + 50'000'000);
            pc::input_wait(until);
            // By the clock the wait slept to: the coarse one of the fast check may not
            // have reached the deadline yet, and the loop would spin until it does.
            if (pc::monotonic_ns() >= until) pc::service_due();
            pc::input_take();
        }
    }
}

// Any thread: the window's keys go through the input queue to the program's thread.
void bios_push_key(uint16_t key_word) {
    pc::input_push_key(key_word);
}

namespace pc {
void bios_queue_key(uint16_t key_word) {
    Keyboard& k = kbd();
    k.queue.push_back(key_word);
}
}  // namespace pc

uint32_t bios_tick_count() {
    pc::service_interrupts();
    pc::note_program_activity();
    pc::clock_read_step();
    return pc::ticks_since_midnight();
}

int dos_direct_input() {
    pc::service_interrupts();
    pc::input_take();
    Keyboard& k = kbd();
    if (k.pending_scan >= 0) {
        int scan = k.pending_scan;
        k.pending_scan = -1;
        return scan;
    }
    uint16_t word;
    if (!take_key(k, word)) {
        note_idle_poll(k);
        return -1;
    }
    if ((word & 0xFF) == 0) {
        k.pending_scan = word >> 8;
        return 0;
    }
    return word & 0xFF;
}
