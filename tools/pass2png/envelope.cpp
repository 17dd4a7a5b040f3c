#include "pass2png/envelope.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pass2png {
namespace {

constexpr size_t kWriteBlock = size_t(1) << 18;  // samples written to the file at a time
constexpr size_t kBlockSamples = 2400;            // a line's, for the quadrature's power

// A file with no name in `folder`: nothing is left of it when the process ends, even by
// SIGKILL. Where the file system cannot make one, a named one is unlinked at once.
int unnamed_file(const std::string& folder, std::string& error) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = folder + "/pass2png-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot make a working file in " + folder + ": " + std::strerror(errno);
        return -1;
    }
    unlink(name.c_str());
    return fd;
}

}  // namespace

Envelope::Envelope(size_t memory_samples, std::string folder)
    : limit_(memory_samples), folder_(std::move(folder)) {
    if (folder_.empty()) {
        const char* t = std::getenv("TMPDIR");
        folder_ = t && *t ? t : "/tmp";
    }
}

Envelope::~Envelope() {
    if (fd_ >= 0) close(fd_);
}

bool Envelope::spill(std::string& error) {
    fd_ = unnamed_file(folder_, error);
    if (fd_ < 0) return false;
    pending_.swap(memory_);
    if (!write_pending(error)) return false;
    std::vector<float>().swap(pending_);  // the memory's whole block goes back
    pending_.reserve(kWriteBlock + (size_t(1) << 16));
    return true;
}

bool Envelope::write_pending(std::string& error) {
    const char* p = reinterpret_cast<const char*>(pending_.data());
    size_t left = pending_.size() * sizeof(float);
    while (left > 0) {
        const ssize_t w = write(fd_, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = std::string("cannot write the working file: ") +
                    (w < 0 ? std::strerror(errno) : "disk full");
            return false;
        }
        p += w;
        left -= size_t(w);
    }
    pending_.clear();
    return true;
}

bool Envelope::append(const float* samples, size_t n, std::string& error) {
    size_ += n;
    if (fd_ < 0) {
        // Once, whole: growing by doubling would hold twice the samples while it copies.
        if (memory_.capacity() == 0) memory_.reserve(limit_ + n);
        memory_.insert(memory_.end(), samples, samples + n);
        return memory_.size() <= limit_ || spill(error);
    }
    pending_.insert(pending_.end(), samples, samples + n);
    return pending_.size() < kWriteBlock || write_pending(error);
}

bool Envelope::append(const float* samples, const float* quadrature, size_t n,
                      std::string& error) {
    for (size_t i = 0; i < n;) {
        const size_t to = std::min(n, i + (kBlockSamples - quad_n_));
        double sum = quad_sum_;  // in order, a block at a time
        for (size_t k = i; k < to; ++k) sum += double(quadrature[k]) * quadrature[k];
        quad_sum_ = sum;
        quad_n_ += to - i;
        i = to;
        if (quad_n_ == kBlockSamples) {
            quad_power_.push_back(float(quad_sum_ / double(quad_n_)));
            quad_sum_ = 0;
            quad_n_ = 0;
        }
    }
    return append(samples, n, error);
}

bool Envelope::finish(std::string& error) {
    if (quad_n_ > 0) quad_power_.push_back(float(quad_sum_ / double(quad_n_)));
    quad_n_ = 0;
    return fd_ < 0 || write_pending(error);
}

void Envelope::read(int64_t from, size_t n, float* out) const {
    const int64_t lo = std::max<int64_t>(from, 0);
    const int64_t hi = std::min<int64_t>(from + int64_t(n), int64_t(size_));
    if (lo >= hi) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    // Zeros only where the recording does not reach.
    std::fill(out, out + (lo - from), 0.0f);
    std::fill(out + (hi - from), out + n, 0.0f);
    float* to = out + (lo - from);
    if (fd_ < 0) {
        std::copy(memory_.begin() + lo, memory_.begin() + hi, to);
        return;
    }
    char* p = reinterpret_cast<char*>(to);
    size_t left = size_t(hi - lo) * sizeof(float);
    off_t at = off_t(lo) * off_t(sizeof(float));
    while (left > 0) {
        const ssize_t r = pread(fd_, p, left, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {  // the file was written by us; a short read leaves zeros
            std::memset(p, 0, left);
            return;
        }
        p += r;
        at += r;
        left -= size_t(r);
    }
}

}  // namespace pass2png
