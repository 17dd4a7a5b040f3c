// The four programs as SKYVUE starts them: a picture painted on the shared screen, the
// program run on it, its file read by independent clients; statuses and "Error".
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <sstream>

#include "screen.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run.h"

using namespace exporters;
namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out;
};

// Runs bin/<program> (or a program given by its path) in `dir` with the shared screen;
// extra environment ("NAME=value ...") first.
Result run_program(const fs::path& dir, const std::string& program,
                   const std::vector<std::string>& args, const std::string& env = "") {
    const support::RunResult r =
        support::run({.program = program, .args = args, .env = support::words(env), .dir = dir});
    return Result{r.status, r.out};
}

// What an outside tool writes to its standard output, kept in `file` as well.
Bytes tool_output(const std::string& tool, const std::vector<std::string>& args,
                  const fs::path& file) {
    const support::RunResult r = support::run({.program = tool, .args = args, .output = file});
    EXPECT_EQ(r.status, 0) << tool << " " << r.err;
    return read_file(file);
}

Bytes ppm_pixels(const Bytes& ppm) {
    int fields = 0;
    size_t at = 0;
    while (fields < 4 && at < ppm.size()) {
        while (at < ppm.size() && isspace(ppm[at])) ++at;
        while (at < ppm.size() && !isspace(ppm[at])) ++at;
        ++fields;
    }
    return at < ppm.size() ? Bytes(ppm.begin() + long(at) + 1, ppm.end()) : Bytes{};
}

const char* const kPrograms[] = {"lzwout", "rleout", "tagout", "rawout"};

}  // namespace

TEST(Programs, EveryVideoTypeThroughEveryExporter) {
    boot_headless();
    ScratchDir dir;
    for (int type = 0; type <= 6; ++type) {
        SCOPED_TRACE(type);
        const VideoSetup s = derive_video_setup(type);
        MemoryPicture p = MemoryPicture::all_indices(s.screen_width, s.screen_height, 40u + type);
        paint(type, s, p);
        Bytes rgb, grey, red;
        for (uint8_t i : p.pixels) {
            const uint8_t* e = &p.dac[3 * i];
            for (int k = 0; k < 3; ++k) rgb.push_back(uint8_t(e[k] * 4));
            grey.push_back(uint8_t((e[0] + e[1] + e[2]) / 3 * 4));
            red.push_back(uint8_t(e[0] * 4));
        }
        const std::string t = std::to_string(type);
        ASSERT_EQ(run_program(dir.path, "lzwout", {"OUT.GIF", t}).status, 0);
        ASSERT_EQ(run_program(dir.path, "rleout", {"OUT.PCX", t}).status, 0);
        ASSERT_EQ(run_program(dir.path, "tagout", {"OUT.TIF", t, "0"}).status, 0);
        ASSERT_EQ(run_program(dir.path, "tagout", {"IDX.TIF", t, "1"}).status, 0);
        ASSERT_EQ(run_program(dir.path, "rawout", {"OUT.BIN", t}).status, 0);

        EXPECT_EQ(tool_output("gif2rgb", {"-1", (dir / "OUT.GIF").string()}, dir / "a"), rgb);
        EXPECT_EQ(ppm_pixels(tool_output("pcxtoppm", {(dir / "OUT.PCX").string()}, dir / "b")),
                  rgb);
        const Bytes tif = read_file(dir / "OUT.TIF");
        const size_t data = 210 + 8 * size_t(s.screen_height) + 512;
        ASSERT_EQ(tif.size(), data + p.pixels.size());
        EXPECT_TRUE(std::equal(grey.begin(), grey.end(), tif.begin() + long(data)));
        const Bytes idx = read_file(dir / "IDX.TIF");
        ASSERT_EQ(idx.size(), tif.size());
        EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), idx.begin() + long(data)));
        EXPECT_EQ(read_file(dir / "OUT.BIN"), red);
    }
}

