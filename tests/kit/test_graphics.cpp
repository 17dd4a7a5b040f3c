// Windows over a graphics screen: what they cover comes back when they close, the card is
// left as the program had it, and their text is readable over a 256-colour picture.
#include <cstring>
#include <vector>

#include "kit_fixture.h"

namespace {

uint8_t reg(uint16_t index_port, uint8_t index) {
    outp(index_port, index);
    return inp(index_port + 1);
}
void set_reg(uint16_t index_port, uint8_t index, uint8_t value) {
    outp(index_port, index);
    outp(index_port + 1, value);
}

// Every register the kit's copies touch, with the two index registers.
std::vector<uint8_t> card_registers() {
    std::vector<uint8_t> r = {inp(0x3C4), inp(0x3CE)};
    r.push_back(reg(0x3C4, 2));
    for (uint8_t i = 0; i <= 8; ++i) r.push_back(reg(0x3CE, i));
    outp(0x3C4, r[0]);
    outp(0x3CE, r[1]);
    return r;
}

// A few windows as a program opens them: one with a shadow and text, a pop-up partly over
// it, text written into both; then closed in the other order.
void open_and_close_some_windows() {
    const int form = kit::open_window(3, 2, 11, 50, kit::BorderHalfBlocks, 0x03, 0x3F);
    kit::set_title("[ FORM ]", kit::TitleLeft, 0x03);
    kit::add_shadow(0x08);
    kit::print_at(1, 1, 0x3F, "Display Filename - SAT.DAT");
    kit::open_window(9, 20, 11, 70, kit::BorderSingle, 0x4F, 0x4F);
    kit::put_text("Cannot open skyvue.cfg --- SETTINGS NOT SAVED\nand a scrolled line");
    kit::activate(form);
    kit::close_window(form);
    kit::close_all();
}

}  // namespace

class Graphics : public KitTest {
  protected:
    void TearDown() override {
        KitTest::TearDown();
        kit::set_bank_switch(nullptr);
        bios_set_mode(3);
    }
};

TEST_F(Graphics, PlanarScreenComesBackWholeWithTheProgramsRegisters) {
    bios_set_mode(0x12);
    // A picture whose every byte differs from its neighbours in every plane.
    for (uint8_t p = 0; p < 4; ++p) {
        set_reg(0x3C4, 2, static_cast<uint8_t>(1 << p));
        for (uint32_t at = 0; at < 38400; ++at)
            window_write(static_cast<uint16_t>(at),
                         static_cast<uint8_t>(at * 7 + p * 61 + at / 80));
    }
    std::vector<uint8_t> picture;
    const pc::VgaView v = pc::vga_view();
    for (int p = 0; p < 4; ++p) picture.insert(picture.end(), v.planes[p], v.planes[p] + 38400);
    // The program's drawing state: write mode 2, a bit mask, XOR, plane 3 for reading.
    set_reg(0x3C4, 2, 0x05);
    set_reg(0x3CE, 1, 0x0C);
    set_reg(0x3CE, 3, 0x18);
    set_reg(0x3CE, 4, 3);
    set_reg(0x3CE, 5, 0x02);
    set_reg(0x3CE, 8, 0x5A);
    outp(0x3C4, 1);
    outp(0x3CE, 8);
    const std::vector<uint8_t> registers = card_registers();

    kit::set_output(kit::Output::Bios);
    kit::open_window(3, 2, 11, 50, kit::BorderHalfBlocks, 0x03, 0x3F);
    // While it is open the window shows, not the picture.
    EXPECT_NE(std::memcmp(v.planes[0] + 5 * 16 * 80 + 10, picture.data() + 5 * 16 * 80 + 10, 8), 0);
    kit::close_all();
    open_and_close_some_windows();

    std::vector<uint8_t> after;
    for (int p = 0; p < 4; ++p) after.insert(after.end(), v.planes[p], v.planes[p] + 38400);
    EXPECT_TRUE(after == picture);
    EXPECT_EQ(card_registers(), registers);
    // The kit's record and the BIOS's cells are the blanks that were there.
    EXPECT_EQ(text_memory()[10 * 80 + 30], ' ');
}

struct BankedCard {
    const char* name;
    int vga_type;  // for the Tseng chip
    uint8_t mode;
    int width, height;
    // Selects 64 KB window n for reading and writing, as the program's switch does.
    void (*select)(int n);
};

