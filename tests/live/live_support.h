// Real-time runs of the station programs against live sources: a sound server of the
// test's own (a null sink whose monitor is the default capture source, with recordings
// played into it by paplay) and a pipe fed at a receiver's pace.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/sync_shape.h"
#include "tests/support/temp_dir.h"

namespace live_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using support::Background;
using support::read_bytes;
using support::read_text;

// A sound server of its own: its socket, runtime folder, cookie and set-up in `dir`, none
// of the system's or the user's; a null sink at 48 kHz whose monitor is the default
// source. Its clients are pointed at it through the test's own environment, so that every
// child started after it finds it. Stopped on destruction, whatever happened, and killed
// with the test process if that dies first.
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
        // No client may start a server of its own when this one is gone, nor write a
        // cookie into the user's home.
        std::ofstream(dir / "client.conf") << "autospawn = no\ncookie-file = "
                                           << (dir / "cookie").string() << "\n";
        env_ = {"PULSE_SERVER=unix:" + (dir / "native").string(),
                "PULSE_CLIENTCONFIG=" + (dir / "client.conf").string(),
                "PULSE_COOKIE=" + (dir / "cookie").string(),
                "PULSE_RUNTIME_PATH=" + (dir / "run").string(),
                "XDG_RUNTIME_DIR=" + (dir / "run").string()};
        for (const std::string& e : env_) {
            auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // -n keeps the system's default set-up out; as root it warns that it is meant for
        // a user session, which is what it is here.
        daemon_ = std::make_unique<Background>(support::Run{
            .program = "pulseaudio",
            .args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                     "--use-pid-file=no", "-F", (dir / "server.pa").string()},
            .env = {"HOME=" + dir.string()},
            .dir = dir,
            .output = dir / "server.out",
            .errors = dir / "server.log"});
        auto end = Clock::now() + 10s;
        while (Clock::now() < end && daemon_->running()) {
            if (support::run({.program = "pactl", .args = {"info"}, .time_limit_seconds = 5})
                    .status == 0) {
                up_ = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~SoundServer() { stop(); }
    bool up() const { return up_; }
    std::string log() const { return daemon_->error() + read_text(dir_ / "server.log"); }
    // The server hanging (SIGSTOP), as a sound server that stops answering, and
    // coming back.
    void freeze() { daemon_->signal(SIGSTOP); }
    void thaw() { daemon_->signal(SIGCONT); }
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
    std::unique_ptr<Background> daemon_;
    bool up_ = false;
};

// A station program in real time, its output and errors in stdout.txt and stderr.txt in
// `dir`, its own screen-state file there too: a run the test has to kill leaves nothing in
// the temporary folder.
inline support::Run live_run(const fs::path& dir, const std::string& program,
                             std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<std::string> all = {"STATION_SPEED=1", "STATION_DISPLAY=none",
                                    "STATION_SCREEN=" + (dir / "screen.state").string()};
    all.insert(all.end(), env.begin(), env.end());
    return {.program = program,
            .args = std::move(args),
            .env = std::move(all),
            .dir = dir,
            .output = dir / "stdout.txt",
            .errors = dir / "stderr.txt"};
}

// A synthetic pass as a recording at `rate`, made by the synthesiser tool.
inline bool make_pass(const fs::path& wav, int rate, const std::string& format) {
    return support::run({.program = "aptsynth",
                         .args = {wav.string(), std::to_string(rate), format},
                         .time_limit_seconds = 60})
                   .status == 0 &&
           fs::exists(wav);
}

// Runs sox to its end; true when it succeeded.
inline bool sox(std::vector<std::string> args) {
    return support::run({.program = "sox", .args = std::move(args), .time_limit_seconds = 60})
               .status == 0;
}

// Plays a recording into the sound server's sink, in real time.
inline std::unique_ptr<Background> play(const fs::path& dir, const fs::path& wav) {
    return std::make_unique<Background>(support::Run{.program = "paplay",
                                                     .args = {wav.string()},
                                                     .dir = dir,
                                                     .output = dir / "paplay.out",
                                                     .errors = dir / "paplay.err"});
}

// An X server of the test's own (Xvfb), for a program's window; killed with the test.
// Empty `display` when it did not start.
struct XServer {
    static bool there() { return access("/usr/bin/Xvfb", X_OK) == 0; }
    XServer() {
        // Two servers started at once may pick the same display number, and one of them dies.
        for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) {
            process = std::make_unique<support::Process>(support::Run{
                .program = "/usr/bin/Xvfb",
                .args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}});
            const std::string number = process->line();
            if (!number.empty()) display = ":" + number;
        }
    }
    std::string display;  // as DISPLAY wants it
    std::unique_ptr<support::Process> process;
};

// Where the NOAA sync A burst begins in each 2400-sample line; -1 where there is none.
// Found roughly as the first rising edge (above 192 after below 64) with six more within
// 34 samples, then placed where the line matches the burst's shape best: live levels move
// while the automatic gain settles, and a fixed threshold would see an edge move by a
// sample where nothing was lost.
inline std::vector<int> sync_offsets(const std::vector<uint8_t>& file) {
    constexpr int kLen = int(support::kSyncShapeLength);
    const auto shape = support::sync_a_shape();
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
