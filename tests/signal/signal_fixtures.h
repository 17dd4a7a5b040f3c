// Helpers shared by the signal tests and the capture tests that run the engine's line
// searches over demodulated signals.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dsp/apt.h"
#include "sources/source.h"

namespace signal_fixtures {

// Where sync A begins in a stream that starts `phase` samples into a line.
inline size_t first_sync_a(int phase) {
    return phase == 0 ? 0 : apt::kLineSamples - phase;
}

inline std::vector<uint8_t> pull_all(apt::SampleSource& source, bool locked = false) {
    std::vector<uint8_t> out;
    uint8_t v;
    while (source.next(locked, true, v) == apt::Pull::Sample) out.push_back(v);
    return out;
}

inline double correlation(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t n) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Feeds audio as signed 16-bit little-endian PCM to a pipe: source on standard input.
inline std::vector<uint8_t> through_pipe(const std::vector<float>& audio, int rate, bool locked,
                                         bool virtual_time = false) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    std::string error;
    auto source = apt::open_source("pipe:" + std::to_string(rate), error, virtual_time);
    EXPECT_TRUE(source) << error;
    std::thread writer([&] {
        std::vector<uint8_t> bytes;
        for (float v : audio) {
            auto s = static_cast<int16_t>(std::lround(v * 32767));
            bytes.push_back(static_cast<uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
        // Odd-sized writes: a sample may be split across two reads.
        for (size_t i = 0; i < bytes.size(); i += 1001)
            if (write(fds[1], bytes.data() + i, std::min<size_t>(1001, bytes.size() - i)) <= 0)
                break;
        close(fds[1]);
    });
    // A machine in virtual time may not read for a while: the pipe must wait for it.
    if (virtual_time) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint8_t> got = source ? pull_all(*source, locked) : std::vector<uint8_t>();
    writer.join();
    dup2(saved, 0);
    close(saved);
    return got;
}

}  // namespace signal_fixtures
