#include "tests/support/run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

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

}  // namespace

std::string bin_path(const std::string& program) {
    return std::string(STATION_BIN_DIR) + "/" + program;
}

RunResult run(const Run& spec) {
    TempDir side("run");
    const fs::path out_file = spec.output.empty() ? side / "stdout" : spec.output;
    const fs::path err_file = side / "stderr";
    const std::string input = spec.input.empty() ? "/dev/null" : spec.input.string();
    // A bare name is one of the build's programs, or else a tool found on PATH.
    const bool bare = spec.program.find('/') == std::string::npos;
    const bool ours = bare && access(bin_path(spec.program).c_str(), X_OK) == 0;
    const std::string program = ours ? bin_path(spec.program) : spec.program;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Paths are opened in the child after the chdir, so make them absolute first.
    const std::string in_abs = fs::absolute(input).string();
    const std::string out_abs = fs::absolute(out_file).string();
    const std::string err_abs = fs::absolute(err_file).string();
    if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, in_abs.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_abs.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_abs.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_strings = merged_environment(spec.env);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    RunResult r;
    pid_t pid;
    const int spawned =
        bare && !ours
            ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
            : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        r.err = "cannot start " + program + ": " + std::strerror(spawned);
        return r;
    }
    int raw = 0;
    if (spec.time_limit_seconds > 0) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(spec.time_limit_seconds);
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                kill(pid, SIGKILL);
                r.timed_out = true;
                waitpid(pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else {
        while (waitpid(pid, &raw, 0) < 0) {
        }
    }
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(out_file);
    r.err = read_text(err_file);
    return r;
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
