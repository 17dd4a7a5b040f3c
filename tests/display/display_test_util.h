// Shared helpers of the display tests: a scratch directory per test, files and pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "tests/support/temp_dir.h"

namespace dtest {

// Boots the emulated PC once and runs each test in a fresh directory.
class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        in_dir_ = std::make_unique<support::InTempDir>("display_test");
        dir_ = in_dir_->dir().str();
    }
    void TearDown() override { in_dir_.reset(); }
    std::string dir_;
    std::unique_ptr<support::InTempDir> in_dir_;
};

inline void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::vector<uint8_t> read_file(const std::string& name) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
}

// Colour 0..15 of a pixel of the planar 640 x 480 screen.
inline int pixel(int x, int y) {
    pc::VgaView v = pc::vga_view();
    int at = y * 80 + x / 8, bit = 7 - (x & 7), c = 0;
    for (int p = 0; p < 4; ++p) c |= ((v.planes[p][at] >> bit) & 1) << p;
    return c;
}

inline std::vector<uint8_t> planes_copy() {
    pc::VgaView v = pc::vga_view();
    std::vector<uint8_t> out;
    for (int p = 0; p < 4; ++p) out.insert(out.end(), v.planes[p], v.planes[p] + 38400);
    return out;
}

// The text of screen row `row`, columns col .. col + n - 1 (text mode cells).
inline std::string text_at(int row, int col, int n) {
    const uint16_t* t = text_memory();
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(t[row * 80 + col + i] & 0xFF);
    return s;
}
inline uint8_t attr_at(int row, int col) {
    return text_memory()[row * 80 + col] >> 8;
}

}  // namespace dtest
