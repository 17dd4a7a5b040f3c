// Interrupt vectors, cli/sti and the two clocks.
//
// The program's thread owns the machine: the timer tick runs there, at the program's
// platform calls, once it is due (by the wall clock in real time, by the emulated clock
// in virtual time). Every platform call passes through service_interrupts(), which costs
// one compare while nothing is due; a masked section or a running handler sets the due
// point out of reach, so a tick that falls due then waits for the sti, as a pending IRQ
// does on the real machine.
//
// Tick boundaries are aligned with the BIOS tick count, so the handler and the count
// at 0000:046C move together.
#include "pc/cpu.h"

#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "machine_internal.h"

namespace pc {

TickGate g_tick_gate;

namespace {

constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kTickPit = 65536;
constexpr uint64_t kTicksPerDay = 0x1800B0;  // where the BIOS count wraps
constexpr uint64_t kNever = ~uint64_t{0};
// Reading a clock in virtual time moves it 1/16 tick: a program polling the time of
// day sees it change without the poll costing a whole tick of emulated time.
constexpr uint64_t kReadStepPit = kTickPit / 16;

void empty_handler() {}

InterruptHandler g_vectors[256];

struct Clock {
    bool virt = true;
    double factor = 1.0;
    uint64_t day_offset = 0;  // PIT units since midnight at start; a multiple of a tick
    time_t start_day = 0;     // local midnight of the start day
    uint64_t start_ns = 0;    // CLOCK_MONOTONIC at start
    uint64_t delivered = 0;   // ticks whose handler has run
    int mask_depth = 0;
    bool in_handler = false;
    uint64_t handler_pit = 0;  // real time: the due time of the tick being handled
    uint64_t frame_period_ns = 0;  // 0: no frame hook
    uint64_t next_frame_ns = 0;
    void (*frame_hook)(bool whole) = nullptr;
};

Clock g_clock;

uint64_t real_pit(const Clock& c) {
    double secs = double(monotonic_ns() - c.start_ns) * 1e-9;
    return static_cast<uint64_t>(secs * double(kPitHz) * c.factor);
}

// Monotonic ns at which emulated PIT time `pit` falls in real time.
uint64_t wall_ns_of(const Clock& c, uint64_t pit) {
    return c.start_ns + static_cast<uint64_t>(double(pit) * 1e9 / (double(kPitHz) * c.factor));
}

// A late tick (the program was away from its platform calls, say in a write to a full
// pipe) runs as it would have on time: its handler sees the clock at the tick's time, so
// the card holds what had arrived by then and no more.
uint64_t now_pit(const Clock& c) {
    if (c.virt) return g_tick_gate.pit_now;
    return c.in_handler ? c.handler_pit : real_pit(c);
}

// Where the fast check must next stop: the next tick (unless masked or inside the
// handler) and the next frame.
void rearm() {
    Clock& c = g_clock;
    const bool held = c.mask_depth > 0 || c.in_handler;
    const uint64_t tick = (c.delivered + 1) * kTickPit;
    uint64_t wall = c.frame_hook ? c.next_frame_ns : kNever;
    if (c.virt) {
        g_tick_gate.next_pit = held ? kNever : tick;
    } else {
        g_tick_gate.next_pit = kNever;
        if (!held) wall = std::min(wall, wall_ns_of(c, tick));
    }
    g_tick_gate.next_wall_ns = wall;
    g_tick_gate.check_pit = wall != kNever ? 0 : g_tick_gate.next_pit;
}

void run_due_ticks() {
    Clock& c = g_clock;
    if (c.in_handler || c.mask_depth > 0) return;
    while (c.delivered < now_pit(c) / kTickPit) {
        c.handler_pit = (c.delivered + 1) * kTickPit;
        c.in_handler = true;
        rearm();
        get_vector(kTimerTickVector)();
        c.in_handler = false;
        ++c.delivered;
    }
}

void run_frame_hook(bool whole = false) {
    Clock& c = g_clock;
    if (!c.frame_hook || c.in_handler) return;
    // The clock an idle wait sleeps by: the coarse one lags it by up to a few
    // milliseconds, and a wait woken for a frame that is not yet due by the coarse clock
    // would find nothing to do and spin until it is, every frame.
    const uint64_t now = monotonic_ns();
    if (now < c.next_frame_ns && !whole) return;
    c.next_frame_ns = now + c.frame_period_ns;
    c.frame_hook(whole);
}

uint64_t pit_since_midnight() {
    return g_clock.day_offset + pc::pit_clock();
}

}  // namespace

uint64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t coarse_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void service_due() {
    run_due_ticks();
    run_frame_hook();
    rearm();
}

bool wait_for_child(int pid, int& status) {
    for (;;) {
        Clock& c = g_clock;
        pid_t got = waitpid(pid, &status, c.frame_hook ? WNOHANG : 0);
        if (got == pid) return true;
        if (got < 0 && errno != EINTR) return false;
        if (got == 0) {
            // The child draws into the shared screen state, unseen by this process's
            // checks: the window is given the whole screen a few times a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            run_frame_hook(true);
        }
    }
}

void set_frame_hook(void (*hook)(bool whole), double per_second) {
    Clock& c = g_clock;
    c.frame_hook = hook;
    c.frame_period_ns = hook ? static_cast<uint64_t>(1e9 / per_second) : 0;
    c.next_frame_ns = 0;
    rearm();
}

void idle_until_wall(uint64_t wake_ns) {
    const uint64_t wall = g_tick_gate.next_wall_ns;
    if (wall != kNever && wall < wake_ns) wake_ns = wall;
    const uint64_t now = monotonic_ns();
    if (wake_ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(wake_ns - now));
    service_due();
}

uint64_t pit_clock() {
    return now_pit(g_clock);
}

uint64_t sample_clock() {
    // 4800 / 1193182 without a 128-bit division: pit < 2^44 (a year) keeps it exact.
    const uint64_t pit = pit_clock();
    return pit < (uint64_t{1} << 51) ? pit * 4800 / kPitHz
                                     : static_cast<uint64_t>(
                                           static_cast<unsigned __int128>(pit) * 4800 / kPitHz);
}

bool virtual_time() {
    return g_clock.virt;
}
double speed_factor() {
    return g_clock.virt ? 0.0 : g_clock.factor;
}

void advance_to(uint64_t pit) {
    Clock& c = g_clock;
    if (!c.virt) {
        // Nothing can pass inside the handler: it would sleep through its own tick.
        if (c.in_handler) return;
        if (pit > real_pit(c)) idle_until_wall(wall_ns_of(c, pit));
        service_due();
        return;
    }
    // Nothing can move time for a handler that waits inside itself; it would never end.
    if (c.in_handler) return;
    if (g_tick_gate.pit_now < pit) g_tick_gate.pit_now = pit;
    service_due();
}

void clock_read_step() {
    if (g_clock.virt && !g_clock.in_handler) advance_to(g_tick_gate.pit_now + kReadStepPit);
}

bool in_interrupt() {
    return g_clock.in_handler;
}

void clock_init(const Settings& s) {
    Clock& c = g_clock;
    c.virt = s.virtual_time;
    c.factor = s.virtual_time ? 1.0 : s.speed;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int seconds = s.clock_seconds;
    if (seconds < 0) seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    c.start_day = mktime(&local);
    // Round up to a tick so the time of day read at start is not a second early.
    uint64_t pit = static_cast<uint64_t>(seconds) * kPitHz;
    c.day_offset = (pit + kTickPit - 1) / kTickPit * kTickPit;
    c.start_ns = monotonic_ns();
    g_tick_gate.virt = c.virt;
    g_tick_gate.pit_now = 0;
    c.delivered = 0;
    c.mask_depth = 0;
    rearm();
}

void clock_start() {}

void clock_stop() {
    // No more ticks: a program ending (or powered off) runs no handler from here.
    g_tick_gate.next_pit = g_tick_gate.next_wall_ns = g_tick_gate.check_pit = kNever;
    g_clock.frame_hook = nullptr;
}

uint64_t ticks_elapsed() {
    return pit_clock() / kTickPit;
}

uint32_t ticks_since_midnight() {
    return static_cast<uint32_t>(pit_since_midnight() / kTickPit % kTicksPerDay);
}

void time_of_day(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
    uint64_t pit = pit_since_midnight();
    uint64_t centis = pit * 100 / kPitHz % (86400ull * 100);
    hundredths = centis % 100;
    uint64_t s = centis / 100;
    second = s % 60;
    minute = s / 60 % 60;
    hour = static_cast<uint8_t>(s / 3600);
}

void date_today(uint16_t& year, uint8_t& month, uint8_t& day) {
    uint64_t days = pit_since_midnight() / (kPitHz * 86400);
    // Noon of the day avoids any daylight-saving shift landing on the wrong date.
    time_t t = g_clock.start_day + static_cast<time_t>(days) * 86400 + 12 * 3600;
    struct tm local;
    localtime_r(&t, &local);
    year = static_cast<uint16_t>(local.tm_year + 1900);
    month = static_cast<uint8_t>(local.tm_mon + 1);
    day = static_cast<uint8_t>(local.tm_mday);
}

}  // namespace pc

