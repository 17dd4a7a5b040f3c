/*
 * Each TempDir makes its own directory with mkdtemp and deletes the whole tree when destroyed.
 * InTempDir also switches the working directory, and its destructor body switches back before the
 * dir_ member removes the directory.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& tag, size_t max_length) {
    const std::string name = tag + "-XXXXXX";
    fs::path base = fs::temp_directory_path();
    if (max_length > 0 && (base / name).string().size() > max_length) base = "/tmp";
    std::string pattern = (base / name).string();
    // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

InTempDir::InTempDir(const std::string& tag) : dir_(tag), previous_(fs::current_path()) {
    fs::current_path(dir_.path());
}

InTempDir::~InTempDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

}  // namespace support
