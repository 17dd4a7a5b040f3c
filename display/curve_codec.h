// The curve library's file, as bytes: ten named enhancement curves in 7814 bytes. The one
// reader and writer of the format, for the station's programs and the tools alike.
//
// File layout (little-endian, no header beyond the magic):
//   0     4     "APT" and a NUL
//   4     7680  curve k at 4 + 768 k; entry i at + 3 i: red, green, blue
//   7684  130   name k at 7684 + 13 k (up to 12 characters, then NUL)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kCurveCount = 10;
constexpr int kCurveEntries = 256;
constexpr int kCurveBytes = 768;
constexpr int kCurveNameBytes = 13;
constexpr long kCurveLibraryFileBytes = 4 + kCurveCount * kCurveBytes + kCurveCount * kCurveNameBytes;

// 256 entries of red, green, blue for pixel values 0..255.
struct EnhancementCurve {
    uint8_t rgb[kCurveBytes];
    uint8_t red(int level) const { return rgb[3 * level]; }
};

struct CurveLibrary {
    EnhancementCurve curves[kCurveCount];
    char names[kCurveCount][kCurveNameBytes];
};

enum class CurveFile { whole, short_file, not_a_library };

// Reads a file's first n bytes into `library`. not_a_library (nothing changed) without
// the magic; otherwise the curves as far as the bytes go, then the names if every curve
// was there: what a short file does not cover keeps its value (short_file).
CurveFile decode_curve_library(const uint8_t* bytes, size_t n, CurveLibrary& library);
// The whole file, kCurveLibraryFileBytes bytes.
std::vector<uint8_t> encode_curve_library(const CurveLibrary& library);

// A slot's name as text: the bytes up to the first NUL (at most 12).
std::string curve_slot_name(const CurveLibrary& library, int slot);
