// A disk that fills up at a known place, for tests of what programs leave on a full disk.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace support {

// While it lives, files this process and the programs it starts write may grow to
// `bytes` and no further. A write beyond fails with EFBIG instead of raising SIGXFSZ (an
// ignored signal stays ignored in the child). The programs' output comes back through
// pipes, which the limit does not cut.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    sighandler_t old_signal_ = SIG_DFL;
    bool ok_ = false;
};

}  // namespace support
