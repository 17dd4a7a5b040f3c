// The video card's registers, banks and BIOS as the programs drive them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../pc/vga_state.h"
#include "pc/boot.h"
#include "pc/monitor.h"
#include "pc/ports.h"
#include "pc/video.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

void boot_card() {
    std::string error;
    ASSERT_TRUE(pc::vga_boot(error)) << error;
}

// Restarts the card under another STATION_VGA and puts the default back afterwards.
class WithVgaSetting {
  public:
    // ASSERT macros can't be used in a constructor, so the result of the boot is kept in `ok` for
    // the test to check.
    explicit WithVgaSetting(const char* value) {
        pc::vga_shutdown();
        setenv("STATION_VGA", value, 1);
        std::string error;
        ok = pc::vga_boot(error);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the next
    // test finds the default card.
    ~WithVgaSetting() {
        pc::vga_shutdown();
        unsetenv("STATION_VGA");
        std::string error;
        pc::vga_boot(error);
    }
    bool ok = false;
};

// Graphics controller write: the index port chooses the register that the data port then reaches,
// so the order matters.
void gc(uint8_t index, uint8_t value) {
    outp(0x3CE, index);
    outp(0x3CF, value);
}

// Sequencer register 2 has one bit per plane; a clear bit protects that plane from window writes.
void map_mask(uint8_t value) {
    outp(0x3C4, 2);
    outp(0x3C5, value);
}

// Colour of pixel (x, y) in mode 0x12, read plane by plane through Read Map Select.
int planar_pixel(int x, int y) {
    // A row is 80 bytes of eight pixels, the leftmost in bit 7. Pixel (19, 5) is in byte 5 * 80 +
    // 2 = 402 under mask 0x80 >> 3 = 0x10.
    uint16_t at = static_cast<uint16_t>(y * 80 + x / 8);
    int colour = 0;
    for (int p = 0; p < 4; ++p) {
        gc(4, static_cast<uint8_t>(p));
        if (window_read(at) & (0x80 >> (x % 8))) colour |= 1 << p;
    }
    // Back to plane 0, the state the other helpers and tests start from.
    gc(4, 0);
    return colour;
}

// One pixel the way the scan-line drawer does it: mask, read for the latches, write mode 2.
void put_pixel_mode2(int x, int y, uint8_t colour) {
    uint16_t at = static_cast<uint16_t>(y * 80 + x / 8);
    // In write mode 2 the low four bits of the written byte are a colour, one bit for each plane,
    // and the bit mask chooses which pixels of the byte take it.
    gc(5, 2);
    gc(3, 0);
    gc(8, static_cast<uint8_t>(0x80 >> (x % 8)));
    // The value is dropped; the read is done to load the four latches. Without it the seven
    // masked-off pixels would be filled from whatever byte was read last.
    window_read(at);
    window_write(at, colour);
    // Write mode 0 and a full mask again, which plain window writes such as those in
    // MapMaskAndReadMapSelect rely on.
    gc(5, 0);
    gc(8, 0xFF);
}

// Starts each test in mode 0x12, and checks it because a refused mode leaves the old one in place,
// where the plane arithmetic would mean nothing.
class Planar : public ::testing::Test {
  protected:
    void SetUp() override {
        boot_card();
        bios_set_mode(0x12);
        ASSERT_EQ(bios_get_mode(), 0x12);
    }
};

TEST_F(Planar, WriteMode2ThroughLatchesKeepsTheOtherPixelsOfAByte) {
    const uint8_t colours[8] = {1, 9, 15, 0, 6, 10, 3, 12};
    for (int x = 0; x < 8; ++x) put_pixel_mode2(16 + x, 5, colours[x]);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(planar_pixel(16 + x, 5), colours[x]) << "pixel " << x;
    // Overwrite one pixel in the middle; its neighbours come back from the latches.
    put_pixel_mode2(19, 5, 7);
    EXPECT_EQ(planar_pixel(19, 5), 7);
    EXPECT_EQ(planar_pixel(18, 5), 15);
    EXPECT_EQ(planar_pixel(20, 5), 6);
}

TEST_F(Planar, UnmaskedBitsComeFromTheLatchesNotFromMemory) {
    put_pixel_mode2(8, 0, 15);  // byte 1 of row 0 now has its left pixel set
    // Latches loaded from byte 0 (all zero); a masked write to byte 1 takes the rest of
    // byte 1 from those latches, as the card does.
    gc(5, 2);
    gc(8, 0x01);
    // Pixel 15 is the one bit let through by mask 0x01 and becomes 4. Pixel 8 was 15 in memory but
    // turns 0, because the latches hold byte 0; a merge with memory would have kept it.
    window_read(0);
    window_write(1, 4);
    gc(5, 0);
    gc(8, 0xFF);
    EXPECT_EQ(planar_pixel(8, 0), 0);
    EXPECT_EQ(planar_pixel(15, 0), 4);
}

TEST_F(Planar, XorDrawnTwiceRestoresTheScreen) {
    for (int x = 0; x < 64; ++x) put_pixel_mode2(x, 10, static_cast<uint8_t>(x % 16));
    std::vector<int> before;
    for (int x = 0; x < 64; ++x) before.push_back(planar_pixel(x, 10));
    auto xor_run = [] {
        // With all four planes enabled in register 1, the set/reset colour replaces the byte from
        // the processor, so the 0xFF written below doesn't affect the result.
        gc(0, 0x0B);  // set/reset colour
        gc(1, 0x0F);
        gc(3, 3 << 3);  // XOR
        // Bits 2 to 5 from the left of each byte. Pixel 2 goes from 2 to 2 ^ 0x0B = 9, while pixel
        // 0 is outside the mask and stays.
        gc(8, 0x3C);
        // Row 10 starts at 10 * 80 = 800, and eight bytes cover the 64 pixels drawn above. Each
        // byte is read first so that the XOR works on its own latches.
        for (uint16_t at = 800; at < 808; ++at) {
            window_read(at);
            window_write(at, 0xFF);
        }
        gc(0, 0);
        gc(1, 0);
        gc(3, 0);
        gc(8, 0xFF);
    };
    xor_run();
    EXPECT_EQ(planar_pixel(2, 10), before[2] ^ 0x0B);
    EXPECT_EQ(planar_pixel(0, 10), before[0]);  // outside the bit mask
    xor_run();
    for (int x = 0; x < 64; ++x) EXPECT_EQ(planar_pixel(x, 10), before[x]) << "pixel " << x;
}

TEST_F(Planar, FunctionsCombineWithTheLatches) {
    // The function sits in bits 3 and 4 of register 3: 0 replaces, 1 is AND, 2 is OR, 3 is XOR.
    // For example 0x0C AND 0x06 gives 0x04, and 0x0C XOR 0x06 gives 0x0A.
    struct Case {
        uint8_t function, screen, colour, expected;
    } cases[] = {
        {0, 0x0C, 0x03, 0x03}, {1, 0x0C, 0x06, 0x04}, {2, 0x0C, 0x03, 0x0F}, {3, 0x0C, 0x06, 0x0A}};
    for (const Case& c : cases) {
        put_pixel_mode2(0, 0, c.screen);
        gc(0, c.colour);
        gc(1, 0x0F);
        gc(3, static_cast<uint8_t>(c.function << 3));
        gc(8, 0x80);
        window_read(0);
        // The 0 is ignored, as the colour comes from set/reset; the write combines it with the
        // latches loaded just before.
        window_write(0, 0);
        gc(1, 0);
        gc(3, 0);
        gc(8, 0xFF);
        EXPECT_EQ(planar_pixel(0, 0), c.expected) << "function " << int(c.function);
    }
}

TEST_F(Planar, MapMaskAndReadMapSelect) {
    // 0x05 opens planes 0 and 2, 0x0A planes 1 and 3. Were the mask ignored, the second write
    // would leave 0x3C in all four.
    map_mask(0x05);
    window_write(40, 0xA5);
    map_mask(0x0A);
    window_write(40, 0x3C);
    map_mask(0x0F);
    const uint8_t expected[4] = {0xA5, 0x3C, 0xA5, 0x3C};
    for (int p = 0; p < 4; ++p) {
        gc(4, static_cast<uint8_t>(p));
        EXPECT_EQ(window_read(40), expected[p]) << "plane " << p;
    }
    gc(4, 0);
}

// A 640-pixel row starting at 65280 crosses the first window end after 256 bytes.
struct BankCase {
    const char* name;
    int vga_type;
    uint8_t mode;
    // Reading and writing have separate selectors because the Tseng cards keep a segment for each.
    // The other two families have one bank for both and pass the same function twice.
    void (*select_write)(int bank64k);
    void (*select_read)(int bank64k);
};

void paradise_bank(int bank) {
    pc::Regs r;
    r.ax = 0x007F;
    // The low byte counts 4 KB steps, so a 64 KB bank is 16 of them: bank 1 gives 0x0910. Banks
    // above 15 would spill into the high byte.
    r.bx = static_cast<uint16_t>(0x0900 | (bank * 16));
    int10(r);
}
void video7_bank(int bank) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(0x0500 | bank);
    int10(r);
}
void tseng_write(int bank) {
    // The write segment is in the low bits. On an ET4000 the 0x40 also selects read segment 4, so
    // a read segment has to be chosen before reading back.
    outp(0x3CD, static_cast<uint8_t>(bank | 0x40));
}
void et3000_read(int bank) {
    // The ET3000 has its read segment in bits 3 to 5, so bank 1 gives 0x48. The write segment
    // becomes 0, so a test must finish writing before it calls this.
    outp(0x3CD, static_cast<uint8_t>((bank << 3) | 0x40));
}
void et4000_read(int bank) {
    // The ET4000 has its read segment in the high four bits: bank 1 gives 0x10, again with write
    // segment 0.
    outp(0x3CD, static_cast<uint8_t>(bank << 4));
}

