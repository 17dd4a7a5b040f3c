// A file for the readers that take a path: one per process, in a private directory that
// goes away at a normal exit (a crash leaves it, as it leaves the finding), rewritten with
// each input so every run sees only its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzz {

class ScratchFile {
  public:
    explicit ScratchFile(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/station-fuzz-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) std::abort();
        dir_ = dir;
        path_ = dir_ + "/" + name;
    }
    ~ScratchFile() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    // Replaces the file's contents with `data`; false when the file cannot be written.
    bool write(const uint8_t* data, size_t size) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) return false;
        bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        return (std::fclose(f) == 0) && ok;
    }
    const std::string& path() const { return path_; }

  private:
    std::string dir_, path_;
};

}  // namespace fuzz
