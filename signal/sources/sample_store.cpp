#include "sample_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace apt {
namespace {

// Writing out in pieces of this size keeps the part in memory small once spilled.
constexpr size_t kWriteChunk = size_t{1} << 20;

std::string temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A file with no name: nothing is left behind, however the program ends.
int open_unnamed_file(std::string& error) {
    const std::string dir = temp_folder();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Folders on file systems without unnamed files: a name, taken away at once.
    std::string name = dir + "/station-samples-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.c_str());
        return fd;
    }
    error = "cannot make a working file in " + dir + ": " + std::strerror(errno);
    return -1;
}

}  // namespace

SampleStore::SampleStore(SampleStore&& other) noexcept
    : limit_(other.limit_),
      memory_(std::move(other.memory_)),
      size_(other.size_),
      fd_(other.fd_),
      mapped_(other.mapped_),
      mapped_size_(other.mapped_size_) {
    other.size_ = 0;
    other.fd_ = -1;
    other.mapped_ = nullptr;
    other.mapped_size_ = 0;
}

SampleStore::~SampleStore() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
}

void SampleStore::reserve(size_t n) {
    if (!spilled()) memory_.reserve(std::min(n, limit_));
}

bool SampleStore::append(const uint8_t* samples, size_t n, std::string& error) {
    if (n == 0) return true;
    if (!spilled() && size_ + n > limit_ && !spill(error)) return false;
    memory_.insert(memory_.end(), samples, samples + n);
    size_ += n;
    if (fd_ >= 0 && memory_.size() >= kWriteChunk) {
        if (!write_out(memory_.data(), memory_.size(), error)) return false;
        memory_.clear();
    }
    return true;
}

bool SampleStore::spill(std::string& error) {
    fd_ = open_unnamed_file(error);
    if (fd_ < 0) return false;
    if (!write_out(memory_.data(), memory_.size(), error)) return false;
    memory_.clear();
    memory_.shrink_to_fit();
    memory_.reserve(kWriteChunk + (size_t{1} << 16));
    return true;
}

bool SampleStore::write_out(const uint8_t* p, size_t n, std::string& error) {
    while (n > 0) {
        ssize_t put = ::write(fd_, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = std::string("cannot keep the demodulated recording in the temporary folder: ") +
                    (put < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool SampleStore::finish(std::string& error) {
    if (fd_ < 0) return true;
    if (!write_out(memory_.data(), memory_.size(), error)) return false;
    memory_.clear();
    memory_.shrink_to_fit();
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (at == MAP_FAILED) {
        error = std::string("cannot read back the demodulated recording: ") + std::strerror(errno);
        return false;
    }
    ::close(fd_);  // the mapping keeps the file
    fd_ = -1;
    mapped_ = static_cast<const uint8_t*>(at);
    mapped_size_ = size_;
    return true;
}

void SampleStore::silence() {
    if (!mapped_) {
        std::fill(memory_.begin(), memory_.end(), uint8_t{0});
        return;
    }
    // Pages of zeros the system gives without keeping them, in place of the file's.
    unmap();
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
    if (at == MAP_FAILED) {
        size_ = 0;  // no memory even for that: nothing to play
        return;
    }
    mapped_ = static_cast<const uint8_t*>(at);
    mapped_size_ = size_;
}

void SampleStore::unmap() {
    if (mapped_) ::munmap(const_cast<uint8_t*>(mapped_), mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = 0;
}

}  // namespace apt
