// The screen-state file: the card's whole state in one shared mapping that the programs
// a program starts inherit, so that an exporter sees exactly the screen its parent left.
//
// A file is checked before anything reads it: its length, magic, version and size, then
// every field that sizes or places a read or write (mode, width, height, text grid, the
// cursor, bank bases), so that no later bound can fall outside the mapping. A program
// holds the file (an exclusive lock) while it runs; its own children, started while it
// waits, use it freely, but an unrelated program started on it is refused.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/boot.h"
#include "vga_state.h"

namespace pc {
namespace {

int screen_fd = -1;
std::string created_path;  // a private file we made and must delete
// The same for a signal handler, which may not touch a std::string; empty when none.
char signal_path[4096];

void remove_and_end(int sig) {
    if (signal_path[0]) ::unlink(signal_path);
    // Default action, and the signal is raised again on return: the end is as before.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}
// Names the program holding the file, for its children.
constexpr const char* kHolderVariable = "STATION_SCREEN_HOLDER";

// A fresh file reads as zeros already: only what is not zero is written, so that the
// display memory a program never uses is never touched.
void init_state() {
    g_screen->magic = kScreenMagic;
    g_screen->version = kScreenVersion;
    g_screen->size = sizeof(ScreenState);
    g_screen->vga_type = 0xFF;
    vga_set_mode(0x03);
}

// Empty when the mapped state is sound; otherwise why not.
std::string check_state(const ScreenState& s) {
    if (s.magic != kScreenMagic || s.version != kScreenVersion || s.size != sizeof(ScreenState))
        return "not a screen-state file of this station";
    uint16_t w = 0, h = 0;
    if (!vga_mode_size(s.mode, w, h)) return "damaged screen-state file (unknown mode)";
    if (s.width != w || s.height != h || s.text_cols != w / 8 || s.text_rows != h / 16)
        return "damaged screen-state file (mode and size disagree)";
    // Bank bases lie in display memory (the window past them wraps as on the card).
    if (s.read_base >= kLinearSize || s.write_base >= kLinearSize)
        return "damaged screen-state file (bank base out of range)";
    // The BIOS reads and writes the text cell under the cursor.
    if (s.cursor_row >= s.text_rows || s.cursor_col >= s.text_cols)
        return "damaged screen-state file (cursor outside the text grid)";
    if (s.tseng_chip > 1 || s.config > 2) return "damaged screen-state file (card settings)";
    return {};
}

// The parent of a process, from /proc; 0 when it cannot be told.
long parent_of(long pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char line[512];
    long ppid = 0;
    if (std::fgets(line, sizeof line, f)) {
        // pid (name) state ppid: the name may hold spaces and brackets, so from the last ')'.
        const char* close = std::strrchr(line, ')');
        if (close) std::sscanf(close + 1, " %*c %ld", &ppid);
    }
    std::fclose(f);
    return ppid;
}

// The program that holds the file started this one (itself or through a shell) and
// waits for it.
bool started_by_holder() {
    const char* holder = std::getenv(kHolderVariable);
    if (!holder || !*holder) return false;
    const long want = std::strtol(holder, nullptr, 10);
    long pid = getppid();
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        if (pid == want) return true;
        pid = parent_of(pid);
    }
    return false;
}

bool map_file(const std::string& path, bool create, bool hold, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        ::close(fd);
        return false;
    };
    if (hold && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(std::strerror(errno));
        if (!started_by_holder()) return fail("in use by another program");
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a screen-state file of this station");
    bool fresh = st.st_size == 0;
    if (!fresh && static_cast<uint64_t>(st.st_size) != sizeof(ScreenState))
        return fail("not a screen-state file of this station");
    if (fresh && ftruncate(fd, sizeof(ScreenState)) != 0) return fail(std::strerror(errno));
    void* p = mmap(nullptr, sizeof(ScreenState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return fail(std::strerror(errno));
    auto* state = static_cast<ScreenState*>(p);
    if (!fresh) {
        std::string why = check_state(*state);
        if (!why.empty()) {
            munmap(p, sizeof(ScreenState));
            return fail(why);
        }
    }
    g_screen = state;
    screen_fd = fd;
    if (fresh) init_state();
    return true;
}

void unmap() {
    if (g_screen) munmap(g_screen, sizeof(ScreenState));
    if (screen_fd >= 0) ::close(screen_fd);
    g_screen = nullptr;
    screen_fd = -1;
}

}  // namespace

bool screen_open(const std::string& path, bool create, std::string& error) {
    screen_close();
    if (!create) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    return map_file(path, create, false, error);
}

void screen_close() {
    unmap();
}

bool vga_boot(std::string& error) {
    if (g_screen) return true;
    const char* vga = std::getenv("STATION_VGA");
    std::string v = vga ? vga : "";
    if (v.empty() || v == "svga") {
        g_vga_config = VgaConfig::svga;
    } else if (v == "svga256k") {
        g_vga_config = VgaConfig::svga256k;
    } else if (v == "none") {
        g_vga_config = VgaConfig::none;
    } else {
        error = "STATION_VGA: expected svga, svga256k or none, not \"" + v + "\"";
        return false;
    }
    const char* path = std::getenv("STATION_SCREEN");
    if (path && *path) {
        if (!map_file(path, true, true, error)) {
            error = "STATION_SCREEN: " + error;
            return false;
        }
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/station-screen-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) {
            error = "STATION_SCREEN: cannot create a temporary screen file: " +
                    std::string(std::strerror(errno));
            return false;
        }
        ::close(fd);
        if (!map_file(name, true, true, error)) {
            ::unlink(name.c_str());
            error = "STATION_SCREEN: " + error;
            return false;
        }
        created_path = name;
        setenv("STATION_SCREEN", name.c_str(), 1);
        // A caller that never shuts the card down (a test, a tool that just returns from
        // main) must not leave the file behind either.
        static const bool removal_at_exit = std::atexit(vga_release_private_file) == 0;
        (void)removal_at_exit;
    }
    setenv(kHolderVariable, std::to_string(getpid()).c_str(), 1);
    // Without a VGA the BIOS never left text mode, whatever an earlier program did.
    if (g_vga_config == VgaConfig::none && g_screen->mode != 0x03) vga_set_mode(0x03);
    vga_register_ports();
    return true;
}

void vga_shutdown() {
    vga_unregister_ports();
    unmap();
    signal_path[0] = '\0';
    if (!created_path.empty()) {
        ::unlink(created_path.c_str());
        const char* env = std::getenv("STATION_SCREEN");
        if (env && created_path == env) unsetenv("STATION_SCREEN");
        created_path.clear();
    }
}

void vga_remove_private_file_on_signals() {
    if (created_path.empty() || created_path.size() >= sizeof signal_path) return;
    std::memcpy(signal_path, created_path.c_str(), created_path.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_and_end;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

void vga_release_private_file() {
    if (!created_path.empty()) ::unlink(created_path.c_str());
}

}  // namespace pc