class Banks : public ::testing::TestWithParam<BankCase> {};

TEST_P(Banks, RowCrossingTheWindowEndIsWrittenAndReadInTwoBanks) {
    boot_card();
    const BankCase& c = GetParam();
    pc::vga_assume_card(c.vga_type);
    bios_set_mode(c.mode);
    ASSERT_EQ(bios_get_mode(), c.mode);
    std::vector<uint8_t> row(640);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + 3);
    const uint32_t start = 102 * 640;  // 65280
    c.select_write(0);
    // 65536 - 65280 = 256 bytes fit in the first bank; the other 384 start at offset 0 of the
    // second.
    window_write_block(static_cast<uint16_t>(start), row.data(), 256);
    c.select_write(1);
    window_write_block(0, row.data() + 256, 384);

    const pc::VgaView v = pc::vga_view();
    // The linear view doesn't go through the bank registers, so it proves the writes on their own,
    // before the read path is tried. The bytes on either side must still be 0.
    EXPECT_EQ(0, std::memcmp(v.linear + start, row.data(), row.size()));
    EXPECT_EQ(v.linear[start - 1], 0);
    EXPECT_EQ(v.linear[start + 640], 0);

    std::vector<uint8_t> back(640);
    uint16_t offset = static_cast<uint16_t>(start);
    int bank = 0;
    c.select_read(bank);
    for (size_t i = 0; i < back.size(); ++i) {
        // The 16-bit offset wraps from 65535 to 0 after 256 reads, and that wrap is the sign to
        // move to the next bank.
        back[i] = window_read(offset++);
        if (offset == 0) c.select_read(++bank);
    }
    EXPECT_EQ(back, row);
}

