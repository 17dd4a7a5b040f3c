// A text screen filled with a pattern in which every cell differs from its neighbours,
// so that a restore that is off by a cell, or misses one, shows.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "kit/kit.h"
#include "pc/monitor.h"
#include "pc/pc.h"

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        pc::keyboard_reset();
        bios_set_mode(3);
        kit::init();
        uint16_t* t = text_memory();
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) t[r * 80 + c] = pattern(r, c);
    }
    void TearDown() override {
        kit::close_all();
        kit::set_output(kit::Output::Direct);
    }

    static uint16_t pattern(int r, int c) {
        return static_cast<uint16_t>(('a' + (r * 7 + c) % 26) | (0x10 + (r + c) % 7) << 8);
    }
    static uint16_t cell(int r, int c) { return text_memory()[r * 80 + c]; }
    static uint8_t ch(int r, int c) { return cell(r, c) & 0xFF; }
    static uint8_t attr(int r, int c) { return cell(r, c) >> 8; }
    // The characters of row r from column c on, n of them.
    static std::string text(int r, int c, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(ch(r, c + i)));
        return s;
    }
    // The first cell that differs from the pattern, as "row,col", or "" when none does.
    static std::string first_changed() {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                if (cell(r, c) != pattern(r, c)) return std::to_string(r) + "," + std::to_string(c);
        return "";
    }

    static void keys(std::initializer_list<uint16_t> words) {
        for (uint16_t k : words) kit::push_key(k);
    }
    static void type(const std::string& s) {
        for (char c : s) kit::push_key(static_cast<uint8_t>(c));
    }
};
