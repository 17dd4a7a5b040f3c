#include "display/curve_codec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'A', 'P', 'T', '\0'};
constexpr size_t kCurvesAt = 4;
constexpr size_t kNamesAt = kCurvesAt + kCurveCount * kCurveBytes;

}  // namespace

CurveFile decode_curve_library(const uint8_t* bytes, size_t n, CurveLibrary& library) {
    if (n < 4 || std::memcmp(bytes, kMagic, 4) != 0) return CurveFile::not_a_library;
    const size_t curves = std::min(n, kNamesAt) - kCurvesAt;
    for (size_t i = 0; i < curves; ++i)
        library.curves[i / kCurveBytes].rgb[i % kCurveBytes] = bytes[kCurvesAt + i];
    if (n <= kNamesAt) return CurveFile::short_file;
    const size_t names = std::min<size_t>(n, kCurveLibraryFileBytes) - kNamesAt;
    for (size_t i = 0; i < names; ++i)
        library.names[i / kCurveNameBytes][i % kCurveNameBytes] = static_cast<char>(bytes[kNamesAt + i]);
    return n >= static_cast<size_t>(kCurveLibraryFileBytes) ? CurveFile::whole : CurveFile::short_file;
}

std::vector<uint8_t> encode_curve_library(const CurveLibrary& library) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.reserve(kCurveLibraryFileBytes);
    for (const EnhancementCurve& c : library.curves) out.insert(out.end(), c.rgb, c.rgb + kCurveBytes);
    for (const auto& name : library.names) out.insert(out.end(), name, name + kCurveNameBytes);
    return out;
}

std::string curve_slot_name(const CurveLibrary& library, int slot) {
    const char* n = library.names[slot];
    return std::string(n, strnlen(n, kCurveNameBytes - 1));
}
