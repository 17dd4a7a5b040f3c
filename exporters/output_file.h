// The exporters' output stream, buffered here rather than in stdio so that the buffer
// can change size after the header (a stdio buffer may only be set before first use),
// and with every write checked: a file that could not be written whole is reported,
// not passed off as complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace exporters {

constexpr size_t kOutputBuffer = 15000;
constexpr size_t kStartBuffer = BUFSIZ;  // the stream's own size until one is set

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (file_) fclose(file_);
    }

    // Takes over an opened stream. False when the stream is null or no buffer can be had
    // (the stream is then closed).
    bool attach(FILE* f) {
        file_ = f;
        if (!file_) return false;
        setvbuf(file_, nullptr, _IONBF, 0);
        return set_buffer(kStartBuffer);
    }
    // Writes what is pending and continues with a buffer of n bytes. False when the
    // buffer cannot be had.
    bool set_buffer(size_t n) {
        flush();
        buffer_.reset(new (std::nothrow) uint8_t[n]);
        capacity_ = buffer_ ? n : 0;
        return buffer_ != nullptr;
    }

    // 0, or -1 when the byte could not be written.
    int put(uint8_t byte) {
        if (used_ == capacity_ && flush() != 0) return -1;
        buffer_[used_++] = byte;
        return 0;
    }
    int write(const uint8_t* bytes, size_t n) {
        while (n > 0) {
            if (used_ == capacity_ && flush() != 0) return -1;
            const size_t k = n < capacity_ - used_ ? n : capacity_ - used_;
            memcpy(buffer_.get() + used_, bytes, k);
            used_ += k;
            bytes += k;
            n -= k;
        }
        return 0;
    }
    int seek(long offset) {
        if (flush() != 0 || fseek(file_, offset, SEEK_SET) != 0) {
            failed_ = true;
            return -1;
        }
        return 0;
    }
    // Writes the rest and closes the file; true when everything reached it.
    bool close() {
        if (!file_) return false;
        flush();
        const bool closed = fclose(file_) == 0;
        file_ = nullptr;
        return closed && !failed_;
    }
    bool failed() const { return failed_; }

  private:
    int flush() {
        if (used_ > 0 && fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
        used_ = 0;
        return failed_ ? -1 : 0;
    }

    FILE* file_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    bool failed_ = false;  // some write or seek did not succeed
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
