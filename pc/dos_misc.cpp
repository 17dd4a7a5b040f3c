// DOS console output, the bell, time of day and program exec.
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "machine_internal.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/monitor.h"
#include "pc/video.h"

extern char** environ;

namespace {

// Marks the environment of a program started through dos_exec.
constexpr const char* kChildSetting = "STATION_CHILD";

// A started program (an exporter) shares its parent's screen, which holds the parent's
// picture: its console output goes to the real standard output only, so that a message
// such as an exporter's "Error" never lands in the picture the next export reads.
bool console_on_screen() {
    static const bool child = std::getenv(kChildSetting) != nullptr;
    return !child;
}

// On the screen, as the C library's text-mode standard output and the DOS console show
// it: a line end is CR LF and a tab goes on to the next multiple of eight columns. The
// bytes that reach the real standard output stay as the program wrote them.
void console_byte(char c) {
    if (c == 7) {
        pc::monitor_beep();
    } else if (!console_on_screen()) {
        // standard output only
    } else if (c == '\n') {
        bios_teletype('\r');
        bios_teletype('\n');
    } else if (c == '\t') {
        uint8_t row, col;
        bios_get_cursor(row, col);
        for (int n = 8 - col % 8; n > 0; --n) bios_teletype(' ');
    } else {
        bios_teletype(static_cast<uint8_t>(c));
    }
    std::fwrite(&c, 1, 1, stdout);
}

// A person at a terminal should see a "\r" progress line as it is written.
void console_done() {
    static const bool tty = isatty(STDOUT_FILENO);
    if (tty) std::fflush(stdout);
}

bool is_program(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string strip_exe(const std::string& name) {
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

std::string find_program(const std::string& program) {
    std::string base = strip_exe(program);
    bool has_dir = program.find_first_of("\\/:") != std::string::npos;
    std::vector<std::string> dirs;
    if (has_dir) {
        dirs.push_back("");
    } else {
        dirs.push_back(".");
        dirs.push_back(pc::program_directory());
    }
    for (const std::string& dir : dirs) {
        for (const std::string& name : {base, program}) {
            std::string dos = dir.empty() ? name : dir + "/" + name;
            std::string path = dos_resolve(dos);
            if (is_program(path)) return path;
        }
    }
    return "";
}

// The child shares the screen but not the window, the signal or the script: those
// belong to the program that started it.
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "STATION_DISPLAY=", 16) == 0 ||
            std::strncmp(*e, "STATION_SIGNAL=", 15) == 0 ||
            std::strncmp(*e, "STATION_KEYS=", 13) == 0 ||
            std::strncmp(*e, "STATION_CHILD=", 14) == 0)
            continue;
        env.push_back(*e);
    }
    env.push_back("STATION_DISPLAY=none");
    env.push_back("STATION_SIGNAL=none");
    env.push_back(std::string(kChildSetting) + "=1");
    return env;
}

}  // namespace

void dos_putc(char c) {
    console_byte(c);
    console_done();
}

void dos_puts(const char* s) {
    for (; *s; ++s) console_byte(*s);
    console_done();
}

int dos_printf(const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    if (static_cast<size_t>(n) < sizeof small) {
        for (int i = 0; i < n; ++i) console_byte(small[i]);
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        va_start(ap, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        for (int i = 0; i < n; ++i) console_byte(big[i]);
    }
    console_done();
    return n;
}

void dos_bell() {
    dos_putc(7);
}

void dos_get_time(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
    pc::service_interrupts();
    pc::note_program_activity();
    pc::clock_read_step();
    pc::time_of_day(hour, minute, second, hundredths);
}

void dos_get_date(uint16_t& year, uint8_t& month, uint8_t& day) {
    pc::date_today(year, month, day);
}

int dos_exec(const std::string& program, const std::vector<std::string>& argv) {
    std::string path = find_program(program);
    if (path.empty()) return -1;
    std::vector<std::string> args = argv;
    if (args.empty()) args.push_back(program);
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> env = child_environment();
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // What the parent wrote must be in its files and on the terminal before the child.
    std::fflush(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, cargs.data(), cenv.data()) != 0)
        return -1;
    int status = 0;
    if (!pc::wait_for_child(pid, status)) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
