// Interrupt vectors, cli/sti and the two clocks.
//
// The tick handler never runs while interrupts are masked: masking is an owner plus a
// depth under one mutex, and the handler is only entered when nobody holds the mask.
// In real time a tick thread enters it (so the program's own thread keeps running, as
// the foreground does on a PC when the timer fires); in virtual time it is entered on
// the thread that moves the clock, and a tick that falls due inside a masked section
// is delivered at the sti that ends it, as a pending IRQ would be.
//
// Tick boundaries are aligned with the BIOS tick count, so the handler and the count
// at 0000:046C move together.
#include "pc/cpu.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "machine_internal.h"

namespace {

constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kTickPit = 65536;
constexpr uint64_t kTicksPerDay = 0x1800B0;  // where the BIOS count wraps
// Reading a clock in virtual time moves it 1/16 tick: a program polling the time of
// day sees it change without the poll costing a whole tick of emulated time.
constexpr uint64_t kReadStepPit = kTickPit / 16;

void empty_handler() {}

std::atomic<pc::InterruptHandler> g_vectors[256];

using Steady = std::chrono::steady_clock;

struct Clock {
    std::mutex m;
    std::condition_variable cv;  // a tick handled, the mask released, or stop
    bool virt = true;
    double factor = 1.0;
    uint64_t day_offset = 0;  // PIT units since midnight at start; a multiple of a tick
    time_t start_day = 0;     // local midnight of the start day
    Steady::time_point start = Steady::now();
    std::atomic<uint64_t> pit_now{0};  // virtual time only
    uint64_t delivered = 0;            // ticks whose handler has run
    std::thread::id mask_owner;
    int mask_depth = 0;
    bool handler_running = false;
    bool stop = false;
    std::thread ticker;
};

// Never destroyed: the tick thread or a late power_off may still look at it while
// static objects are being torn down.
Clock& clk() {
    static Clock* c = new Clock;
    return *c;
}

thread_local bool t_in_handler = false;

uint64_t real_pit(const Clock& c) {
    double secs = std::chrono::duration<double>(Steady::now() - c.start).count();
    return static_cast<uint64_t>(secs * static_cast<double>(kPitHz) * c.factor);
}

Steady::time_point wall_time_of(const Clock& c, uint64_t pit) {
    auto d = std::chrono::duration<double>(static_cast<double>(pit) /
                                           (static_cast<double>(kPitHz) * c.factor));
    return c.start + std::chrono::duration_cast<Steady::duration>(d);
}

// Precondition: lock held, nobody masks, no handler running.
void run_handler_locked(Clock& c, std::unique_lock<std::mutex>& l) {
    c.handler_running = true;
    l.unlock();
    t_in_handler = true;
    get_vector(kTimerTickVector)();
    t_in_handler = false;
    l.lock();
    c.handler_running = false;
    ++c.delivered;
    c.cv.notify_all();
}

// Virtual time: runs the handler for every tick that has fallen due, unless this
// thread masks interrupts (then its sti delivers them).
void deliver_pending() {
    if (t_in_handler) return;
    Clock& c = clk();
    std::unique_lock l(c.m);
    const auto me = std::this_thread::get_id();
    for (;;) {
        if (c.delivered >= c.pit_now.load() / kTickPit) return;
        if (c.mask_depth > 0 && c.mask_owner == me) return;
        if (c.mask_depth > 0 || c.handler_running) {
            c.cv.wait(l);
            continue;
        }
        run_handler_locked(c, l);
    }
}

void ticker_main() {
    Clock& c = clk();
    std::unique_lock l(c.m);
    while (!c.stop) {
        auto deadline = wall_time_of(c, (c.delivered + 1) * kTickPit);
        if (c.cv.wait_until(l, deadline, [&] { return c.stop; })) break;
        c.cv.wait(l, [&] { return c.stop || (c.mask_depth == 0 && !c.handler_running); });
        if (c.stop) break;
        run_handler_locked(c, l);
    }
}

uint64_t pit_since_midnight() {
    return clk().day_offset + pc::pit_clock();
}

}  // namespace