TEST(Programs, GeometryFromTheCommandLine) {
    boot_headless();
    ScratchDir dir;
    struct Case {
        const char* type;
        std::string env;
        int width, height;
    } cases[] = {
        {"9", "", 640, 350},
        {"abc", "", 640, 480},  // letters convert to 0: the Paradise geometry
        {"0", "STATION_VGA=svga256k", 640, 400},
        {" 6", "", 1024, 768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(run_program(dir.path, "lzwout", {"G.GIF", c.type}, c.env).status, 0);
        const Bytes gif = read_file(dir / "G.GIF");
        ASSERT_GT(gif.size(), 792u);
        EXPECT_EQ(le16(gif, 6), c.width);
        EXPECT_EQ(le16(gif, 8), c.height);
        ASSERT_EQ(run_program(dir.path, "rawout", {"G.BIN", c.type}, c.env).status, 0);
        EXPECT_EQ(fs::file_size(dir / "G.BIN"), size_t(c.width) * size_t(c.height));
    }
}

TEST(Programs, StatusesAndError) {
    boot_headless();
    ScratchDir dir;
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        const bool tagout = std::string(program) == "tagout";
        // Too few arguments: 254, nothing printed, no file.
        Result r = run_program(dir.path, program, {"FEW.OUT"});
        EXPECT_EQ(r.status, 254);
        EXPECT_EQ(r.out, "");
        if (tagout) {
            r = run_program(dir.path, program, {"FEW.OUT", "2"});
            EXPECT_EQ(r.status, 254);
            EXPECT_EQ(r.out, "");
        }
        EXPECT_FALSE(fs::exists(dir / "FEW.OUT"));

        std::vector<std::string> args = {"NODIR\\X.OUT", "2"};
        if (tagout) args.push_back("0");
        r = run_program(dir.path, program, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Error\n");

        // A full disk: the file is incomplete, so it is not reported as written.
        args[0] = "/dev/full";
        r = run_program(dir.path, program, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Error\n");

        args[0] = "OK.OUT";
        args.push_back("extra");
        r = run_program(dir.path, program, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    }
}

using support::FileSizeLimit;

// A disk that fills up while the file is written: "Error", 255, and nothing of the file
// left, so no cut-off picture passes for an export. A device or link given as the output
// is written to but never removed.
TEST(Programs, FullDiskLeavesNoFile) {
    boot_headless();
    ScratchDir dir;
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        std::vector<std::string> args = {"CUT.OUT", "2"};
        if (std::string(program) == "tagout") args.push_back("0");
        // The file in full is larger than every limit below, so each one cuts it.
        ASSERT_EQ(run_program(dir.path, program, args).status, 0);
        ASSERT_GT(fs::file_size(dir / "CUT.OUT"), 1000u);
        for (rlim_t limit : {0, 100, 1000}) {
            SCOPED_TRACE(limit);
            Result r;
            {
                FileSizeLimit full(limit);
                r = run_program(dir.path, program, args);
            }
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.out, "Error\n");
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "CUT.OUT")));
            EXPECT_TRUE(fs::is_empty(dir.path));
        }

        fs::create_symlink("/dev/full", dir / "LINK.OUT");
        args[0] = "LINK.OUT";
        Result r = run_program(dir.path, program, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Error\n");
        EXPECT_TRUE(fs::is_symlink(dir / "LINK.OUT"));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
        fs::remove(dir / "LINK.OUT");
    }
}

