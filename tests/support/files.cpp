/*
 * Moves whole files to and from memory through binary streams; text is written by way of the byte
 * version.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace support {

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, so a missing file looks like an empty
    // one.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a late write error still reaches the state tested below.
    out.close();
    return bool(out);
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
    return write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace support
