// Tests that boot the card in this process leave it booted for the next; at the end its
// private screen-state file goes, as a program's does when it ends.
#include <gtest/gtest.h>

#include "pc/boot.h"

namespace {

class ScreenCleanup : public ::testing::Environment {
  public:
    void TearDown() override { pc::vga_shutdown(); }
};

[[maybe_unused]] ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new ScreenCleanup);

}  // namespace