INSTANTIATE_TEST_SUITE_P(
    EachFamily, Banks,
    ::testing::Values(BankCase{"Paradise", 0, 0x5F, paradise_bank, paradise_bank},
                      BankCase{"VideoSeven", 1, 0x67, video7_bank, video7_bank},
                      BankCase{"ET3000", 2, 0x2E, tseng_write, et3000_read},
                      BankCase{"ET4000", 4, 0x2E, tseng_write, et4000_read}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Banks, TsengReadAndWriteSegmentsAreSeparate) {
    // One segment byte decodes differently by card: 0x4A on the ET3000 reads bank 1 and writes
    // bank 2, as does 0x12 on the ET4000, where 0x43 reads bank 4 and writes bank 3.
    boot_card();
    struct Case {
        int vga_type;
        uint8_t segment;
        uint32_t read_base, write_base;
    } cases[] = {{2, 0x40 | (1 << 3) | 2, 0x10000, 0x20000},
                 {4, (1 << 4) | 2, 0x10000, 0x20000},
                 {4, 0x40 | 3, 0x40000, 0x30000}};  // bank | 0x40 on an ET4000 reads bank 4
    for (const Case& c : cases) {
        pc::vga_assume_card(c.vga_type);
        bios_set_mode(0x30);
        outp(0x3CD, c.segment);
        window_write(5, 0x77);
        const pc::VgaView v = pc::vga_view();
        EXPECT_EQ(v.linear[c.write_base + 5], 0x77) << "type " << c.vga_type;
        // Planted straight into card memory, since a window write would land in the write segment.
        // Offset 6 keeps it apart from the byte written at 5.
        const_cast<uint8_t*>(v.linear)[c.read_base + 6] = 0x99;
        EXPECT_EQ(window_read(6), 0x99) << "type " << c.vga_type;
        EXPECT_EQ(inp(0x3CD), c.segment);
    }
}

TEST(Banks, ParadiseBankValueCountsFourKilobytes) {
    boot_card();
    pc::vga_assume_card(0);
    bios_set_mode(0x5F);
    paradise_bank(0);
    pc::Regs r;
    r.ax = 0x007F;
    r.bx = 0x0901;  // 4 KB into the memory
    int10(r);
    window_write(0, 0x42);
    EXPECT_EQ(pc::vga_view().linear[0x1000], 0x42);
}

TEST(Settings, WithoutVgaTheCardStaysInTextMode) {
    WithVgaSetting none("none");
    ASSERT_TRUE(none.ok);
    bios_set_mode(0x12);
    EXPECT_EQ(bios_get_mode(), 0x03);
    pc::Regs r;
    // The Video Seven call that sets an extended mode, with the mode in BL; it must be refused
    // like the plain mode set above.
    r.ax = 0x6F05;
    r.bx = 0x67;
    int10(r);
    EXPECT_EQ(bios_get_mode(), 0x03);
}

TEST(Settings, ParadiseMemoryQueryFollowsTheSetting) {
    struct Case {
        const char* setting;
        // The answer counts 64 KB blocks: 16 is 1 MB and 4 is 256 KB.
        uint8_t ch;
    } cases[] = {{"svga", 16}, {"svga256k", 4}, {"none", 0xEE}};  // none: CH untouched
    for (const Case& c : cases) {
        WithVgaSetting s(c.setting);
        ASSERT_TRUE(s.ok) << c.setting;
        pc::Regs r;
        r.ax = 0x007F;
        r.bx = 0x0200;
        // CH starts at 0xEE, which neither card size returns, so a call that goes unanswered can
        // be told from a real answer.
        r.cx = 0xEE00;
        int10(r);
        EXPECT_EQ(r.ch(), c.ch) << c.setting;
    }
}

TEST(Settings, UnknownVgaValueIsRefusedByName) {
    pc::vga_shutdown();
    setenv("STATION_VGA", "cga", 1);
    std::string error;
    // EXPECT rather than ASSERT, so that the variable is cleared and the card booted again for the
    // next test even if this fails.
    EXPECT_FALSE(pc::vga_boot(error));
    EXPECT_NE(error.find("STATION_VGA"), std::string::npos) << error;
    unsetenv("STATION_VGA");
    EXPECT_TRUE(pc::vga_boot(error)) << error;
}

TEST(ScreenFile, ALaterProgramSeesTheScreenThatWasLeft) {
    pc::vga_shutdown();
    const char* saved = std::getenv("STATION_SCREEN");
    std::string saved_value = saved ? saved : "";
    const support::TempDir dir("screen");
    const std::string path = (dir / "screen").string();
    setenv("STATION_SCREEN", path.c_str(), 1);
    std::string error;
    ASSERT_TRUE(pc::vga_boot(error)) << error;
    pc::vga_assume_card(5);
    bios_set_mode(0x30);
    // Write segment 7 and read segment 4, so the byte below lands at 0x70000 + 0x1234.
    outp(0x3CD, 0x47);
    window_write(0x1234, 0xAB);
    pc::Regs r;
    // Sets DAC register 200 with red in DH, green in CH and blue in CL: 1, 2, 3.
    r.ax = 0x1010;
    r.bx = 200;
    r.dx = 0x0100;
    r.cx = 0x0203;
    int10(r);
    pc::vga_shutdown();  // the file stays: this process did not create it

    ASSERT_TRUE(pc::vga_boot(error)) << error;
    EXPECT_EQ(bios_get_mode(), 0x30);
    EXPECT_EQ(pc::vga_view().linear[0x70000 + 0x1234], 0xAB);
    r.ax = 0x1015;
    r.bx = 200;
    int10(r);
    EXPECT_EQ(r.dh(), 1);
    EXPECT_EQ(r.ch(), 2);
    EXPECT_EQ(r.cl(), 3);
    // The card's personality came along: the same segment value still decodes as ET4000.
    EXPECT_EQ(window_read(0x1234), 0x00);  // read segment 4
    // Both segments are now 7, so the window shows the byte the earlier boot wrote.
    outp(0x3CD, 0x77);
    EXPECT_EQ(window_read(0x1234), 0xAB);
    pc::vga_shutdown();

    // A file of something else is refused, and left alone.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("not a screen", f);
    std::fclose(f);
    EXPECT_FALSE(pc::vga_boot(error));
    EXPECT_NE(error.find("STATION_SCREEN"), std::string::npos) << error;

    // The variable must be restored before the boot below, as `path` now holds a file that is
    // refused.
    if (saved_value.empty()) {
        unsetenv("STATION_SCREEN");
    } else {
        setenv("STATION_SCREEN", saved_value.c_str(), 1);
    }
    ASSERT_TRUE(pc::vga_boot(error)) << error;
}

TEST(ScreenFile, PrivateFileIsAnnouncedToChildrenAndRemovedAtShutdown) {
    pc::vga_shutdown();
    const char* saved = std::getenv("STATION_SCREEN");
    std::string saved_value = saved ? saved : "";
    unsetenv("STATION_SCREEN");
    std::string error;
    ASSERT_TRUE(pc::vga_boot(error)) << error;
    const char* path = std::getenv("STATION_SCREEN");
    ASSERT_NE(path, nullptr);
    // Copied because the shutdown removes the variable, after which the pointer can't be relied
    // on.
    std::string made = path;
    EXPECT_EQ(access(made.c_str(), F_OK), 0);
    pc::vga_shutdown();
    EXPECT_NE(access(made.c_str(), F_OK), 0);
    EXPECT_EQ(std::getenv("STATION_SCREEN"), nullptr);
    if (!saved_value.empty()) setenv("STATION_SCREEN", saved_value.c_str(), 1);
    ASSERT_TRUE(pc::vga_boot(error)) << error;
}

// However a program ends, the private screen file it made goes with it.
TEST(ScreenFile, PrivateFileGoesOnEveryWayOut) {
    const support::TempDir dir("screen_out");
    // The directory "missing" is never made, so the shot can't be written and the program ends
    // with status 4.
    const std::string missing_shot = (dir / "missing" / "x.png").string();
    support::write_text(dir / "shot.keys", "F1\nshot " + missing_shot + "\n");
    struct Case {
        const char* how;
        std::string program;
        std::vector<std::string> args;
        std::string keys;
        int status;
    } cases[] = {
        {"at its end", "pc_keyprobe", {"c"}, "", 0},
        {"when the key script is used up", "pc_keyprobe", {"rr"}, "", 3},
        {"when a shot fails", "pc_keyprobe", {"rt"}, (dir / "shot.keys").string(), 4},
        // A test process boots the card and never shuts it down.
        {"without a shutdown",
         "/proc/self/exe",
         {"--gtest_filter=Planar.MapMaskAndReadMapSelect"},
         "",
         0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh TMPDIR, and an empty STATION_SCREEN makes the program create its
        // private file there. Anything left in the directory afterwards is that program's.
        const fs::path tmp = dir / "tmp";
        fs::create_directory(tmp);
        const support::RunResult r = support::run(
            {.program = c.program,
             .args = c.args,
             .env = {"STATION_DISPLAY=none", "STATION_SPEED=max",
                     "STATION_SCREEN=", "STATION_KEYS=" + c.keys, "TMPDIR=" + tmp.string()}});
        EXPECT_EQ(r.status, c.status) << c.how << ": " << r.err;
        EXPECT_TRUE(fs::is_empty(tmp)) << c.how;
        fs::remove_all(tmp);
    }
}

TEST(Dac, BiosAndPortsReachTheSameRegisters) {
    boot_card();
    bios_set_mode(0x5F);
    pc::Regs r;
    r.ax = 0x1010;
    r.bx = 17;
    r.dx = 0x2A00;
    r.cx = 0x1530;
    int10(r);
    // Selects the register to read; three reads of the data port then give red, green and blue in
    // turn.
    outp(0x3C7, 17);
    EXPECT_EQ(inp(0x3C9), 0x2A);
    EXPECT_EQ(inp(0x3C9), 0x15);
    EXPECT_EQ(inp(0x3C9), 0x30);

    outp(0x3C8, 254);  // two registers through the port, auto-incrementing
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) outp(0x3C9, v);
    uint8_t block[6] = {};
    // Reads CX registers from BX on into the buffer: 254 and 255, six bytes, which also shows that
    // the port moved on after the third byte.
    r.ax = 0x1017;
    r.bx = 254;
    r.cx = 2;
    r.es_dx_out = block;
    int10(r);
    const uint8_t expected[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, std::memcmp(block, expected, 6));

    // Three registers of three bytes each. The last byte is the blue of register 2, where 255 & 63
    // = 63.
    uint8_t load[9] = {63, 0, 0, 0, 63, 0, 0, 0, 255};  // 255 keeps its low six bits
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 3;
    r.es_dx = load;
    int10(r);
    r.ax = 0x1015;
    r.bx = 2;
    int10(r);
    EXPECT_EQ(r.cl(), 63);
    EXPECT_EQ(r.dh(), 0);
}

TEST(Palette, AllRegistersAndOverscanLoadInOneCall) {
    boot_card();
    bios_set_mode(0x12);
    // Sixteen palette registers followed by the overscan colour at index 16. The reversed order,
    // 15 down to 0, makes an index mistake visible.
    uint8_t table[17];
    for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>(15 - i);
    table[16] = 9;
    pc::Regs r;
    r.ax = 0x1002;
    r.es_dx = table;
    int10(r);
    EXPECT_EQ(0, std::memcmp(pc::vga_view().palette, table, 17));
}

class TextBios : public ::testing::Test {
  protected:
    void SetUp() override {
        boot_card();
        bios_set_mode(0x03);
    }
    // A cell holds the character in its low byte and the attribute in its high byte.
    static uint16_t cell(int row, int col) { return text_memory()[row * 80 + col]; }
};

TEST_F(TextBios, TeletypeHandlesControlCharactersAndScrolls) {
    bios_set_cursor(3, 10);
    // B lands in column 11, the backspace steps back and C replaces it. The return puts D in
    // column 0, and the line feed keeps column 1, so E is at (4, 1) and the cursor ends in column
    // 2.
    for (char c : std::string("AB\bC\rD\nE")) bios_teletype(static_cast<uint8_t>(c));
    EXPECT_EQ(cell(3, 0) & 0xFF, 'D');
    EXPECT_EQ(cell(3, 10) & 0xFF, 'A');
    EXPECT_EQ(cell(3, 11) & 0xFF, 'C');
    EXPECT_EQ(cell(4, 1) & 0xFF, 'E');
    uint8_t row, col;
    bios_get_cursor(row, col);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 2);

    // The count runs on through the process, so the test compares against its value before the
    // bell.
    int beeps = pc::monitor_beep_count();
    bios_teletype(7);
    EXPECT_EQ(pc::monitor_beep_count(), beeps + 1);
    bios_get_cursor(row, col);
    EXPECT_EQ(col, 2);  // the bell prints nothing

    bios_set_cursor(24, 79);
    // Writing the last cell moves the cursor past row 24, so every row goes up one: D from row 3
    // to 2, Z from 24 to 23. The new bottom row is blanks with attribute 7.
    bios_teletype('Z');  // last cell: the screen scrolls one line
    EXPECT_EQ(cell(2, 0) & 0xFF, 'D');
    EXPECT_EQ(cell(23, 79) & 0xFF, 'Z');
    EXPECT_EQ(cell(24, 0), 0x0720);
    bios_get_cursor(row, col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 0);
}