const BankedCard kCards[] = {
    {"video7", 1, 0x67, 640, 480,
     [](int n) {
         pc::Regs r;
         r.ax = static_cast<uint16_t>(0x0500 | n);
         int10(r);
     }},
    {"paradise", 0, 0x5F, 640, 480,
     [](int n) {
         pc::Regs r;
         r.ax = 0x007F;
         r.bx = static_cast<uint16_t>(0x0900 | (n * 16));
         int10(r);
     }},
    {"et4000_1024", 6, 0x38, 1024, 768,
     [](int n) { outp(0x3CD, static_cast<uint8_t>(n | n << 4)); }},
    {"et3000_800", 3, 0x30, 800, 600,
     [](int n) { outp(0x3CD, static_cast<uint8_t>(0x40 | n << 3 | n)); }},
};

TEST_F(Graphics, BankedPictureComesBackWholeAndTheTextReadsInTextColours) {
    for (const BankedCard& card : kCards) {
        SCOPED_TRACE(card.name);
        pc::vga_assume_card(card.vga_type);
        bios_set_mode(card.mode);
        const size_t size = static_cast<size_t>(card.width) * card.height;
        for (size_t at = 0; at < size; at += 0x10000) {
            card.select(static_cast<int>(at >> 16));
            for (size_t i = at; i < std::min(size, at + 0x10000); ++i)
                window_write(static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7 + i / 1031));
        }
        // The curve palette: every entry a colour of its own, 0..15 dark and alike.
        uint8_t curve[768];
        for (int i = 0; i < 768; ++i) curve[i] = static_cast<uint8_t>((i * 5 + i / 3) % 64);
        pc::Regs r;
        r.ax = 0x1012;
        r.bx = 0;
        r.cx = 256;
        r.es_dx = curve;
        int10(r);
        const pc::VgaView v = pc::vga_view();
        const std::vector<uint8_t> picture(v.linear, v.linear + size);

        int selected = -1;
        kit::set_bank_switch([&](int n) {
            card.select(n);
            selected = n;
        });
        kit::set_output(kit::Output::Bios);
        // Rows 2..12 cross the first 64 KB boundary on every one of these screens.
        kit::open_window(2, 0, 12, 49, kit::BorderDouble, 0x4F, 0x4F);
        kit::open_window(10, 30, 12, 79, kit::BorderSingle, 0x4F, 0x4F);
        kit::print_at(0, 1, 0x4E, "Cannot open skyvue.cfg --- SETTINGS NOT SAVED");
        // Red (4) and yellow (14) are the text colours now, not the curve's.
        EXPECT_EQ(std::vector<uint8_t>(v.dac + 4 * 3, v.dac + 5 * 3),
                  (std::vector<uint8_t>{42, 0, 0}));
        EXPECT_EQ(std::vector<uint8_t>(v.dac + 14 * 3, v.dac + 15 * 3),
                  (std::vector<uint8_t>{63, 63, 21}));
        EXPECT_EQ(std::memcmp(v.dac + 16 * 3, curve + 16 * 3, 768 - 16 * 3), 0);
        EXPECT_NE(std::memcmp(v.linear + 11 * 16 * card.width + 300,
                              picture.data() + 11 * 16 * card.width + 300, 8),
                  0);
        kit::close_window();
        EXPECT_EQ(v.dac[4 * 3], 42);  // one window over the picture is still open
        kit::close_window();
        EXPECT_EQ(std::memcmp(v.dac, curve, 768), 0);

        EXPECT_TRUE(std::vector<uint8_t>(v.linear, v.linear + size) == picture);
        // The bank the program was told of is the one the window shows.
        ASSERT_GE(selected, 0);
        window_write(0x1234, 0xEE);
        EXPECT_EQ(v.linear[selected * 0x10000 + 0x1234], 0xEE);
        kit::set_output(kit::Output::Direct);
        kit::set_bank_switch(nullptr);
    }
}

TEST_F(Graphics, AModeChangeWhileAWindowIsOpenKeepsTheNewModesPalette) {
    bios_set_mode(0x67);
    kit::set_bank_switch([](int n) {
        pc::Regs r;
        r.ax = static_cast<uint16_t>(0x0500 | n);
        int10(r);
    });
    kit::set_output(kit::Output::Bios);
    kit::open_window(2, 0, 5, 40, kit::BorderSingle, 0x4F, 0x4F);
    bios_set_mode(0x12);
    const pc::VgaView v = pc::vga_view();
    const std::vector<uint8_t> palette(v.dac, v.dac + 48);
    const std::vector<uint8_t> planes(v.planes[0], v.planes[0] + 38400);
    kit::close_window();
    // Neither the 256-colour pixels nor the picture's colours are put on the new screen.
    EXPECT_EQ(std::vector<uint8_t>(v.dac, v.dac + 48), palette);
    EXPECT_EQ(std::vector<uint8_t>(v.planes[0], v.planes[0] + 38400), planes);
}
