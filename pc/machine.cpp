// Boot and shutdown of the machine around a program.
#include "pc/machine.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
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

std::mutex g_stage_mutex;
int g_stage = 0;  // how far boot got: 1 screen, 2 monitor, 3 adaptors, 4 clock
std::thread::id g_cpu_thread;

bool boot(std::string& error) {
    g_cpu_thread = std::this_thread::get_id();
    Settings s;
    if (!read_settings(s, error)) return false;
    install_settings(s);
    clock_init(s);
    mouse_init(s.mouse);
    if (!keyboard_init(s, error)) return false;
    std::lock_guard l(g_stage_mutex);
    if (!vga_boot(error)) return false;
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
    if (stage >= 4) clock_stop();
    if (stage >= 3) adaptors_shutdown();
    if (stage >= 2) monitor_stop();
    if (stage >= 1) vga_shutdown();
}

int run(int argc, char** argv, ProgramMain program_main) {
    std::string error;
    if (!boot(error)) {
        machine_shutdown();
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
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