TEST_F(TextBios, WriteCharAttrRepeatsWithoutMovingTheCursor) {
    bios_set_cursor(1, 78);
    // Four cells: columns 78 and 79 of row 1, then 0 and 1 of row 2, which leaves (2, 2) blank.
    bios_write_char_attr(0xC4, 0x4E, 4);  // runs on into the next row
    EXPECT_EQ(cell(1, 78), 0x4EC4);
    EXPECT_EQ(cell(2, 1), 0x4EC4);
    EXPECT_EQ(cell(2, 2), 0x0720);
    pc::Regs r;
    // Reads the cell under the cursor; getting 0x4EC4 back shows that the cursor is still at (1,
    // 78).
    r.ax = 0x0800;
    int10(r);
    EXPECT_EQ(r.ax, 0x4EC4);
    r.ax = 0x0A41;  // character only: the attribute stays
    r.bx = 0x0007;
    r.cx = 1;
    int10(r);
    EXPECT_EQ(cell(1, 78), 0x4E41);
}

TEST_F(TextBios, ScrollWindowUpAndDown) {
    for (int row = 0; row < 5; ++row) {
        bios_set_cursor(static_cast<uint8_t>(row), 0);
        bios_write_char_attr(static_cast<uint8_t>('0' + row), 0x07, 3);
    }
    pc::Regs r;
    // BH is the attribute for the freed line, CX the top left corner and DX the bottom right, each
    // as row then column. Row 2 moves to row 1, and row 3 becomes blanks in 0x1F.
    r.ax = 0x0601;  // rows 1..3, columns 1..2, one line up
    r.bx = 0x1F00;
    r.cx = 0x0101;
    r.dx = 0x0302;
    int10(r);
    EXPECT_EQ(cell(1, 1) & 0xFF, '2');
    EXPECT_EQ(cell(1, 0) & 0xFF, '1');  // outside the window
    EXPECT_EQ(cell(3, 1), 0x1F20);
    EXPECT_EQ(cell(4, 1) & 0xFF, '4');
    // BX, CX and DX are kept from the call above, so the same window is cleared with the same
    // attribute.
    r.ax = 0x0700;  // 0 lines clears the window
    int10(r);
    EXPECT_EQ(cell(2, 2), 0x1F20);
}

