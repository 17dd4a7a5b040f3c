// The machine these tests boot: headless and in virtual time unless the caller says
// otherwise, so a run from the shell behaves as one under ctest. Set before main, ahead
// of the first boot_for_tests.
#include <cstdlib>

namespace {
const bool kEnvironmentSet = [] {
    setenv("STATION_DISPLAY", "none", 0);
    setenv("STATION_SPEED", "max", 0);
    return true;
}();
}  // namespace
