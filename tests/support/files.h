// Whole files as bytes or text, for tests that compare what a program wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

// Empty when the file cannot be read.
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
// Creates or replaces the file; false when it cannot be written whole.
bool write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace support
