// Runs a program of bin/ as a real process with extra STATION_* settings and collects
// what it wrote and its exit status.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

inline std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `settings` replace any inherited value of the same name; STATION_KEYS is dropped
// unless given, so the caller's environment cannot leak a script in.
inline ProgramRun run_program(const std::string& name, const std::vector<std::string>& args,
                              const std::vector<std::string>& settings) {
    std::string path = std::string(STATION_BIN_DIR) + "/" + name;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool replaced = key == "STATION_KEYS";
        for (const std::string& s : settings)
            if (s.substr(0, s.find('=')) == key) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    // A later setting of the same name wins.
    for (size_t i = 0; i < settings.size(); ++i) {
        std::string key = settings[i].substr(0, settings[i].find('='));
        bool later = false;
        for (size_t j = i + 1; j < settings.size(); ++j)
            if (settings[j].substr(0, settings[j].find('=')) == key) later = true;
        if (!later) env.push_back(settings[i]);
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    char out_path[] = "/tmp/pc_run_out_XXXXXX";
    char err_path[] = "/tmp/pc_run_err_XXXXXX";
    int out_fd = mkstemp(out_path), err_fd = mkstemp(err_path);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    ProgramRun r;
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), &fa, nullptr, cargv.data(), cenv.data()) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    close(out_fd);
    close(err_fd);
    r.out = read_whole(out_path);
    r.err = read_whole(err_path);
    unlink(out_path);
    unlink(err_path);
    return r;
}

// A key script in a temporary file, removed with the object.
struct ScriptFile {
    std::string path;
    explicit ScriptFile(const std::string& text) {
        char p[] = "/tmp/pc_keys_XXXXXX";
        int fd = mkstemp(p);
        if (write(fd, text.data(), text.size()) < 0) path.clear();
        close(fd);
        path = p;
    }
    ~ScriptFile() { unlink(path.c_str()); }
    std::string setting() const { return "STATION_KEYS=" + path; }
};