// lzwout sends its header out on its own and then writes in 15000-byte pieces; the
// others use 15000 bytes from the start. Seen in the program's write calls.
TEST(Programs, OutputBuffer) {
    if (!support::have_tool("strace")) GTEST_SKIP() << "no strace";
    boot_headless();
    ScratchDir dir;
    const VideoSetup s = derive_video_setup(6);
    MemoryPicture p = MemoryPicture::all_indices(1024, 768, 2);
    paint(6, s, p);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        size_t first;
    } cases[] = {{"lzwout", {"B.GIF", "6"}, 792},
                 {"rleout", {"B.PCX", "6"}, 15000},
                 {"rawout", {"B.BIN", "6"}, 15000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string trace = (dir / "trace.txt").string();
        ASSERT_EQ(run_program(
                      dir.path, "/usr/bin/strace",
                      [&] {
                          std::vector<std::string> a = {
                              "-f", "-e",  "trace=openat,write",
                              "-o", trace, STATION_BIN_DIR "/" + std::string(c.program)};
                          a.insert(a.end(), c.args.begin(), c.args.end());
                          return a;
                      }(),
                      // The leak checker cannot run under a tracer.
                      "ASAN_OPTIONS=detect_leaks=0")
                      .status,
                  0);
        std::ifstream f(trace);
        std::string line, fd;
        std::vector<size_t> sizes;
        while (std::getline(f, line)) {
            if (line.find("openat(") != std::string::npos &&
                line.find("\"" + c.args[0] + "\"") != std::string::npos) {
                fd = line.substr(line.rfind('=') + 2);
            } else if (!fd.empty() && line.find(" write(" + fd + ",") != std::string::npos) {
                sizes.push_back(std::stoul(line.substr(line.rfind('=') + 2)));
            }
        }
        ASSERT_GE(sizes.size(), 3u);
        EXPECT_EQ(sizes[0], c.first);
        for (size_t i = 1; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 15000u) << i;
    }
}

// The way users export without skyvue: stationscreen paints a PGM of indices and a
// palette file on a screen-state file, and the exporter started on it writes that.
TEST(Programs, PictureFromStationscreen) {
    const std::string tool = STATION_BIN_DIR "/stationscreen";
    if (!fs::exists(tool)) GTEST_SKIP() << "stationscreen not built";
    ScratchDir dir;
    for (int type : {0, 3, 6}) {
        SCOPED_TRACE(type);
        const int w = type == 6   ? 1024
                      : type == 3 ? 800
                                  : 640,
                  h = type == 6   ? 768
                      : type == 3 ? 600
                                  : 480;
        MemoryPicture p = MemoryPicture::all_indices(w, h, 90u + type);
        {
            std::ofstream pgm(dir / "in.pgm", std::ios::binary);
            pgm << "P5\n" << w << " " << h << "\n255\n";
            pgm.write(reinterpret_cast<const char*>(p.pixels.data()), long(p.pixels.size()));
            std::ofstream pal(dir / "in.pal", std::ios::binary);
            pal.write(reinterpret_cast<const char*>(p.dac.data()), long(p.dac.size()));
        }
        const std::string screen = (dir / "screen.state").string();
        const support::RunResult painted =
            support::run({.program = tool,
                          .args = {"paint", screen, std::to_string(type), (dir / "in.pgm").string(),
                                   (dir / "in.pal").string()},
                          .env = {"STATION_DISPLAY=none"}});
        ASSERT_EQ(painted.status, 0) << painted.err;
        const std::string env = "STATION_SCREEN='" + screen + "'";
        ASSERT_EQ(run_program(dir.path, "lzwout", {"S.GIF", std::to_string(type)}, env).status, 0);
        ASSERT_EQ(run_program(dir.path, "rawout", {"S.BIN", std::to_string(type)}, env).status, 0);
        Bytes rgb, red;
        for (uint8_t i : p.pixels) {
            for (int k = 0; k < 3; ++k) rgb.push_back(uint8_t(p.dac[3 * i + k] * 4));
            red.push_back(uint8_t(p.dac[3 * i] * 4));
        }
        EXPECT_EQ(tool_output("gif2rgb", {"-1", (dir / "S.GIF").string()}, dir / "a"), rgb);
        EXPECT_EQ(read_file(dir / "S.BIN"), red);
    }
}