TEST(GraphicsText, CharactersAreDrawnIntoThePlanesInBothColours) {
    boot_card();
    bios_set_mode(0x12);
    EXPECT_EQ(text_rows(), 30);
    bios_set_cursor(29, 79);              // the last of the 30 rows
    bios_write_char_attr(0xDC, 0x1E, 1);  // lower half block, yellow on blue
    // Glyph rows 0-7 are background, 8-15 foreground (the half block of the font).
    const uint8_t* glyph = pc::font_glyph(0xDC);
    for (int line = 0; line < 16; ++line) {
        // Bit 7 of a glyph row is its leftmost pixel, at x = 79 * 8 = 632. Attribute 0x1E gives
        // foreground 14 and background 1.
        int expected = (glyph[line] & 0x80) ? 14 : 1;
        EXPECT_EQ(planar_pixel(632, 29 * 16 + line), expected) << "line " << line;
    }
    // Pins the shape of the glyph itself: the loop above takes its expectation from the font, so
    // it would also pass with a blank one.
    EXPECT_EQ(glyph[15], 0xFF);
    EXPECT_EQ(glyph[0], 0x00);
    pc::Regs r;
    r.ax = 0x0800;
    int10(r);
    EXPECT_EQ(r.ax, 0x1EDC);
}

TEST(Font, EveryCodePage437PictureIsPresent) {
    std::string error;
    // Loaded here because this test doesn't boot the card.
    ASSERT_TRUE(pc::font_load(error)) << error;
    std::vector<int> blank;
    // Codes 0, 0x20 and 255 are left out, as they are blank in code page 437.
    for (int c = 1; c < 255; ++c) {
        if (c == 0x20) continue;
        const uint8_t* g = pc::font_glyph(static_cast<uint8_t>(c));
        bool any = false;
        for (int i = 0; i < 16; ++i) any |= g[i] != 0;
        if (!any) blank.push_back(c);
    }
    EXPECT_TRUE(blank.empty()) << "first blank glyph: " << (blank.empty() ? 0 : blank[0]);
    const uint8_t* block = pc::font_glyph(0xDB);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0xFF);
    // Box drawing reaches the cell edges so frames join up.
    EXPECT_EQ(pc::font_glyph(0xC4)[8] | pc::font_glyph(0xC4)[7], 0xFF);
}

}  // namespace

