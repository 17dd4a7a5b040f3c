#include "display/curve_editor.h"
#include "display/curve_library.h"
#include "display_test_util.h"
#include "kit/kit.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace {

using dtest::attr_at;
using dtest::text_at;

// The curve list's inside starts at screen row 14, column 1.
class CurveListTest : public dtest::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        bios_set_mode(3);
        kit::init();
        clear_curve_library();
        kit::open_window(13, 0, 24, 15, kit::BorderSingle, 0x3F, 0x3F);
    }
    int pick(std::initializer_list<uint16_t> keys, uint16_t first = 0) {
        for (uint16_t k : keys) bios_push_key(k);
        return pick_curve(session, first);
    }
};

TEST_F(CurveListTest, MovesWithoutWrappingAndKeepsItsRow) {
    session.list_position = 0;
    EXPECT_EQ(pick({key::Up, key::Enter}), 0);
    set_curve_name(3, "Sea");  // renamed after its old name was shown
    EXPECT_EQ(pick({key::Down, key::Down, key::Down, key::Enter}), 3);
    EXPECT_EQ(text_at(14 + 3, 1, 12), "Sea         ");  // a short name covers a long one
    EXPECT_EQ(attr_at(14 + 3, 1), 0x0F);
    EXPECT_EQ(attr_at(14 + 2, 1), 0x37);
    // The row stays for the next run; Escape gives -1 and keeps it too.
    EXPECT_EQ(pick({key::Down, key::Escape}), -1);
    EXPECT_EQ(session.list_position, 4);
    for (int i = 0; i < 8; ++i) bios_push_key(key::Down);
    EXPECT_EQ(pick({key::Enter}), 9);
    // A pending key is handled first; Enter as the pending key selects at once.
    EXPECT_EQ(pick({key::Enter}, key::Up), 8);
    EXPECT_EQ(pick({}, key::Enter), 8);
    EXPECT_FALSE(bios_key_waiting());
}

}  // namespace
