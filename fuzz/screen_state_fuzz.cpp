// Feeds arbitrary bytes to the screen-state file's opener, then renders what it accepted,
// as the screenshot tool does with a saved screen. The first byte chooses the file's
// shape: even, the rest of the input is the whole file (its length is checked first);
// odd, the rest lies over the start of a file of the state's own length, zeros behind,
// so the checks of the header and the fields reach the renderer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "pc/monitor.h"
#include "scratch_file.h"
#include "vga_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("screen");
    if (size == 0) return 0;
    const bool full_length = data[0] & 1;
    ++data;
    --size;
    if (full_length && size > sizeof(pc::ScreenState)) size = sizeof(pc::ScreenState);
    int fd = ::open(file.path().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    bool ok = !full_length || ::ftruncate(fd, sizeof(pc::ScreenState)) == 0;
    ok = ok && (size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    ::close(fd);
    if (!ok) return 0;

    std::string error;
    if (pc::screen_open(file.path(), false, error)) {
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        pc::render_rgb(pc::vga_view(), rgb, width, height);
        pc::screen_close();
    }
    return 0;
}