namespace {

// A sound screen-state file at `path`, made as a tool makes one, then changed by `damage`.
void make_screen_file(const std::string& path, void (*damage)(pc::ScreenState&)) {
    // Lets go of the current card before the old file is removed. The damage is done while the new
    // file is open, and the file is closed before the test's own card comes back.
    pc::vga_shutdown();
    ::unlink(path.c_str());
    std::string error;
    ASSERT_TRUE(pc::screen_open(path, true, error)) << error;
    if (damage) damage(*pc::screen_state());
    pc::screen_close();
    ASSERT_TRUE(pc::vga_boot(error)) << error;
}

}  // namespace

// Every field that sizes or places a read or a write is checked when a program opens the
// file: a bad one ends the run before the program with one line naming the file.
TEST(ScreenFile, DamagedFieldsAreRefusedWithOneLineNamingTheFile) {
    struct Case {
        const char* name;
        void (*damage)(pc::ScreenState&);
        const char* why;
    };
    const Case cases[] = {
        {"text mode at a planar size", [](pc::ScreenState& s) { s.height = 350; },
         "mode and size disagree"},
        {"unknown mode", [](pc::ScreenState& s) { s.mode = 0x55; }, "unknown mode"},
        {"read bank past memory", [](pc::ScreenState& s) { s.read_base = 0xFFFFFFF0u; },
         "bank base out of range"},
        {"write bank past memory", [](pc::ScreenState& s) { s.write_base = 0x100000u; },
         "bank base out of range"},
        {"text grid too large", [](pc::ScreenState& s) { s.text_rows = 200; },
         "mode and size disagree"},
        {"cursor far outside the text", [](pc::ScreenState& s) { s.cursor_row = s.cursor_col = 255; },
         "cursor outside the text grid"},
        {"cursor one column past the text", [](pc::ScreenState& s) { s.cursor_col = 80; },
         "cursor outside the text grid"},
        {"other version", [](pc::ScreenState& s) { s.version = 99; },
         "not a screen-state file of this station"},
    };
    const support::TempDir dir("screen");
    const std::string path = (dir / "screen").string();
    for (const Case& c : cases) {
        make_screen_file(path, c.damage);
        ProgramRun r = run_program("pc_keyprobe", {"c"}, {"STATION_SCREEN=" + path});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err,
                  "STATION_SCREEN: " + path + ": " +
                      (c.why[0] == 'n' ? std::string(c.why)
                                       : "damaged screen-state file (" + std::string(c.why) + ")") +
                      "\n")
            << c.name;
    }
    make_screen_file(path, nullptr);
    ProgramRun sound = run_program("pc_keyprobe", {"c"}, {"STATION_SCREEN=" + path});
    EXPECT_EQ(sound.status, 0) << sound.err;
}

