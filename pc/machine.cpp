// Boot and shutdown of the machine around a program.
#include "pc/machine.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "machine_internal.h"
#include "pc/adaptors.h"
#include "pc/boot.h"
#include "pc/monitor.h"
#include "vga_state.h"

namespace pc {

namespace {

// Boot is the program's thread's; shutdown also runs from an exit guard, on whichever
// thread ends the process.
std::mutex g_stage_mutex;
int g_stage = 0;  // how far boot got: 1 screen, 2 monitor, 3 adaptors, 4 clock
std::thread::id g_cpu_thread;

// The private screen-state file this program made (none when STATION_SCREEN named one or
// the parent's is inherited), kept where a signal handler can reach it without locks.
char g_private_screen[PATH_MAX];
std::atomic<bool> g_have_private_screen{false};  // the program's thread, the signal handler
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Every way out that does not pass machine_shutdown() still removes it: unlink is safe in
// a signal handler, and removing it twice does no harm.
void remove_private_screen() {
    if (g_have_private_screen.exchange(false)) ::unlink(g_private_screen);
}

// SIGINT, SIGTERM and SIGHUP: the first is taken by the program's thread as an Esc at its
// next keyboard call (take_stop_signal), so a capture ends as it would at the key; the
// second ends the program at once.
std::atomic<int> g_pending_signal{0};  // set by the signal handler, taken by the program's thread
std::atomic<int> g_signals_seen{0};    // the signal handler's, on whichever thread it runs
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop_signal(int sig) {
    if (g_signals_seen.fetch_add(1) == 0) {
        g_pending_signal.store(sig);
        return;
    }
    remove_private_screen();
    ::_exit(128 + sig);
}

std::terminate_handler g_previous_terminate = nullptr;

void on_terminate() {
    remove_private_screen();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void install_exit_guards() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kStopSignals) {
            struct sigaction old {};
            // A signal ignored when the program started (nohup, a background job) stays so.
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            struct sigaction sa {};
            sa.sa_handler = on_stop_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            sigaction(sig, &sa, nullptr);
        }
        g_previous_terminate = std::set_terminate(on_terminate);
        std::atexit(remove_private_screen);  // a program that calls exit() itself
    });
}

// After vga_boot: note the file it made, if it made one.
void note_private_screen(bool named_before) {
    const char* path = std::getenv("STATION_SCREEN");
    if (named_before || !path || std::strlen(path) >= sizeof g_private_screen) return;
    std::memcpy(g_private_screen, path, std::strlen(path) + 1);
    g_have_private_screen.store(true);
}

bool boot(std::string& error) {
    g_cpu_thread = std::this_thread::get_id();
    Settings s;
    if (!read_settings(s, error)) return false;
    install_settings(s);
    clock_init(s);
    mouse_init(s.mouse);
    if (!keyboard_init(s, error)) return false;
    std::lock_guard l(g_stage_mutex);
    const char* named = std::getenv("STATION_SCREEN");
    const bool named_before = named && *named;
    if (!vga_boot(error)) return false;
    note_private_screen(named_before);
    g_stage = 1;
    if (!monitor_start(error)) return false;
    g_stage = 2;
    if (!adaptors_boot(error)) return false;
    g_stage = 3;
    // After the window and the sources, which may take the signals for themselves.
    vga_remove_private_file_on_signals();
    clock_start();
    g_stage = 4;
    return true;
}

}  // namespace

void machine_shutdown() {
    int stage;
    {
        std::lock_guard l(g_stage_mutex);
        stage = g_stage;
        g_stage = 0;
    }
    // A stop signal is acted on within a second: the sound card's closing (at most half
    // a second, for a sound server that has frozen) and the window's share one wait. A
    // window whose beeper that server holds would not close in the rest of it either.
    constexpr uint64_t kShutdownWait = 800'000'000;
    const uint64_t deadline = monotonic_ns() + kShutdownWait;
    if (stage >= 4) clock_stop();
    if (stage >= 3) adaptors_shutdown();
    if (stage >= 2) monitor_stop(deadline);
    if (stage >= 1) vga_shutdown();
    g_have_private_screen.store(false);  // vga_shutdown removed it
}

bool stop_signal_pending() {
    return g_pending_signal.load(std::memory_order_relaxed) != 0;
}

bool stop_signal_seen() {
    return g_signals_seen.load(std::memory_order_relaxed) != 0;
}

int take_stop_signal() {
    return g_pending_signal.exchange(0);
}

int run(int argc, char** argv, ProgramMain program_main) {
    install_exit_guards();
    std::string error;
    if (!boot(error)) {
        machine_shutdown();
        std::fprintf(stderr, "%s\n", error.c_str());
        // Stopped before it began (waiting for a key script on a FIFO): as a second
        // signal would end it.
        const int sig = take_stop_signal();
        return sig ? 128 + sig : 2;
    }
    int status = program_main(argc, argv);
    std::fflush(stdout);
    machine_shutdown();
    return status;
}

void power_off(int status) {
    if (std::this_thread::get_id() == g_cpu_thread) {
        machine_shutdown();
        std::exit(status);  // flushes and closes every stdio stream
    }
    // From another thread (a closed window) the program still runs on its own thread,
    // which owns the machine: keep every byte written so far, and end without touching
    // what the program may be using this very moment.
    remove_private_screen();
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string program_directory() {
    static const std::string dir = [] {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string(".");
        std::string path(buf, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }();
    return dir;
}

void boot_for_tests() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string error;
        if (!boot(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(2);
        }
        std::atexit(machine_shutdown);
    });
}

void boot_for_tests(const std::vector<std::string>& overrides) {
    for (const std::string& o : overrides) {
        size_t eq = o.find('=');
        if (eq == std::string::npos) continue;
        setenv(o.substr(0, eq).c_str(), o.substr(eq + 1).c_str(), 1);
    }
    boot_for_tests();
}

}  // namespace pc
