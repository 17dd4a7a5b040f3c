/*
 * Runs the streak program as a child process in a fresh temporary folder and turns what it leaves
 * there into a CaptureRun. The child's rows and both its output streams go to files; the parent
 * polls the child, reports progress from the size of the growing capture file, and reads the files
 * once the child has ended. A stop signal reaches the polling loop through one process-wide flag
 * that the handler sets. The folder goes last, after rows and messages have been copied into the
 * result.
 */
#include "capture_adapter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace pass2png {
namespace {

namespace fs = std::filesystem;

// Set in the handler and read by the polling loop, hence a type that a signal handler may write.
volatile sig_atomic_t stop_signal = 0;
void note_stop(int signal_number) { stop_signal = signal_number; }

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last non-empty line, with the console's CRs taken out.
std::string last_line(std::string text) {
    // CR and LF both end a line and empty pieces are skipped, so "10\r20\r\n" gives "20"; text
    // after the last break wins when there is any.
    std::string line, last;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty()) last = line;
            line.clear();
        } else {
            line += c;
        }
    }
    return line.empty() ? last : line;
}

long file_lines(const fs::path& path) {
    struct stat st;
    // A row is 2400 bytes and a part-written one is not counted: 5000 bytes are 2 lines. Before
    // the child has created the file the answer is 0.
    return stat(path.c_str(), &st) == 0 ? long(st.st_size / 2400) : 0;
}

}  // namespace

CaptureRun capture_pass(const std::string& signal,
                        const std::function<void(long lines)>& progress) {
    CaptureRun run;
    const std::string streak = own_directory() + "/streak";
    if (access(streak.c_str(), X_OK) != 0) {
        run.message = "cannot run the station's capture program " + streak;
        return run;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pass2png-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> dir_name(pattern.begin(), pattern.end());
    dir_name.push_back('\0');
    if (!mkdtemp(dir_name.data())) {
        run.message = std::string("cannot make a working folder: ") + std::strerror(errno);
        return run;
    }
    const fs::path dir = dir_name.data();
    const fs::path capture = dir / "PASS.DAT";
    const fs::path console = dir / "console.txt";
    const fs::path errors = dir / "errors.txt";

    pid_t pid = fork();
    if (pid == 0) {
        // A headless PC in virtual time: the recording plays as fast as the capture takes
        // it, no sample lost, and its end gives the capture the Esc that stops it.
        setenv("STATION_SIGNAL", signal.c_str(), 1);
        setenv("STATION_SPEED", "max", 1);
        setenv("STATION_DISPLAY", "none", 1);
        setenv("STATION_VGA", "svga", 1);
        setenv("STATION_MOUSE", "no", 1);
        unsetenv("STATION_KEYS");
        unsetenv("STATION_SCREEN");
        unsetenv("STATION_WAVELOCK_BASE");
        int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        // The capture is told the bare name PASS.DAT, so it must start inside the working folder;
        // this is also why a path in `signal` has to be absolute.
        if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(streak.c_str(), "streak", "PASS.DAT", "/n", "/l32767", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves without flushing stdio buffers copied from
        // the parent.
        _exit(127);
    }
    int status = 0;
    if (pid < 0) {
        run.message = std::string("cannot start the capture: ") + std::strerror(errno);
    } else {
        // Ctrl-C or a kill ends the capture and still clears the working folder away;
        // a signal the caller ignores (nohup) stays ignored.
        struct sigaction on_stop {}, old_int {}, old_term {}, old_hup {};
        // With no SA_RESTART flag, a signal cuts the usleep below short and the loop sees it at
        // once.
        on_stop.sa_handler = note_stop;
        for (auto [number, old] : {std::pair{SIGINT, &old_int}, std::pair{SIGTERM, &old_term},
                                   std::pair{SIGHUP, &old_hup}}) {
            sigaction(number, &on_stop, old);
            if (old->sa_handler == SIG_IGN) sigaction(number, old, nullptr);
        }
        for (;;) {
            if (stop_signal) kill(pid, SIGKILL);  // its capture is thrown away anyway
            // WNOHANG returns 0 while the child runs; once it has been killed the wait may block,
            // as its end is near.
            pid_t done = waitpid(pid, &status, stop_signal ? 0 : WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) break;
            if (progress) progress(file_lines(capture));
            usleep(100000);
        }
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        sigaction(SIGHUP, &old_hup, nullptr);
    }
    // A stop outranks even a capture that finished in the meantime, and leaves the rows empty.
    if (stop_signal) {
        run.status = CaptureStatus::stopped;
        run.message = "stopped";
    } else if (pid >= 0) {
        const std::string said = read_text(console);
        const std::string complaint = last_line(read_text(errors));
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            std::ifstream in(capture, std::ios::binary);
            run.rows.assign(std::istreambuf_iterator<char>(in), {});
            // Drops an unfinished last row: 5000 bytes become 4800.
            run.rows.resize(run.rows.size() / 2400 * 2400);
            run.status = CaptureStatus::ok;
        } else if (said.find("SYNCING") != std::string::npos &&
                   said.find("file created") == std::string::npos) {
            // The search ran to the end of the recording without seeing a line.
            run.status = CaptureStatus::no_sync;
            run.message = "no NOAA line sync found: no APT signal in it";
        } else if (!complaint.empty()) {
            run.message = complaint;
        } else {
            const std::string line = last_line(said);
            run.message = "the capture failed" + (line.empty() ? std::string() : ": " + line);
        }
    }
    // The error_code form does not throw, so a failed removal cannot cost the caller the result.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return run;
}

std::string own_directory() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    return fs::path(path).parent_path().string();
}

}  // namespace pass2png
