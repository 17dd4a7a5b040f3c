#include "display/curve_library.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "kit/kit.h"
#include "pc/pc.h"

CurveLibrary curve_library;

namespace {

constexpr char kMagic[4] = {'A', 'P', 'T', '\0'};

enum class ReadResult { ok, no_file, bad_magic };

// Reads the magic and then the curves and names straight into the library. A short file
// simply stops filling; there is no length check.
ReadResult read_library(const std::string& path, const char* mode) {
    FILE* f = dos_fopen(path, mode);
    if (!f) return ReadResult::no_file;
    char magic[4] = {1, 1, 1, 1};
    size_t got = fread(magic, 1, 4, f);
    if (got < 4 || std::memcmp(magic, kMagic, 4) != 0) {
        fclose(f);
        return ReadResult::bad_magic;
    }
    uint8_t buf[kCurveCount * kCurveBytes];
    size_t n = fread(buf, 1, sizeof buf, f);
    for (size_t i = 0; i < n; ++i)
        curve_library.curves[i / kCurveBytes].rgb[i % kCurveBytes] = buf[i];
    if (n == sizeof buf) {
        char names[kCurveCount * kCurveNameBytes];
        size_t m = fread(names, 1, sizeof names, f);
        for (size_t i = 0; i < m; ++i)
            curve_library.names[i / kCurveNameBytes][i % kCurveNameBytes] = names[i];
    }
    fclose(f);
    return ReadResult::ok;
}

// Writes the whole library from the current position; false when a write fell short.
bool write_library(FILE* f) {
    bool ok = fwrite(kMagic, 1, 4, f) == 4;
    for (int k = 0; k < kCurveCount && ok; ++k)
        ok = fwrite(curve_library.curves[k].rgb, 1, kCurveBytes, f) == kCurveBytes;
    for (int k = 0; k < kCurveCount && ok; ++k)
        ok = fwrite(curve_library.names[k], 1, kCurveNameBytes, f) == kCurveNameBytes;
    return ok;
}

}  // namespace

int load_curve_library(const std::string& path) {
    switch (read_library(path, "r+b")) {
        case ReadResult::ok:
            return 0;
        case ReadResult::no_file:
            kit::error_popup("Curve File Not Found");
            return -1;
        case ReadResult::bad_magic:
            kit::error_popup("Invalid curve file");
            return -1;
    }
    return -1;
}

int save_curve_library(const std::string& path) {
    FILE* f = dos_fopen(path, "r+b");
    if (!f) {
        kit::error_popup("Curve File Not Found");
        return -1;
    }
    bool ok = fseek(f, 0, SEEK_SET) == 0 && write_library(f);
    ok = (fclose(f) == 0) && ok;
    return ok ? 0 : -1;
}

int load_curve_set(const std::string& path) {
    return read_library(path, "rb") == ReadResult::ok ? 0 : -1;
}

int save_curve_set(const std::string& path) {
    FILE* f = dos_fopen(path, "wb");
    if (!f) return -1;
    bool ok = write_library(f);
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        // A cut-off set would load as a set with black curves; only a plain file goes (a
        // device or a link named here was not made by this save).
        const std::string made = dos_resolve(path);
        struct stat st {};
        if (::lstat(made.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(made.c_str());
    }
    return ok ? 0 : -1;
}

void clear_curve_library() {
    std::memset(&curve_library, 0, sizeof curve_library);
    for (int k = 0; k < kCurveCount; ++k) set_curve_name(k, kUnusedCurveName);
}

std::string curve_name(int slot) {
    const char* n = curve_library.names[slot];
    return std::string(n, strnlen(n, kCurveNameBytes - 1));
}

void set_curve_name(int slot, const std::string& name) {
    char* n = curve_library.names[slot];
    std::memset(n, 0, kCurveNameBytes);
    std::memcpy(n, name.data(), name.size() < 12 ? name.size() : 12);
}
