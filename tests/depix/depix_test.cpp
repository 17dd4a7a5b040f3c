// DEPIX against files from independent encoders (PIL, netpbm), cross-checked pixel by
// pixel with giflib's decoder, and against damaged and hand-built code streams.
#include "depix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::string console;
void capture(const char* text) {
    console += text;
}
FILE* open_file(const char* name, const char* mode) {
    return fopen(name, mode);
}
const depix::DepixIo kIo{open_file, capture};

using support::read_bytes;
using support::write_bytes;

// The test pictures of independent encoders, written by a small Python program.
const std::string kPictures = STATION_SOURCE_DIR "/tests/depix/make_pictures.py";

class DepixTest : public ::testing::Test {
  protected:
    void SetUp() override { console.clear(); }

    // Writes picture `kind` of make_pictures.py to `path`; false when the program failed.
    bool make_picture(const std::string& kind, const fs::path& path) {
        const support::RunResult r =
            support::run({.program = "/usr/bin/python3", .args = {kPictures, kind, path.string()}});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0;
    }

    // Runs the program with the given arguments; returns the status.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "DEPIX");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return depix::depix_run(static_cast<int>(argv.size()), argv.data(), kIo);
    }

    // Decodes `gif` and returns the .dat bytes (status checked by the caller).
    int decode(const Bytes& gif, Bytes& out) {
        write_bytes(dir / "in.gif", gif);
        const int status = run({(dir / "in.gif").string(), (dir / "out.dat").string()});
        out = read_bytes(dir / "out.dat");
        return status;
    }

    // The grey of every pixel by giflib's reading of the file.
    Bytes giflib_greys(const fs::path& gif) {
        const fs::path rgb = dir / "giflib.rgb";
        const support::RunResult r =
            support::run({.program = "gif2rgb", .args = {"-1", gif.string()}, .output = rgb});
        EXPECT_EQ(r.status, 0) << r.err;
        const Bytes triples = read_bytes(rgb);
        Bytes greys;
        for (size_t i = 0; i + 2 < triples.size(); i += 3) {
            greys.push_back(depix::grey_of(triples[i], triples[i + 1], triples[i + 2]));
        }
        return greys;
    }

    support::TempDir temp{"depix"};
    const fs::path dir = temp.path();
};

// ---- A small writer of hand-made code streams, to reach the decoder's error paths.

struct CodeStream {
    std::vector<std::pair<int, int>> codes;  // code, width
    Bytes data() const {
        Bytes bytes;
        uint32_t acc = 0;
        int n = 0;
        for (auto [code, width] : codes) {
            acc |= static_cast<uint32_t>(code) << n;
            n += width;
            while (n >= 8) {
                bytes.push_back(acc & 0xFF);
                acc >>= 8;
                n -= 8;
            }
        }
        if (n > 0) bytes.push_back(acc & 0xFF);
        return bytes;
    }
};

// A GIF87a file of w x h with a colour table of 2^bits entries (entry i = (i, 2i, 3i)
// when `colours`), code size m, and the data cut into sub-blocks of `block` bytes.
Bytes make_gif(int w, int h, int bits, int m, const Bytes& data, size_t block = 254,
               bool colours = true) {
    Bytes f = {'G', 'I', 'F', '8', '7', 'a'};
    f.insert(f.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)});
    f.push_back(static_cast<uint8_t>((colours ? 0x80 : 0) | (bits - 1)));
    f.insert(f.end(), {0, 0});
    if (colours) {
        for (int i = 0; i < (1 << bits); ++i) {
            f.insert(f.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
        }
    }
    f.insert(f.end(),
             {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0});
    f.push_back(static_cast<uint8_t>(m));
    for (size_t i = 0; i < data.size(); i += block) {
        const size_t n = std::min(block, data.size() - i);
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), data.begin() + static_cast<long>(i),
                 data.begin() + static_cast<long>(i + n));
    }
    f.insert(f.end(), {0x00, 0x3B});
    return f;
}

uint8_t grey_entry(int i) {
    return depix::grey_of(uint8_t(i), uint8_t(2 * i), uint8_t(3 * i));
}

}  // namespace

