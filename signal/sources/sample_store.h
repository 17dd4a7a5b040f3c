// The adaptor's samples of a whole recording (4800 a second), demodulated once when it is
// opened. Up to a bound they are kept in memory; beyond it they go to an unlinked file of
// the program's own in the temporary folder, mapped for reading, so that a recording of
// any length is read in bounded memory and leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace apt {

class SampleStore {
  public:
    // About 3.9 hours of samples: far more than a pass.
    static constexpr size_t kMemoryLimit = size_t{64} << 20;

    explicit SampleStore(size_t memory_limit = kMemoryLimit) : limit_(memory_limit) {}
    // Samples already in memory, as they are (whatever their number).
    explicit SampleStore(std::vector<uint8_t> samples)
        : limit_(kMemoryLimit), memory_(std::move(samples)), size_(memory_.size()) {}
    SampleStore(SampleStore&& other) noexcept;
    SampleStore& operator=(SampleStore&&) = delete;
    SampleStore(const SampleStore&) = delete;
    ~SampleStore();

    // Room for about `n` samples in memory (a hint: never more than the bound).
    void reserve(size_t n);
    // Adds samples at the end; false with `error` set when the file cannot take them.
    bool append(const uint8_t* samples, size_t n, std::string& error);
    // Done appending: the samples can be read. False with `error` set on a write failure.
    bool finish(std::string& error);
    // Every sample the quiet level (a closed squelch), keeping the length.
    void silence();
    bool spilled() const { return fd_ >= 0 || mapped_; }

    const uint8_t* data() const { return mapped_ ? mapped_ : memory_.data(); }
    size_t size() const { return size_; }
    uint8_t operator[](size_t i) const { return data()[i]; }

  private:
    bool spill(std::string& error);
    bool write_out(const uint8_t* p, size_t n, std::string& error);
    void unmap();

    size_t limit_;
    std::vector<uint8_t> memory_;  // all of them, or the part not yet written out
    size_t size_ = 0;
    int fd_ = -1;
    const uint8_t* mapped_ = nullptr;
    size_t mapped_size_ = 0;
};

}  // namespace apt
