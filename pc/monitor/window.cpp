// The SDL2 window. Not built yet: every start is refused, so runs stay headless.
#include "monitor_internal.h"

namespace pc {

bool window_start(std::string& error) {
    error = "the window is not available in this build";
    return false;
}

void window_stop() {}
void window_beep() {}

}  // namespace pc
