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
inline RunResult run_program(const TempDir& dir, const std::string& program, const std::string& env,
                             const std::string& args, const std::string& keys = "") {
    std::string keyfile;
    if (!keys.empty()) {
        keyfile = (dir / "keys.txt").string();
        std::ofstream(keyfile) << keys;
    }
    std::string cmd = "cd '" + dir.path.string() +
                      "' && env STATION_DISPLAY=none STATION_SPEED=max " +
                      (keyfile.empty() ? "" : "STATION_KEYS='" + keyfile + "' ") + env + " '" +
                      STATION_BIN_DIR + "/" + program + "' " + args + " > stdout.txt 2> stderr.txt";
    RunResult r;
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(dir / "stdout.txt");
    r.err = read_text(dir / "stderr.txt");
    return r;
}

// Where the NOAA sync A burst begins in each 2400-sample line: the first rising edge (a
// sample above 192 after one below 64, as the sync search sees edges) with six more
// within 34 samples; -1 where there is none.
inline std::vector<int> sync_offsets(const std::vector<uint8_t>& file, size_t line = 2400) {
    std::vector<int> offsets;
    for (size_t base = 0; base + line <= file.size(); base += line) {
        const uint8_t* l = file.data() + base;
        std::vector<int> rises;
        bool low = false;
        for (size_t i = 0; i < line; ++i) {
            if (l[i] < 64) low = true;
            if (l[i] > 192 && low) {
                rises.push_back(int(i));
                low = false;
            }
        }
        int found = -1;
        for (size_t k = 0; k + 6 < rises.size() && found < 0; ++k)
            if (rises[k + 6] - rises[k] < 34) found = rises[k];
        offsets.push_back(found);
    }
    return offsets;
}

// Writes a synthetic pass as a recording with the synthesiser tool. 20800 samples a
// second give a whole number of recording samples per line, so the demodulated lines
// repeat sample for sample. False when the tool is missing or fails.
inline bool write_recording(const fs::path& wav, const std::string& format) {
    std::string cmd = std::string("'") + STATION_BIN_DIR + "/aptsynth' '" + wav.string() +
                      "' 20800 " + format + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && fs::exists(wav);
}

inline uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}

}  // namespace station_test
