// Real-time runs of the station programs against live sources: a sound server of the
// test's own (a null sink whose monitor is the default capture source, with recordings
// played into it by paplay) and a pipe fed at a receiver's pace.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace live_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of the test's own, removed with everything in it.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "live_XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& name) const { return path / name; }
};

// A child process: argv run in `dir` with extra "NAME=value" environment entries,
// standard output and error to files there, standard input from `stdin_fd` (or
// /dev/null). Killed on destruction if it is still running.
class Child {
  public:
    Child(const fs::path& dir, std::vector<std::string> argv, std::vector<std::string> env,
          int stdin_fd = -1, const std::string& out = "stdout.txt",
          const std::string& err = "stderr.txt") {
        // Everything the child needs is made before the fork: the test has threads.
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& x : env) replaced |= x.substr(0, x.find('=')) == name;
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> envp, args;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::string out_path = (dir / out).string(), err_path = (dir / err).string();
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ != 0) return;
        // Nothing outlives a test that dies: a sound server would wait forever otherwise.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (chdir(dir.c_str()) != 0) _exit(127);
        int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == 0) return true;
        if (r == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    // The exit status, or -1 when it has not ended within `limit` (it is then killed).
    int wait(std::chrono::milliseconds limit) {
        auto end = Clock::now() + limit;
        while (running()) {
            if (Clock::now() > end) {
                stop();
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    void stop() {
        if (!running()) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(20ms);
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

inline bool have_program(const std::string& name) {
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// A sound server of its own: its socket, runtime folder and set-up in `dir`, none of the
// system's; a null sink at 48 kHz whose monitor is the default source. Its clients are
// pointed at it by environment() (the test's own environment as well, so that every
// child started after it finds it). Stopped on destruction, whatever happened.
class SoundServer {
  public:
    explicit SoundServer(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir / "run");
        std::ofstream(dir / "server.pa")
            << "load-module module-native-protocol-unix socket=" << (dir / "native").string()
            << " auth-anonymous=1\n"
            << "load-module module-null-sink sink_name=station rate=48000\n"
            << "set-default-sink station\n"
            << "set-default-source station.monitor\n";
        // No client may start a server of its own when this one is gone.
        std::ofstream(dir / "client.conf") << "autospawn = no\n";
        env_ = {"PULSE_SERVER=unix:" + (dir / "native").string(),
                "PULSE_CLIENTCONFIG=" + (dir / "client.conf").string(),
                "PULSE_RUNTIME_PATH=" + (dir / "run").string(),
                "XDG_RUNTIME_DIR=" + (dir / "run").string()};
        for (const std::string& e : env_) {
            auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // As root it warns that it is meant for a user session; -n keeps the system's
        // default set-up out, --system is not wanted.
        daemon_ = std::make_unique<Child>(
            dir,
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no",
                                     "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--use-pid-file=no", "-F", (dir / "server.pa").string()},
            std::vector<std::string>{"HOME=" + dir.string()}, -1, "server.out", "server.log");
        auto end = Clock::now() + 10s;
        while (Clock::now() < end && daemon_->running()) {
            if (std::system("pactl info > /dev/null 2>&1") == 0) {
                up_ = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~SoundServer() { stop(); }
    bool up() const { return up_; }
    std::string log() const { return read_text(dir_ / "server.log"); }
    // The server going away at once, as when it crashes.
    void kill_now() {
        daemon_->signal(SIGKILL);
        daemon_->wait(5s);
    }
    void stop() {
        if (daemon_) daemon_->stop();
        for (const std::string& e : env_) unsetenv(e.substr(0, e.find('=')).c_str());
        env_.clear();
    }

  private:
    fs::path dir_;
    std::vector<std::string> env_;
    std::unique_ptr<Child> daemon_;
    bool up_ = false;
};

// Runs a tool to its end; true on exit status 0.
inline bool run_tool(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// A synthetic pass as a recording at `rate`, made by the synthesiser tool.
inline bool make_pass(const fs::path& wav, int rate, const std::string& format) {
    return run_tool("'" + std::string(STATION_BIN_DIR) + "/aptsynth' '" + wav.string() + "' " +
                    std::to_string(rate) + " " + format) &&
           fs::exists(wav);
}

// Plays a recording into the sound server's sink, in real time.
inline std::unique_ptr<Child> play(const fs::path& dir, const fs::path& wav) {
    return std::make_unique<Child>(dir, std::vector<std::string>{"paplay", wav.string()},
                                   std::vector<std::string>{}, -1, "paplay.out", "paplay.err");
}

inline std::string program(const std::string& name) {
    return std::string(STATION_BIN_DIR) + "/" + name;
}

// Where the NOAA sync A burst begins in each 2400-sample line; -1 where there is none.
// Found roughly as the first rising edge (above 192 after below 64) with six more within
// 34 samples, then placed where the line matches the burst's shape best: live levels move
// while the automatic gain settles, and a fixed threshold would see an edge move by a
// sample where nothing was lost.
inline std::vector<int> sync_offsets(const std::vector<uint8_t>& file) {
    // Sync A at 4800 samples a second: four low words, then seven cycles of 1040 Hz
    // (two words high, two low) at 4160 words a second.
    constexpr int kLen = 40;
    double shape[kLen], mean = 0;
    for (int i = 0; i < kLen; ++i) {
        int word = int((i + 0.5) * 4160 / 4800);
        shape[i] = word >= 4 && word < 32 && (word - 4) % 4 < 2 ? 1 : -1;
        mean += shape[i] / kLen;
    }
    for (double& v : shape) v -= mean;
    std::vector<int> offsets;
    for (size_t base = 0; base + 2400 <= file.size(); base += 2400) {
        const uint8_t* l = file.data() + base;
        std::vector<int> rises;
        bool low = false;
        for (int i = 0; i < 2400; ++i) {
            if (l[i] < 64) low = true;
            if (l[i] > 192 && low) {
                rises.push_back(i);
                low = false;
            }
        }
        int rough = -1;
        for (size_t k = 0; k + 6 < rises.size() && rough < 0; ++k)
            if (rises[k + 6] - rises[k] < 34) rough = rises[k];
        int best = -1;
        double best_score = -1e300;
        // The burst's first rise is four words (about five samples) into the shape.
        for (int at = rough - 9; rough >= 0 && at <= rough - 1; ++at) {
            if (at < 0 || at + kLen > 2400) continue;
            double score = 0;
            for (int i = 0; i < kLen; ++i) score += shape[i] * l[at + i];
            if (score > best_score) best_score = score, best = at;
        }
        offsets.push_back(best);
    }
    return offsets;
}

// The lines whose sync A is not where line 0 has it, as "line:place" for a message.
inline std::string misplaced(const std::vector<int>& offsets) {
    std::string s;
    for (size_t k = 0; k < offsets.size(); ++k)
        if (offsets[k] != offsets[0] || offsets[k] < 0)
            s += " " + std::to_string(k) + ":" + std::to_string(offsets[k]);
    return s;
}

// Writes signed 16-bit PCM to a pipe at the real rate, a few milliseconds at a time as a
// receiver delivers it. Optionally stops for `stall` after `stall_at` bytes (then goes on
// at its pace, or with `catch_up` writes what it owes at once, as a receiver's buffer
// lets out what piled up), and closes the pipe after `close_at` bytes.
class PacedWriter {
  public:
    PacedWriter(std::vector<uint8_t> pcm, int rate, int fd) : pcm_(std::move(pcm)), rate_(rate), fd_(fd) {}
    size_t stall_at = SIZE_MAX;
    std::chrono::milliseconds stall{0};
    bool catch_up = false;
    size_t close_at = SIZE_MAX;

    void start() {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedWriter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    void run() {
        ::signal(SIGPIPE, SIG_IGN);
        const size_t chunk = static_cast<size_t>(rate_) / 50 * 2;  // 20 ms
        auto due = Clock::now();
        bool stalled = false;
        for (size_t at = 0; at < pcm_.size() && !stop_;) {
            if (at >= close_at) break;
            if (!stalled && at >= stall_at) {
                stalled = true;
                std::this_thread::sleep_for(stall);
                if (!catch_up) due = Clock::now();
            }
            std::this_thread::sleep_until(due);
            size_t n = std::min({chunk, pcm_.size() - at, close_at - at});
            ssize_t w = write(fd_, pcm_.data() + at, n);
            if (w <= 0) break;
            at += static_cast<size_t>(w);
            due += std::chrono::microseconds(static_cast<int64_t>(w) * 500000 / rate_);
        }
        close(fd_);
        fd_ = -1;
    }

    std::vector<uint8_t> pcm_;
    int rate_;
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace live_test