TEST(DepixGrey, WritePixelRule) {
    EXPECT_EQ(depix::grey_of(0, 0, 0), 3);
    EXPECT_EQ(depix::grey_of(252, 252, 252), 252);
    EXPECT_EQ(depix::grey_of(255, 255, 255), 255);
    EXPECT_EQ(depix::grey_of(100, 0, 3), 33 + 1 + 1 + 1 + 0);
    EXPECT_EQ(depix::grey_of(255, 255, 252), 254);
}

TEST(DepixName, OutputNameRule) {
    struct Case {
        const char* input;
        const char* given;
        const char* expected;
    } cases[] = {
        {"PIC.GIF", nullptr, "PIC.dat"},
        {"PIC.GIF", "OUT.RAW", "OUT.RAW"},
        {"PIC", nullptr, "PIC.dat"},
        {"A.B.GIF", nullptr, "A.dat"},
        {"..\\DIR.X\\PIC.GIF", nullptr, "..\\DIR.X\\PIC.dat"},
        {"./pics/sat", nullptr, "./pics/sat.dat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(depix::output_name(c.input, c.given), c.expected) << c.input;
    }
}

// Files from other encoders: every pixel's grey as giflib decodes the same file.
TEST_F(DepixTest, FilesFromIndependentEncodersMatchGiflib) {
    struct Case {
        const char* what;
        const char* picture;    // of make_pictures.py
        bool through_pamtogif;  // a PPM that netpbm's encoder turns into the GIF
    };
    const Case cases[] = {
        {"PIL 1x1", "pil-1x1", false},
        {"PIL 640x480 noise, 256 colours", "pil-noise-256", false},
        {"PIL 1024x768 gradient", "pil-gradient", false},
        {"PIL 37x11 16 colours", "pil-16", false},
        {"netpbm two colours (code size 2)", "ppm-2", true},
        {"netpbm 8 colours", "ppm-8", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.through_pamtogif) {
            ASSERT_TRUE(make_picture(c.picture, dir / "in.ppm"));
            const support::RunResult r = support::run(
                {.program = "pamtogif", .input = dir / "in.ppm", .output = dir / "in.gif"});
            ASSERT_EQ(r.status, 0) << r.err;
        } else {
            ASSERT_TRUE(make_picture(c.picture, dir / "in.gif"));
        }
        const Bytes file = read_bytes(dir / "in.gif");
        ASSERT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
        const Bytes expected = giflib_greys(dir / "in.gif");
        ASSERT_FALSE(expected.empty());
        console.clear();
        Bytes out;
        ASSERT_EQ(decode(file, out), 0) << console;
        EXPECT_EQ(out, expected);
    }
}

// Sub-blocks of any size carry the same code stream.
TEST_F(DepixTest, SubBlocksOfAnySize) {
    // A 30 x 20 picture of four colours in a simple pattern, encoded as roots only
    // (a clear code before every code keeps the width at 3 bits).
    CodeStream s;
    Bytes expected;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const int v = (x * 3 + y) % 4;
            s.codes.push_back({4, 3});
            s.codes.push_back({v, 3});
            expected.push_back(grey_entry(v));
        }
    }
    s.codes.push_back({5, 3});
    for (size_t block : {1, 2, 3, 7, 100, 254, 255}) {
        SCOPED_TRACE(block);
        Bytes out;
        ASSERT_EQ(decode(make_gif(30, 20, 2, 2, s.data(), block), out), 0) << console;
        EXPECT_EQ(out, expected);
    }
}

