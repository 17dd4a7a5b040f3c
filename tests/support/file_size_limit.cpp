/*
 * Swaps the process-wide file size limit and SIGXFSZ handling, then restores both on destruction.
 */
#include "tests/support/file_size_limit.h"

namespace support {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    // Keeping the hard limit lets the destructor raise the soft one again without privilege.
    rlimit limit{bytes, old_.rlim_max};
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_signal_);
}

}  // namespace support
