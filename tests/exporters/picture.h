// Pictures in memory for the writers, and helpers to run a writer into a real file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "output_file.h"
#include "screen_reader.h"
#include "tests/support/temp_dir.h"

using Bytes = std::vector<uint8_t>;

class MemoryPicture : public exporters::PictureSource {
  public:
    MemoryPicture(int w, int h) : width(w), height(h), pixels(size_t(w) * h), dac(768) {}
    void read_dac_entry(int index, uint8_t* rgb) override {
        for (int k = 0; k < 3; ++k) rgb[k] = dac[3 * index + k];
    }
    uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }

    // Every index 0..255 appears (a diagonal ramp), with a 6-bit palette chosen so
    // swapped components or entries show.
    static MemoryPicture all_indices(int w, int h, unsigned seed = 1) {
        MemoryPicture p(w, h);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                p.at(x, y) = (rng() % 4 == 0) ? uint8_t(rng()) : uint8_t((x / 3 + y) & 0xFF);
            }
        }
        for (auto& v : p.dac) v = uint8_t(rng() % 64);
        return p;
    }

    const uint8_t* fetch_row(int16_t y) override {
        ++reads;
        return &pixels[size_t(y) * width];
    }

    int width, height;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> dac;  // 6-bit red, green, blue per entry
    long reads = 0;            // rows fetched
};

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Runs `writer` on an OutputFile backed by `path` and closes it; returns the bytes.
inline Bytes write_to(const std::filesystem::path& path,
                      const std::function<void(exporters::OutputFile&)>& writer) {
    exporters::OutputFile out;
    if (!out.attach(fopen(path.c_str(), "w+b")) || !out.set_buffer(exporters::kOutputBuffer)) {
        return {};
    }
    writer(out);
    if (!out.close()) return {};
    return read_file(path);
}

inline uint16_t le16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
inline uint32_t le32(const Bytes& b, size_t at) {
    return le16(b, at) | uint32_t(le16(b, at + 2)) << 16;
}

// A scratch directory that goes away with the test.
struct ScratchDir {
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    support::TempDir temp{"exporters_test"};
    std::filesystem::path path = temp.path();
};
