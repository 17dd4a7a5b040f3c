// Feeds arbitrary bytes to the station's recording reader as an audio file: the source a
// STATION_SIGNAL path opens (read block by block, demodulated, levels and line tracking),
// then a second of its samples as a phase-locked card takes them.
//
// The bytes lie in an anonymous in-memory file that the readers open by its
// /proc/self/fd name, so libsndfile sees them exactly as it sees a file on disk, through
// the very calls the station makes, and nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "internal.h"

namespace {

int memory_file() {
    static int fd = memfd_create("recording", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memory_file();
    if (::ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    std::string error;
    std::unique_ptr<apt::SampleSource> source = apt::open_audio_file_source(path, error);
    uint8_t sample = 0;
    for (int i = 0; source && i < 4800; ++i) {
        if (source->next(true, false, sample) != apt::Pull::Sample) break;
    }
    return 0;
}
