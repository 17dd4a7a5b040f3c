// Running a station program headless in virtual time, in a directory of its own, and
// looking at the CaptureFiles it leaves.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run.h"
#include "tests/support/sync_shape.h"
#include "tests/support/temp_dir.h"

namespace station_test {

namespace fs = std::filesystem;

using support::read_bytes;
using support::read_text;

using TempDir = support::TempDir;
using RunResult = support::RunResult;

// Runs bin/<program> in `dir` headless and in virtual time, with the extra environment
// ("NAME=value ...") and arguments written as on a command line, and a key script.
inline RunResult run_program(const TempDir& dir, const std::string& program, const std::string& env,
                             const std::string& args, const std::string& keys = "") {
    support::Run spec = support::station_run(program, support::words(args), support::words(env));
    if (!keys.empty()) {
        const fs::path keyfile = dir / "keys.txt";
        support::write_text(keyfile, keys);
        spec.env.insert(spec.env.begin() + 2, "STATION_KEYS=" + keyfile.string());
    }
    spec.dir = dir.path();
    return support::run(spec);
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

// Where sync A begins in each 2400-sample line, to a fraction of a sample: the best match
// over the whole line of the burst's template (seven cycles of 1040 Hz after four low
// words), read on into the next line, refined by a parabola through the peak. Noise moves
// it by about a sample a line, so callers look at medians of several lines. The last line
// is left out when the file ends before its burst could.
inline std::vector<double> sync_a_positions(const std::vector<uint8_t>& file) {
    constexpr size_t kLine = 2400, kLen = support::kSyncShapeLength;
    const auto t = support::sync_a_shape();
    auto score = [&](size_t at) {
        double s = 0;
        for (size_t j = 0; j < kLen; ++j) s += t[j] * file[at + j];
        return s;
    };
    std::vector<double> out;
    for (size_t base = 0; base + kLine + kLen + 1 <= file.size(); base += kLine) {
        size_t at = base + 1;
        double best = score(at);
        for (size_t i = base + 2; i < base + kLine + 1; ++i)
            if (double s = score(i); s > best) best = s, at = i;
        double l = score(at - 1), r = score(at + 1), den = l - 2 * best + r;
        out.push_back(double(at - base) + (den < 0 ? 0.5 * (l - r) / den : 0.0));
    }
    return out;
}

// The medians of consecutive runs of `n` values (a shorter run at the end is left out).
inline std::vector<double> run_medians(std::vector<double> v, size_t n) {
    std::vector<double> out;
    for (size_t i = 0; i + n <= v.size(); i += n) {
        auto mid = v.begin() + long(i + n / 2);
        std::nth_element(v.begin() + long(i), mid, v.begin() + long(i + n));
        out.push_back(*mid);
    }
    return out;
}

// Writes a synthetic pass as a recording with the synthesiser tool. 20800 samples a
// second give a whole number of recording samples per line, so the demodulated lines
// repeat sample for sample. False when the tool is missing or fails.
inline bool write_recording(const fs::path& wav, const std::string& format) {
    return support::run({.program = "aptsynth", .args = {wav.string(), "20800", format}}).status ==
               0 &&
           fs::exists(wav);
}

using support::FileSizeLimit;

inline uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}

}  // namespace station_test
