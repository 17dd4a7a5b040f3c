// Scripted adaptor cards for the engine tests: they take the ports of the real cards
// while they live and present a fixed stream of samples, so a test knows exactly which
// sample the engine reads when.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/station_config.h"
#include "pc/ports.h"

// The WAVELOCK protocol: status bit 6 while a sample waits, control bit 7 low presents
// it at the data port.
class FakeWavelock {
  public:
    explicit FakeWavelock(uint16_t base = kDefaultAdaptorBase)
        : handle_(
              base, uint16_t(base + 3),
              [this, base](uint16_t port) -> uint8_t {
                  if (port == base) return presented_;
                  if (port == base + 1) {
                      if (on_status) on_status();
                      return stream_.empty() ? 0x00 : 0x40;
                  }
                  return 0xFF;
              },
              [this, base](uint16_t port, uint8_t value) {
                  if (port != base + 2) return;
                  controls_.push_back(value);
                  bool strobe = (value & 0x80) == 0;
                  if (strobe && !strobe_ && !stream_.empty()) {
                      presented_ = stream_.front();
                      stream_.pop_front();
                      ++taken_;
                  }
                  strobe_ = strobe;
              }) {}

    void add(const std::vector<uint8_t>& samples) {
        stream_.insert(stream_.end(), samples.begin(), samples.end());
    }
    void add(uint8_t value, size_t count) { stream_.insert(stream_.end(), count, value); }
    size_t waiting() const { return stream_.size(); }
    const std::vector<uint8_t>& controls() const { return controls_; }
    size_t taken() const { return taken_; }
    // Called at every status read, so a test can watch the screen while a run goes on.
    std::function<void()> on_status;

  private:
    std::deque<uint8_t> stream_;
    std::vector<uint8_t> controls_;
    uint8_t presented_ = 0;
    bool strobe_ = false;
    size_t taken_ = 0;
    pc::PortHandle handle_;
};

// The A&M DESIGNS protocol: status bit 7 while a byte waits at 0x34C.
class FakeAmDesigns {
  public:
    FakeAmDesigns()
        : handle_(
              0x34C, 0x34D,
              [this](uint16_t port) -> uint8_t {
                  if (port == 0x34D) return stream_.empty() ? 0x00 : 0x80;
                  if (stream_.empty()) return 0;
                  uint8_t b = stream_.front();
                  stream_.pop_front();
                  return b;
              },
              [](uint16_t, uint8_t) {}) {}

    void add(const std::vector<uint8_t>& bytes) {
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    }
    void add(uint8_t value, size_t count) { stream_.insert(stream_.end(), count, value); }
    size_t waiting() const { return stream_.size(); }

  private:
    std::deque<uint8_t> stream_;
    pc::PortHandle handle_;
};
