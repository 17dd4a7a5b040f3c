// The curve library: ten named enhancement curves and their 7814-byte file.
//
// File layout (little-endian, no header beyond the magic):
//   0     4     "APT" and a NUL
//   4     7680  curve k at 4 + 768 k; entry i at + 3 i: red, green, blue
//   7684  130   name k at 7684 + 13 k (up to 12 characters, then NUL)
// A short file is read as far as it goes: what it does not cover keeps its value in memory.
#pragma once

#include <cstdint>
#include <string>

constexpr int kCurveCount = 10;
constexpr int kCurveEntries = 256;
constexpr int kCurveBytes = 768;
constexpr int kCurveNameBytes = 13;
constexpr long kCurveLibraryFileBytes = 4 + kCurveCount * kCurveBytes + kCurveCount * 13;

// 256 entries of red, green, blue for pixel values 0..255.
struct EnhancementCurve {
    uint8_t rgb[kCurveBytes];
    uint8_t red(int level) const { return rgb[3 * level]; }
};

struct CurveLibrary {
    EnhancementCurve curves[kCurveCount];
    char names[kCurveCount][kCurveNameBytes];
};

// The program's one library (skyvue's curve file, tintset's palette set).
extern CurveLibrary curve_library;

// The name tintset gives every slot of a library started without a file.
constexpr const char* kUnusedCurveName = "----N/A-----";

// skyvue: opens `path` for update ("r+b"), never creates it. 0 loaded; -1 after the error
// pop-up "Curve File Not Found" or "Invalid curve file" (the library is then untouched).
int load_curve_library(const std::string& path);
// skyvue: overwrites the first 7814 bytes of the existing file in place. 0 written; -1 after
// the pop-up "Curve File Not Found" (nothing written).
int save_curve_library(const std::string& path);

// tintset: reads `path` ("rb"). 0 loaded; -1 when it cannot be opened or its magic is wrong
// (the library is then untouched); the caller reports "Invalid curve set".
int load_curve_set(const std::string& path);
// tintset: creates or truncates `path` ("wb") and writes the whole library. 0 written; -1 when
// the file cannot be created or a write fails (the library in memory is unchanged, and a
// file that was created but not written whole is removed).
int save_curve_set(const std::string& path);

// Ten "----N/A-----" names and ten all-black curves.
void clear_curve_library();

// A name as text: the bytes up to the first NUL (at most 12).
std::string curve_name(int slot);
// Stores up to 12 characters of `name` in slot `slot`, NUL-terminated.
void set_curve_name(int slot, const std::string& name);
