// The curve drawing with the mouse: what stays on the panel, the restart on both buttons,
// the readout, and the curve and name it leaves in the library.
#include <string>

#include "display/curve_editor.h"
#include "display/curve_library.h"
#include "display/pointer.h"
#include "display_test_util.h"
#include "kit/kit.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace pc {
void mouse_init(bool present);
}

namespace {

using dtest::pixel;

class CurveDrawingTest : public dtest::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        pc::keyboard_reset();
        bios_set_mode(0x12);
        pc::mouse_init(true);
        session.pointer = PointerState{};
        kit::init();
        kit::set_output(kit::Output::Bios);
        clear_curve_library();
        kit::open_window(1, 42, 8, 76, kit::BorderSingle, 0x3F, 0x30);
    }
    void TearDown() override {
        kit::close_all();
        kit::set_output(kit::Output::Direct);
        pc::mouse_init(false);
        pc::keyboard_reset();
        ScratchDir::TearDown();
    }
};

TEST_F(CurveDrawingTest, BothButtonsStartOverAndEscapeLeavesTheNameBlank) {
    set_curve_name(4, "Old Name");
    std::string error;
    // A segment that the restart wipes, the restart, a rubber band, then the worked
    // example's click at x 450, row 87 and the end at x 605, row 47; Escape in the name.
    ASSERT_TRUE(
        pc::key_script_load("mouse 400 100 left\nmouse 400 100 none\n"
                            "mouse 500 60 both\nmouse 500 60 none\n"
                            "mouse 450 87 left\nmouse 605 47 right\nEsc\n",
                            error))
        << error;
    draw_curve(session.pointer, 4);

    const EnhancementCurve& c = curve_library.curves[4];
    struct Point {
        int level, red;
    } want[] = {{0, 0},     {1, 1},     {4, 5},     {99, 125}, {100, 127},
                {103, 129}, {254, 251}, {255, 254}, {50, 63}};
    for (const Point& w : want) EXPECT_EQ(c.red(w.level), w.red) << "level " << w.level;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(c.rgb[3 * i + 1], c.rgb[3 * i]) << i;
        ASSERT_EQ(c.rgb[3 * i + 2], c.rgb[3 * i]) << i;
    }
    EXPECT_EQ(curve_name(4), std::string(12, ' '));

    // The panel's inside is colour 3; the kept segment from (350,127) to (450,87) is
    // XORed in 15. The segment before the restart and the rubber bands are gone.
    EXPECT_EQ(pixel(400, 107), 3 ^ 15);
    EXPECT_EQ(pixel(375, 113), 3);
    EXPECT_EQ(pixel(375, 114), 3);
    EXPECT_EQ(pixel(425, 93), 3);
    EXPECT_EQ(pixel(425, 94), 3);
    EXPECT_EQ(pixel(527, 67), 3);
    // The last readout: the pointer on the new anchor.
    EXPECT_EQ(dtest::text_at(2, 47, 26), "x=100  y=050 slope=  0.00 ");
    EXPECT_FALSE(bios_key_waiting());
}

}  // namespace
