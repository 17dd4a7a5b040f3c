#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/files.h"

extern char** environ;

namespace support {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& setting : extra) {
        const std::string key = setting.substr(0, setting.find('=') + 1);
        std::erase_if(env,
                      [&](const std::string& s) { return s.compare(0, key.size(), key) == 0; });
        env.push_back(setting);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A bare name is one of the build's programs, or else a tool found on PATH.
struct Program {
    std::string path;
    bool search_path;
};

}  // namespace

std::string bin_path(const std::string& program) {
    return std::string(STATION_BIN_DIR) + "/" + program;
}

namespace {

Program resolve(const std::string& name) {
    const bool bare = name.find('/') == std::string::npos;
    if (bare && access(bin_path(name).c_str(), X_OK) == 0) return {bin_path(name), false};
    return {name, bare};
}

// How a child is started beside what its Run says.
struct Spawn {
    int out_fd = -1;    // standard output when spec.output names no file; -1: the test's own
    int err_fd = -1;    // the same for standard error
    int input_fd = -1;  // >= 0: standard input from this descriptor instead of spec.input
    // A child left running while the test goes on (Background): output nobody reads goes to
    // /dev/null, it inherits no other descriptor, every signal reaches it as a user's
    // program's would, and (with setpriv) it dies with the thread that started it.
    bool background = false;
};

// Starts `spec.program` as `how` says. 0 or the errno of posix_spawn, with `program` set
// to what was started.
int spawn(const Run& spec, const Spawn& how, pid_t& pid, std::string& program) {
    const Program resolved = resolve(spec.program);
    program = resolved.path;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Paths are opened in the child after the chdir, so make them absolute first.
    const std::string nowhere = how.background ? "/dev/null" : "";
    const std::string in_abs =
        fs::absolute(spec.input.empty() ? fs::path("/dev/null") : spec.input).string();
    const std::string out_abs = spec.output.empty() ? nowhere : fs::absolute(spec.output).string();
    const std::string err_abs = spec.errors.empty() ? nowhere : fs::absolute(spec.errors).string();
    if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.dir.c_str());
    if (how.input_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, how.input_fd, 0);
    else if (spec.input_closed)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, in_abs.c_str(), O_RDONLY, 0);
    if (!out_abs.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out_abs.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    else if (how.out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, how.out_fd, 1);
    if (!err_abs.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err_abs.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    else if (how.err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, how.err_fd, 2);
    // A descriptor the test left inheritable (the write end of a pipe it feeds) would keep
    // the child from ever seeing the end of its input.
    if (how.background) posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The program starts with the stop signals at their defaults, whatever the test runner
    // was started with (a background job ignores SIGINT), so a test can interrupt it; a
    // background child gets every signal as the runner may have it blocked or ignored.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (how.background) {
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        flags |= POSIX_SPAWN_SETSIGMASK;
    } else {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, flags);

    std::vector<std::string> argv_strings;
    static const bool have_setpriv = have_tool("setpriv");
    const bool tied = how.background && have_setpriv;
    if (tied) argv_strings = {"setpriv", "--pdeathsig", "KILL", "--"};
    argv_strings.push_back(program);
    argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_strings = merged_environment(spec.env);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    const int spawned =
        tied || resolved.search_path
            ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
            : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return spawned;
}

int status_of(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

}  // namespace

