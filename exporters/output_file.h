// The exporters' output stream with every write checked: a file that could not be
// written whole is reported, not passed off as complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace exporters {

constexpr size_t kOutputBuffer = 15000;

struct OutputFile {
    FILE* file = nullptr;
    bool failed = false;  // some write or seek did not succeed

    // 0, or -1 when the byte could not be written.
    int put(uint8_t byte) {
        if (putc_unlocked(byte, file) == EOF) {
            failed = true;
            return -1;
        }
        return 0;
    }
    int write(const uint8_t* bytes, size_t n) {
        if (fwrite(bytes, 1, n, file) != n) {
            failed = true;
            return -1;
        }
        return 0;
    }
    int seek(long offset) {
        if (fseek(file, offset, SEEK_SET) != 0) {
            failed = true;
            return -1;
        }
        return 0;
    }
    // Closes the file; true when everything reached it.
    bool close() {
        const bool closed = fclose(file) == 0;
        file = nullptr;
        return closed && !failed;
    }
};

// Little-endian fields of the file records.
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, static_cast<uint16_t>(v));
    put_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace exporters
