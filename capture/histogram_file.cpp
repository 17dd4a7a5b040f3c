#include "capture/histogram_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pc/dos.h"

std::string histogram_file_name(const std::string& capture_path, const char* extension) {
    std::string name = capture_path;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    // The extension is the dot part of the last component only: a dot in a directory
    // name ("C:\V1.0\PASS") is not an extension.
    size_t component = name.find_last_of("\\/:");
    size_t start = component == std::string::npos ? 0 : component + 1;
    size_t dot = name.find('.', start);
    if (dot != std::string::npos) name.erase(dot);
    return name + extension;
}

namespace {

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void encode_record(const Histogram& h, uint8_t* out) {
    for (int v = 0; v < 256; ++v) put_u32(out + 4 * v, h.counts[v]);
    put_u32(out + 1024, h.peak);
}

// A file cut short would be read as a histogram of fewer samples: one that cannot be
// written whole is removed (a regular file only; a link or device stays as it was).
int write_whole(const std::string& path, const uint8_t* bytes, size_t n) {
    FILE* f = dos_fopen(path, "wb");
    if (!f) return -1;
    bool ok = fwrite(bytes, 1, n, f) == n;
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        const std::string real = dos_resolve(path);
        struct stat st;
        if (lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(real.c_str());
    }
    return ok ? 0 : -1;
}

}  // namespace

int write_histogram_record(FILE* f, const Histogram& h) {
    uint8_t bytes[kHistogramFileSize];
    encode_record(h, bytes);
    return fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes ? 0 : -1;
}

int write_histogram_skyvue(const std::string& path, Histogram& h) {
    h.counts[0] = h.counts[1] = h.counts[255] = 0;
    h.peak = 0;
    for (int v = 2; v <= 254; ++v)
        if (h.counts[v] > h.peak) h.peak = h.counts[v];
    uint8_t bytes[kHistogramFileSize];
    encode_record(h, bytes);
    return write_whole(path, bytes, sizeof bytes);
}

int write_histogram_streak(const std::string& path, Histogram& h) {
    h.peak = 0;
    int32_t peak_bin = 0;
    for (int v = 0; v < 256; ++v) {
        if (h.counts[v] > h.peak) {
            h.peak = h.counts[v];
            peak_bin = v;
        }
    }
    uint8_t bytes[kStreakHistogramFileSize];
    encode_record(h, bytes);
    put_u32(bytes + 1028, uint32_t(peak_bin));
    return write_whole(path, bytes, sizeof bytes);
}

long read_histogram_record(FILE* f, Histogram& h) {
    uint8_t bytes[kHistogramFileSize];
    size_t got = fread(bytes, 1, sizeof bytes, f);
    // Whole fields only: a count cut by the end of the file keeps its old value.
    size_t whole = got / 4;
    for (size_t i = 0; i < whole && i < 256; ++i) h.counts[i] = get_u32(bytes + 4 * i);
    if (whole > 256) h.peak = get_u32(bytes + 1024);
    return long(got);
}

int read_histogram_file(const std::string& path, Histogram& h) {
    FILE* f = dos_fopen(path, "rb");
    if (!f) return -1;
    read_histogram_record(f, h);
    fclose(f);
    return 0;
}