RunResult run(const Run& spec) {
    // Output comes back through pipes, not files, so that a test may limit the size of
    // the files its programs write (a full disk) without cutting what they print.
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    RunResult r;
    if ((spec.errors.empty() && pipe2(err_pipe, O_CLOEXEC) != 0) ||
        (spec.output.empty() && pipe2(out_pipe, O_CLOEXEC) != 0)) {
        r.err = std::string("cannot make a pipe: ") + std::strerror(errno);
        return r;
    }
    pid_t pid;
    std::string program;
    const int spawned = spawn(spec, {.out_fd = out_pipe[1], .err_fd = err_pipe[1]}, pid, program);
    for (int fd : {out_pipe[1], err_pipe[1]})
        if (fd >= 0) close(fd);
    if (spawned != 0) {
        for (int fd : {out_pipe[0], err_pipe[0]})
            if (fd >= 0) close(fd);
        r.err = "cannot start " + program + ": " + std::strerror(spawned);
        return r;
    }

    // Both pipes are drained as the program writes, so neither can fill and stall it.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(spec.time_limit_seconds);
    struct Stream {
        int fd;
        std::string* text;
    } streams[2] = {{out_pipe[0], &r.out}, {err_pipe[0], &r.err}};
    int raw = 0;
    bool reaped = false;
    for (;;) {
        pollfd fds[2];
        nfds_t n = 0;
        for (const Stream& st : streams)
            if (st.fd >= 0) fds[n++] = {st.fd, POLLIN, 0};
        int wait_ms = -1;
        const auto now = std::chrono::steady_clock::now();
        if (spec.time_limit_seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                r.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        // The program is still running while its output pipes are open; with both
        // outputs in files, it is asked directly.
        if (n == 0 && (spec.output.empty() || spec.errors.empty())) break;
        if (n == 0) {
            const pid_t got = waitpid(pid, &raw, WNOHANG);
            if (got == pid) {
                reaped = true;
                break;
            }
            if (got < 0 && errno != EINTR) break;
            wait_ms = wait_ms < 0 ? 10 : std::min(wait_ms, 10);
        }
        if (poll(fds, n, wait_ms) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (Stream& st : streams) {
                if (st.fd != fds[i].fd) continue;
                char buf[4096];
                const ssize_t got = read(st.fd, buf, sizeof buf);
                if (got > 0) {
                    st.text->append(buf, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(st.fd);
                    st.fd = -1;
                }
            }
        }
    }
    for (const Stream& st : streams)
        if (st.fd >= 0) close(st.fd);
    while (!reaped && waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(raw) && !r.timed_out ? WEXITSTATUS(raw) : -1;
    if (WIFSIGNALED(raw)) r.killed_by = WTERMSIG(raw);
    if (!spec.output.empty()) r.out = read_text(spec.output);
    if (!spec.errors.empty()) r.err = read_text(spec.errors);
    return r;
}

Process::Process(const Run& spec) {
    int fds[2] = {-1, -1};
    if (spec.output.empty() && pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        return;
    }
    std::string program;
    const int spawned = spawn(spec, {.out_fd = fds[1]}, pid_, program);
    if (fds[1] >= 0) close(fds[1]);
    if (spawned != 0) {
        if (fds[0] >= 0) close(fds[0]);
        pid_ = -1;
        error_ = "cannot start " + program + ": " + std::strerror(spawned);
        return;
    }
    fd_ = fds[0];
}

Process::~Process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (fd_ >= 0) close(fd_);
}

std::string Process::line(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string l = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return l;
        }
        if (fd_ < 0) return "";
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return "";
        char buf[256];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            continue;  // what came before the end may still hold a last line
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

int Process::wait(double seconds) {
    if (pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int raw = 0;
        const pid_t got = waitpid(pid_, &raw, WNOHANG);
        if (got == pid_) {
            pid_ = -1;
            status_ = status_of(raw);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) return -1;
        usleep(10000);
    }
}

void Process::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

Background::Background(const Run& spec, int input_fd) {
    std::string program;
    const int spawned = spawn(spec, {.input_fd = input_fd, .background = true}, pid_, program);
    if (spawned != 0) {
        pid_ = -1;
        error_ = "cannot start " + program + ": " + std::strerror(spawned);
        return;
    }
    started_ = true;
}

Background::~Background() { stop(); }

bool Background::running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    pid_ = -1;
    return false;
}

int Background::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() > end) {
            stop();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

void Background::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

void Background::stop() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running()) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

Run station_run(const std::string& program, std::vector<std::string> args,
                std::vector<std::string> env) {
    Run spec;
    spec.program = program;
    spec.args = std::move(args);
    spec.env = {"STATION_DISPLAY=none", "STATION_SPEED=max"};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    return spec;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) out.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
        } else if (c == '\'') {
            while (++i < text.size() && text[i] != '\'') word += text[i];
        } else if (c == '"') {
            while (++i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size() && std::strchr("\"\\$`", text[i + 1]))
                    ++i;
                word += text[i];
            }
        } else {
            word += c;
        }
    }
    if (in_word) out.push_back(word);
    return out;
}

bool have_tool(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace support
