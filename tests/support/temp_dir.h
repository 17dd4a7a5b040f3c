// A fresh private directory for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace support {

class TempDir {
  public:
    // Under the system's temporary directory, named after `tag` (keep it short: some
    // tests put these paths into 37-character form fields). With `max_length`, a test
    // whose paths must fit such a field gets one under /tmp when $TMPDIR is too long.
    explicit TempDir(const std::string& tag = "st", size_t max_length = 0);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Runs the test body in a TempDir of its own: the working directory is the TempDir for
// the lifetime of this object and goes back afterwards.
class InTempDir {
  public:
    explicit InTempDir(const std::string& tag = "st");
    ~InTempDir();
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::filesystem::path previous_;
};

}  // namespace support
