// Starting a program as a child process without a shell: arguments pass unquoted, the
// environment is the test's own plus the given settings, output is collected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct Run {
    std::string program{};  // a path, or a bare name: the build's program, else one on PATH
    std::vector<std::string> args{};  // argv[1..]
    std::vector<std::string> env{};   // "NAME=value", added to or replacing the test's own
    std::filesystem::path dir{};      // working directory; empty: the test's own
    std::filesystem::path input{};    // standard input from this file; empty: /dev/null
    bool input_closed = false;        // no standard input at all (descriptor 0 closed)
    int time_limit_seconds = 0;       // >0: the program is killed after this long
    std::filesystem::path output{};   // standard output into this file; empty: only in out
    std::filesystem::path errors{};   // standard error into this file; empty: only in err
};

struct RunResult {
    int status = -1;    // the exit status; -1 when the program could not start or was killed
    int killed_by = 0;  // the signal that ended the program, if one did
    bool timed_out = false;
    std::string out, err;
};

RunResult run(const Run& spec);

// A program left running while the test talks to it (a window, a server, a capture to
// interrupt): its standard output is read line by line unless `output` names a file, its
// standard error is the test's own unless `errors` does. Killed when the object goes, if
// still running. `time_limit_seconds` of the Run is not used.
class Process {
  public:
    explicit Process(const Run& spec);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }  // why it did not start
    // The next line of its output, or "" after `seconds` without one or at its end.
    std::string line(double seconds = 10);
    // Its exit status (128 + the signal that ended it), or -1 while it still runs after
    // `seconds`.
    int wait(double seconds = 10);
    void signal(int sig);

  private:
    int pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    std::string buffer_, error_;
};

// A station program headless in virtual time: STATION_DISPLAY=none, STATION_SPEED=max,
// then `env`.
Run station_run(const std::string& program, std::vector<std::string> args = {},
                std::vector<std::string> env = {});

// The program's path in the build's bin directory.
std::string bin_path(const std::string& program);

// Splits a command-line text into words as a POSIX shell would for plain words: blanks
// separate, '...' is literal, "..." keeps blanks, a backslash takes the next character.
// For tests whose cases read best as one line ("/n /l5 N.DAT"); nothing is expanded.
std::vector<std::string> words(const std::string& text);

// A program left running while the test goes on: a server, a capture the test feeds or
// signals. Its output and errors go to the files `spec.output` and `spec.errors` (empty:
// /dev/null), never to pipes nobody drains while the test waits; `time_limit_seconds` is
// not used (wait() takes the limit). Stopped when the object goes; where setpriv is
// installed (util-linux), also killed if the thread that started it dies first, so that a
// test killed by its runner leaves no server behind. Start it from the test's own thread.
class Background {
  public:
    // `input_fd` >= 0: standard input from that descriptor (kept open by the caller)
    // instead of `spec.input`.
    explicit Background(const Run& spec, int input_fd = -1);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }  // why it did not start
    bool running();
    // The exit status, 128 + the signal's number when a signal ended it, or -1 when it
    // has not ended within `limit` (it is then stopped).
    int wait(std::chrono::milliseconds limit);
    void signal(int sig);
    // SIGTERM, then SIGKILL if it is still there two seconds later.
    void stop();

  private:
    pid_t pid_ = -1;
    bool started_ = false;
    int status_ = -1;
    std::string error_;
};

// True when `program` is found on PATH (for tests that need an outside tool).
bool have_tool(const std::string& program);

}  // namespace support