// A program holds its screen-state file while it runs: a program it starts shares it, an
// unrelated one is refused with one line (its export would show the other's screen).
TEST(ScreenFile, AFileInUseIsSharedWithChildrenOnly) {
    const support::TempDir dir("screen");
    const std::string path = (dir / "screen").string();
    make_screen_file(path, nullptr);
    // This process plays the running program by locking the file itself. O_CLOEXEC keeps the
    // descriptor out of the programs started below, which would otherwise hold the lock too.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the test fail at once rather than hang if something else has the lock.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ProgramRun other =
        run_program("pc_keyprobe", {"c"}, {"STATION_SCREEN=" + path, "STATION_SCREEN_HOLDER=1"});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err, "STATION_SCREEN: " + path + ": in use by another program\n");
    // Now the holder named is this process, which has the lock and starts the program, so the file
    // is shared.
    ProgramRun child = run_program(
        "pc_keyprobe", {"c"},
        {"STATION_SCREEN=" + path, "STATION_SCREEN_HOLDER=" + std::to_string(getpid())});
    EXPECT_EQ(child.status, 0) << child.err;
    ::close(fd);
    // The same settings that were refused above pass once the lock is gone, so it was the lock
    // that counted and not the holder value.
    ProgramRun after =
        run_program("pc_keyprobe", {"c"}, {"STATION_SCREEN=" + path, "STATION_SCREEN_HOLDER=1"});
    EXPECT_EQ(after.status, 0) << after.err;
}