namespace pc {

uint64_t pit_clock() {
    Clock& c = clk();
    return c.virt ? c.pit_now.load() : real_pit(c);
}

uint64_t sample_clock() {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(pit_clock()) * 4800 / kPitHz);
}

bool virtual_time() {
    return clk().virt;
}
double speed_factor() {
    return clk().virt ? 0.0 : clk().factor;
}

void advance_to(uint64_t pit) {
    // Nothing can move time for a handler that waits inside itself; it would never end.
    if (t_in_handler) return;
    Clock& c = clk();
    if (!c.virt) {
        if (pit > real_pit(c)) std::this_thread::sleep_until(wall_time_of(c, pit));
        return;
    }
    uint64_t now = c.pit_now.load();
    while (now < pit && !c.pit_now.compare_exchange_weak(now, pit)) {
    }
    deliver_pending();
}

void clock_read_step() {
    if (clk().virt && !t_in_handler) advance_to(clk().pit_now.load() + kReadStepPit);
}

bool in_interrupt() {
    return t_in_handler;
}

void clock_init(const Settings& s) {
    Clock& c = clk();
    std::lock_guard l(c.m);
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
    c.start = Steady::now();
    c.pit_now = 0;
    c.delivered = 0;
    c.stop = false;
}

void clock_start() {
    Clock& c = clk();
    std::lock_guard l(c.m);
    if (c.virt || c.ticker.joinable()) return;
    c.stop = false;
    c.ticker = std::thread(ticker_main);
}

void clock_stop() {
    Clock& c = clk();
    std::thread t;
    {
        std::lock_guard l(c.m);
        c.stop = true;
        c.cv.notify_all();
        t = std::move(c.ticker);
    }
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // power_off from inside the handler: the thread ends with the process
    } else {
        t.join();
    }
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
    time_t t = clk().start_day + static_cast<time_t>(days) * 86400 + 12 * 3600;
    struct tm local;
    localtime_r(&t, &local);
    year = static_cast<uint16_t>(local.tm_year + 1900);
    month = static_cast<uint8_t>(local.tm_mon + 1);
    day = static_cast<uint8_t>(local.tm_mday);
}

}  // namespace pc

pc::InterruptHandler get_vector(int vector) {
    pc::InterruptHandler h = g_vectors[vector & 0xFF].load();
    return h ? h : empty_handler;
}

void set_vector(int vector, pc::InterruptHandler handler) {
    g_vectors[vector & 0xFF] = handler;
}

void disable_interrupts() {
    if (t_in_handler) return;  // the handler already runs masked
    Clock& c = clk();
    std::unique_lock l(c.m);
    const auto me = std::this_thread::get_id();
    if (c.mask_depth > 0 && c.mask_owner == me) {
        ++c.mask_depth;
        return;
    }
    c.cv.wait(l, [&] { return c.mask_depth == 0 && !c.handler_running; });
    c.mask_owner = me;
    c.mask_depth = 1;
}

void enable_interrupts() {
    if (t_in_handler) return;
    Clock& c = clk();
    {
        std::lock_guard l(c.m);
        if (c.mask_depth == 0 || c.mask_owner != std::this_thread::get_id()) return;
        if (--c.mask_depth > 0) return;
        c.mask_owner = {};
        c.cv.notify_all();
    }
    if (c.virt) deliver_pending();
}

void wait_for_interrupt() {
    if (t_in_handler) return;
    Clock& c = clk();
    if (c.virt) {
        pc::advance_to((c.pit_now.load() / kTickPit + 1) * kTickPit);
        return;
    }
    std::unique_lock l(c.m);
    if ((c.mask_depth > 0 && c.mask_owner == std::this_thread::get_id()) || !c.ticker.joinable()) {
        // hlt with interrupts masked (or no tick thread): let a tick's time pass.
        auto until = wall_time_of(c, (real_pit(c) / kTickPit + 1) * kTickPit);
        l.unlock();
        std::this_thread::sleep_until(until);
        return;
    }
    uint64_t seen = c.delivered;
    c.cv.wait(l, [&] { return c.delivered != seen || c.stop; });
}
