// Helpers for the shell tests: a scratch directory, files as bytes, running skyvue
// headless on a key script, and reading the shared screen back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/station_config.h"
#include "pc/pc.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace shell_test {

namespace fs = std::filesystem;

// A fresh directory with a short path, so that picked paths fit a form field: the tests
// expect "C:\TMP\SH-XXXXXX\RUN\MYCURVES.DAT" to fit and deeper ones not to.
class ScratchDir {
  public:
    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

  private:
    support::TempDir dir_{"sh", 14};
};

using support::read_bytes;
using support::read_text;
inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    support::write_bytes(p, bytes);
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
    const fs::path keys = work.parent_path() / "keys.txt";
    support::write_text(keys, script);
    support::Run spec = support::station_run(
        "skyvue", {}, {"STATION_SIGNAL=none", "STATION_KEYS=" + keys.string()});
    for (const std::string& setting : support::words(env)) spec.env.push_back(setting);
    spec.dir = work;
    const support::RunResult run = support::run(spec);
    return RunResult{run.status, run.out, run.err};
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
