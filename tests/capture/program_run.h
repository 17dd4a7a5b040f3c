// Running a station program headless in virtual time, in a directory of its own, and
// looking at the CaptureFiles it leaves.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace station_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh directory under the system's temporary one, removed again on destruction.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag) {
        static int n = 0;
        path = fs::temp_directory_path() /
               (tag + "_" + std::to_string(getpid()) + "_" + std::to_string(n++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path operator/(const std::string& name) const { return path / name; }
};

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs bin/<program> in `dir` with the given extra environment ("NAME=value ...") and
// arguments (already quoted for the shell), headless and in virtual time.
inline RunResult run_program(const TempDir& dir, const std::string& program,
                             const std::string& env, const std::string& args,
                             const std::string& keys = "") {
    std::string keyfile;
    if (!keys.empty()) {
        keyfile = (dir / "keys.txt").string();
        std::ofstream(keyfile) << keys;
    }
    std::string cmd = "cd '" + dir.path.string() +
                      "' && env STATION_DISPLAY=none STATION_SPEED=max " +
                      (keyfile.empty() ? "" : "STATION_KEYS='" + keyfile + "' ") + env + " '" +
                      STATION_BIN_DIR + "/" + program + "' " + args +
                      " > stdout.txt 2> stderr.txt";
    RunResult r;
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(dir / "stdout.txt");
    r.err = read_text(dir / "stderr.txt");
    return r;
}

// Where the NOAA sync A burst (seven rising edges, a sample below 64 followed by one
// above 192, within 34 samples) begins in each 2400-sample line; -1 where none is.
inline std::vector<int> sync_offsets(const std::vector<uint8_t>& file, size_t line = 2400) {
    std::vector<int> offsets;
    for (size_t base = 0; base + line <= file.size(); base += line) {
        const uint8_t* l = file.data() + base;
        int found = -1;
        for (size_t i = 0; i + 36 < line && found < 0; ++i) {
            if (!(l[i] < 64 && l[i + 1] > 192)) continue;
            int edges = 0;
            for (size_t j = i; j < i + 34; ++j) edges += l[j] < 64 && l[j + 1] > 192;
            if (edges >= 7) found = int(i);
        }
        offsets.push_back(found);
    }
    return offsets;
}

inline uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}

}  // namespace station_test