// Hand-made streams: the table paths and the decisions for bad data.
TEST_F(DepixTest, CodeStreams) {
    struct Case {
        const char* what;
        int bits, m;
        std::vector<std::pair<int, int>> codes;
        int status;
        Bytes pixels;  // palette indices expected in the output
        bool colours = true;
    };
    std::vector<std::pair<int, int>> overflow = {{4, 3}, {0, 3}};
    {
        // 1, then codes for ever-longer strings until entry 4095 exists, then one more.
        int width = 3, next = 6, limit = 8;
        overflow.clear();
        overflow.push_back({4, 3});
        overflow.push_back({1, 3});
        while (next < 4096) {
            overflow.push_back({1, width});
            ++next;
            if (next >= limit && width < 12) ++width, limit *= 2;
        }
        overflow.push_back({1, 12});  // would make entry 4096
    }
    const std::vector<Case> cases = {
        {"no leading clear code", 2, 2, {{1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}}, 0, {1, 2, 3, 0}},
        {"next_code itself: the previous string plus its first pixel",
         2,
         2,
         {{4, 3}, {2, 3}, {6, 3}, {7, 3}, {5, 4}},
         0,
         {2, 2, 2, 2, 2, 2}},
        {"two colours, code size 2",
         1,
         2,
         {{4, 3}, {1, 3}, {0, 3}, {6, 3}, {5, 4}},
         0,
         {1, 0, 1, 0}},
        {"repeated clear codes", 2, 2, {{4, 3}, {4, 3}, {3, 3}, {4, 3}, {2, 3}, {5, 3}}, 0, {3, 2}},
        {"code above next_code", 2, 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, 129, {1}},
        {"string code right after clear", 2, 2, {{4, 3}, {6, 3}, {5, 3}}, 129, {}},
        {"data end before the end code",
         2,
         2,
         {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {1, 4}, {4, 4}},
         129,
         {1, 2, 3, 0, 1}},
        {"no global colour table: indices",
         2,
         2,
         {{4, 3}, {3, 3}, {1, 3}, {5, 3}},
         0,
         {3, 1},
         false},
        {"table past 4096 entries", 2, 2, overflow, 129, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        console.clear();
        CodeStream s{c.codes};
        const int w = std::max<int>(1, static_cast<int>(c.pixels.size()));
        Bytes out;
        const int status = decode(make_gif(w, 1, c.bits, c.m, s.data(), 254, c.colours), out);
        EXPECT_EQ(status, c.status) << console;
        if (c.status == 129) {
            EXPECT_NE(console.find("\nFatal Error --- GIF FILE READ ERROR"), std::string::npos);
        }
        if (c.pixels.empty()) continue;  // only the status matters for the overflow
        Bytes expected;
        for (uint8_t p : c.pixels) expected.push_back(c.colours ? grey_entry(p) : p);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(DepixTest, ConsoleTextOfASuccessfulRun) {
    CodeStream s{{{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {1, 4}, {2, 4}, {5, 4}}};
    write_bytes(dir / "PIC.GIF", make_gif(3, 2, 2, 2, s.data()));
    const std::string in = (dir / "PIC.GIF").string();
    ASSERT_EQ(run({in}), 0);
    const std::string dat = (dir / "PIC.dat").string();
    EXPECT_EQ(console, "GIF file ( " + in +
                           " ) statistics\nX-Pixels =    3\nY-Pixels =    2\n"
                           "Total lines processed -    0\b\b\b\b   1\b\b\b\b   2\n"
                           "Uncompressed file ( " +
                           dat + " ) complete");
    EXPECT_EQ(read_bytes(dat), (Bytes{grey_entry(1), grey_entry(2), grey_entry(3), grey_entry(0),
                                      grey_entry(1), grey_entry(2)}));
}

TEST_F(DepixTest, CommandLineErrors) {
    EXPECT_EQ(run({}), 255);
    EXPECT_EQ(console, "\n\n\nUSAGE      DEPIX inputfile [outputfile]\n");

    console.clear();
    const std::string missing = (dir / "NONE.GIF").string();
    EXPECT_EQ(run({missing}), 255);
    EXPECT_EQ(console, "Error --- " + missing + " does not exist");

    write_bytes(dir / "PIC.GIF", make_gif(1, 1, 2, 2, CodeStream{{{4, 3}, {1, 3}, {5, 3}}}.data()));
    const std::string in = (dir / "PIC.GIF").string();
    console.clear();
    const std::string bad_dir = (dir / "no" / "OUT.RAW").string();
    EXPECT_EQ(run({in, bad_dir}), 255);
    EXPECT_EQ(console, "Error --- Cannot create output file " + bad_dir);

    // A full disk: the file is not complete, so no success is reported.
    console.clear();
    EXPECT_EQ(run({in, "/dev/full"}), 255);
    EXPECT_NE(console.find("\nError --- Cannot create output file /dev/full"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("complete"), std::string::npos);

    // 63 characters fit the name buffer; 64 are refused and nothing is created.
    const std::string base = (dir / "").string();
    const std::string fits = base + std::string(63 - base.size(), 'a');
    const std::string too_long = fits + "b";
    console.clear();
    EXPECT_EQ(run({in, fits}), 0) << console;
    EXPECT_TRUE(fs::exists(fits));
    console.clear();
    EXPECT_EQ(run({in, too_long}), 255);
    EXPECT_EQ(console, "Error --- Cannot create output file " + too_long);
    EXPECT_FALSE(fs::exists(too_long));
}

TEST_F(DepixTest, FatalHeaders) {
    const Bytes good = make_gif(2, 1, 2, 2, CodeStream{{{4, 3}, {1, 3}, {2, 3}, {5, 3}}}.data());
    struct Case {
        const char* what;
        Bytes file;
        int status;
        const char* message;
    };
    Bytes gif89 = good;
    gif89[4] = '9';
    Bytes interlaced = good;
    interlaced[13 + 12 + 9] = 0x40;
    Bytes big_code_size = good;
    big_code_size[13 + 12 + 10] = 12;
    Bytes small_code_size = good;
    small_code_size[13 + 12 + 10] = 1;
    const std::vector<Case> cases = {
        {"GIF89a", gif89, 128, "INVALID GIF FILE"},
        {"short signature", Bytes(good.begin(), good.begin() + 4), 128, "INVALID GIF FILE"},
        {"short screen descriptor", Bytes(good.begin(), good.begin() + 10), 129,
         "GIF FILE READ ERROR"},
        {"short colour table", Bytes(good.begin(), good.begin() + 20), 129, "GIF FILE READ ERROR"},
        {"short image descriptor", Bytes(good.begin(), good.begin() + 30), 129,
         "GIF FILE READ ERROR"},
        {"no code size byte", Bytes(good.begin(), good.begin() + 35), 129, "GIF FILE READ ERROR"},
        {"interlaced", interlaced, 130, "CANNOT PROCESS INTERLACED FILE"},
        {"code size 12", big_code_size, 129, "GIF FILE READ ERROR"},
        {"code size 1", small_code_size, 129, "GIF FILE READ ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        console.clear();
        Bytes out;
        EXPECT_EQ(decode(c.file, out), c.status);
        EXPECT_EQ(console, std::string("\nFatal Error --- ") + c.message);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(fs::exists(dir / "out.dat"));
    }
}

// Every truncation and many random damages of a real file end cleanly (the sanitizer
// build catches any access outside the tables).
TEST_F(DepixTest, DamagedFilesEndCleanly) {
    ASSERT_TRUE(make_picture("pil-damage-source", dir / "in.gif"));
    const Bytes good = read_bytes(dir / "in.gif");
    Bytes full;
    ASSERT_EQ(decode(good, full), 0);
    for (size_t n = 0; n < good.size() - 2; ++n) {  // the last two bytes: terminator, trailer
        Bytes out;
        const int status = decode(Bytes(good.begin(), good.begin() + static_cast<long>(n)), out);
        EXPECT_TRUE(status == 128 || status == 129) << n;
        EXPECT_LE(out.size(), full.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), full.begin())) << n;
    }
    std::mt19937 rng(1);
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = good;
        for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] ^= uint8_t(1 << (rng() % 8));
        Bytes out;
        const int status = decode(damaged, out);
        EXPECT_TRUE(status == 0 || (status >= 128 && status <= 130)) << round;
    }
}

// The program itself, through the DOS layer: names matched case-blind, the console
// text on the real standard output.
TEST_F(DepixTest, ProgramNameRules) {
    write_bytes(dir / "pic.gif",
                make_gif(2, 1, 2, 2, CodeStream{{{4, 3}, {1, 3}, {2, 3}, {5, 3}}}.data()));
    write_bytes(dir / "PIC", read_bytes(dir / "pic.gif"));
    struct Case {
        std::vector<std::string> args;
        const char* output;
    } cases[] = {
        {{"PIC.GIF"}, "PIC.dat"}, {{"PIC.GIF", "OUT.RAW"}, "OUT.RAW"}, {{"PIC"}, "PIC.dat"}};
    auto depix = [&](std::vector<std::string> args) {
        return support::run({.program = "depix",
                             .args = std::move(args),
                             .env = {"STATION_DISPLAY=none"},
                             .dir = dir});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        fs::remove(dir / "PIC.dat");
        const support::RunResult r = depix(c.args);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(read_bytes(dir / c.output), (Bytes{grey_entry(1), grey_entry(2)}));
        const std::string& name = c.args[0];
        EXPECT_EQ(r.out, "GIF file ( " + name +
                             " ) statistics\nX-Pixels =    2\nY-Pixels =    1\n"
                             "Total lines processed -    0\b\b\b\b   1\nUncompressed file ( " +
                             c.output + " ) complete");
    }
    const support::RunResult missing = depix({"NONE.GIF"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "Error --- NONE.GIF does not exist");
}

using support::FileSizeLimit;

// The program on a disk that fills up: an output that could not be written whole is
// removed, with the message and status it has now (a damaged GIF keeps its own); a
// device or link named as the output is never removed.
TEST_F(DepixTest, FullDiskLeavesNoOutput) {
    // 100 x 100 pixels as roots only; without its end code the stream is a damaged GIF
    // whose pixels are all there.
    CodeStream whole;
    for (int i = 0; i < 100 * 100; ++i) {
        whole.codes.push_back({4, 3});
        whole.codes.push_back({i % 4, 3});
    }
    CodeStream cut = whole;
    whole.codes.push_back({5, 3});
    write_bytes(dir / "PIC.GIF", make_gif(100, 100, 2, 2, whole.data()));
    write_bytes(dir / "CUT.GIF", make_gif(100, 100, 2, 2, cut.data()));
    fs::create_symlink("/dev/full", dir / "LINK.DAT");

    constexpr rlim_t kNoLimit = RLIM_INFINITY;
    struct Case {
        const char* args;
        rlim_t limit;
        int status;
        const char* message;
        const char* output;
        bool kept;
    } cases[] = {
        {"PIC.GIF", kNoLimit, 0, "\nUncompressed file ( PIC.dat ) complete", "PIC.dat", true},
        {"PIC.GIF", 1000, 255, "\nError --- Cannot create output file PIC.dat", "PIC.dat", false},
        {"PIC.GIF", 0, 255, "\nError --- Cannot create output file PIC.dat", "PIC.dat", false},
        {"CUT.GIF", kNoLimit, 129, "\nFatal Error --- GIF FILE READ ERROR", "CUT.dat", true},
        {"CUT.GIF", 1000, 129, "\nFatal Error --- GIF FILE READ ERROR", "CUT.dat", false},
        {"PIC.GIF LINK.DAT", kNoLimit, 255, "\nError --- Cannot create output file LINK.DAT",
         "LINK.DAT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " limit " + std::to_string(c.limit));
        // The screen file is made by the first run, before any limit: a limit would stop
        // the machine's start-up already.
        const support::Run spec{.program = "depix",
                                .args = support::words(c.args),
                                .env = {"STATION_DISPLAY=none", "STATION_SCREEN=screen"},
                                .dir = dir};
        support::RunResult r;
        {
            std::unique_ptr<FileSizeLimit> full;
            if (c.limit != kNoLimit) full = std::make_unique<FileSizeLimit>(c.limit);
            r = support::run(spec);
        }
        const std::string& text = r.out;
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        if (c.status != 0) {
            EXPECT_EQ(text.find("complete"), std::string::npos) << text;
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.output)), c.kept);
        if (c.kept && c.status == 0) {
            EXPECT_EQ(fs::file_size(dir / c.output), 10000u);
        }
        if (std::string(c.output) != "LINK.DAT") fs::remove(dir / c.output);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}