pc::InterruptHandler get_vector(int vector) {
    pc::InterruptHandler h = pc::g_vectors[vector & 0xFF];
    return h ? h : pc::empty_handler;
}

void set_vector(int vector, pc::InterruptHandler handler) {
    pc::g_vectors[vector & 0xFF] = handler;
}

void disable_interrupts() {
    pc::Clock& c = pc::g_clock;
    if (c.in_handler) return;  // the handler already runs masked
    ++c.mask_depth;
    pc::rearm();
}

void enable_interrupts() {
    pc::Clock& c = pc::g_clock;
    if (c.in_handler || c.mask_depth == 0) return;
    if (--c.mask_depth > 0) return;
    pc::service_due();  // a tick held by the mask runs now
}

void wait_for_interrupt() {
    pc::Clock& c = pc::g_clock;
    if (c.in_handler) return;
    const uint64_t next = (pc::pit_clock() / pc::kTickPit + 1) * pc::kTickPit;
    if (c.virt) {
        pc::advance_to(next);
        return;
    }
    // hlt: sleep until the next tick is due (masked, a tick's time passes) and run it.
    const uint64_t seen = c.delivered;
    do {
        pc::idle_until_wall(pc::wall_ns_of(c, next));
    } while (c.delivered == seen && c.mask_depth == 0 && pc::real_pit(c) < next);
}
