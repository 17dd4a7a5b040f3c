#include "display/curve_library.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "kit/kit.h"
#include "pc/pc.h"

CurveLibrary curve_library;

namespace {

enum class ReadResult { ok, no_file, bad_magic };

ReadResult read_library(const std::string& path, const char* mode) {
    FILE* f = dos_fopen(path, mode);
    if (!f) return ReadResult::no_file;
    uint8_t bytes[kCurveLibraryFileBytes];
    size_t n = 0;
    while (n < sizeof bytes) {
        const size_t got = fread(bytes + n, 1, sizeof bytes - n, f);
        if (got == 0) break;
        n += got;
    }
    fclose(f);
    return decode_curve_library(bytes, n, curve_library) == CurveFile::not_a_library
               ? ReadResult::bad_magic
               : ReadResult::ok;
}

// Writes the whole library from the current position; false when a write fell short.
bool write_library(FILE* f) {
    const std::vector<uint8_t> bytes = encode_curve_library(curve_library);
    return fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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
    return curve_slot_name(curve_library, slot);
}

void set_curve_name(int slot, const std::string& name) {
    char* n = curve_library.names[slot];
    std::memset(n, 0, kCurveNameBytes);
    std::memcpy(n, name.data(), name.size() < 12 ? name.size() : 12);
}
