// Helpers for the shell tests: a scratch directory, files as bytes, running skyvue
// headless on a key script, and reading the shared screen back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/station_config.h"
#include "pc/pc.h"

namespace shell_test {

namespace fs = std::filesystem;

// A fresh directory under /tmp (short paths, so picker paths fit a form field).
class ScratchDir {
  public:
    ScratchDir() {
        char name[] = "/tmp/sh-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
inline std::string read_text(const fs::path& p) {
    std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

inline std::vector<uint8_t> record_bytes(const StationConfig& c) {
    uint8_t b[kStationConfigSize];
    encode_station_config(c, b);
    return std::vector<uint8_t>(b, b + sizeof b);
}
inline StationConfig record_from(const std::vector<uint8_t>& bytes) {
    StationConfig c = default_station_config();
    decode_station_config(bytes.data(), bytes.size(), c);
    return c;
}

// The default record as a new station writes it.
inline StationConfig created_default() {
    StationConfig c = default_station_config();
    set_config_name(c.image_file, "SAT000.GIF");
    return c;
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs skyvue in `work` with a key script, headless in virtual time, on the screen of
// this test process (so what the run leaves on it can be read back here).
inline RunResult run_skyvue(const fs::path& work, const std::string& script,
                            const std::string& env = "") {
    pc::boot_for_tests();
    fs::path side = work.parent_path();
    std::ofstream(side / "keys.txt") << script;
    std::string cmd = "cd '" + work.string() + "' && env STATION_DISPLAY=none STATION_SPEED=max" +
                      " STATION_SIGNAL=none STATION_KEYS='" + (side / "keys.txt").string() + "' " +
                      env + " '" STATION_BIN_DIR "/skyvue' >'" + (side / "out.txt").string() +
                      "' 2>'" + (side / "err.txt").string() + "'";
    int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(side / "out.txt");
    r.err = read_text(side / "err.txt");
    return r;
}

// Where the tests put their screenshots for a person to look at.
inline std::string shot(const std::string& name) {
    fs::create_directories(SHOT_DIR);
    return std::string("shot ") + SHOT_DIR + "/" + name + "\n";
}

// The text screen as the last run left it.
inline std::string screen_text(int row, int col, int count) {
    const uint16_t* cells = pc::vga_view().text;
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(cells[row * 80 + col + i] & 0xFF);
    return s;
}
inline uint8_t screen_attr(int row, int col) {
    return pc::vga_view().text[row * 80 + col] >> 8;
}

}  // namespace shell_test
