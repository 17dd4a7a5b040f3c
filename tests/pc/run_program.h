// Runs a program of bin/ as a real process with extra STATION_* settings and collects
// what it wrote and its exit status.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

struct ProgramRun {
    int status = -1;  // 128 + the signal when one ended it
    std::string out, err;
};

inline std::string read_whole(const std::string& path) {
    return support::read_text(path);
}

// `settings` replace any inherited value of the same name (a later one wins);
// STATION_KEYS is dropped unless given, so the caller's environment cannot leak a script in.
inline ProgramRun run_program(const std::string& name, const std::vector<std::string>& args,
                              const std::vector<std::string>& settings) {
    support::Run spec{.program = name, .args = args, .env = {"STATION_KEYS="}};
    spec.env.insert(spec.env.end(), settings.begin(), settings.end());
    const support::RunResult r = support::run(spec);
    ProgramRun out{r.status, r.out, r.err};
    if (r.killed_by) out.status = 128 + r.killed_by;
    return out;
}

// A key script in a temporary folder of its own, removed with the object.
struct ScriptFile {
    support::TempDir dir{"pc_keys"};
    std::string path;
    explicit ScriptFile(const std::string& text) : path((dir / "keys.txt").string()) {
        support::write_text(path, text);
    }
    std::string setting() const { return "STATION_KEYS=" + path; }
};
