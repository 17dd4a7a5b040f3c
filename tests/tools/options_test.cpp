// Every tool answers --help and --version, and takes an unknown option as an error that
// leaves nothing behind (no file named after the option).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(ToolOptions, HelpVersionAndUnknownOptions) {
    const support::TempDir dir("tool_options");
    std::string out, err;
    auto run = [&](const std::string& tool, const std::string& args) {
        const support::RunResult r = support::run({.program = tool,
                                                   .args = support::words(args),
                                                   .env = {"STATION_DISPLAY=none"},
                                                   .dir = dir.path()});
        out = r.out;
        err = r.err;
        return r.status;
    };
    for (const char* tool :
         {"pass2png", "aptsynth", "stationscreen", "makecurves", "pcdemo", "kitdemo", "tempcurve"}) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(run(tool, "--help"), 0);
        EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
        EXPECT_EQ(run(tool, "-h"), 0);
        EXPECT_EQ(run(tool, "--version"), 0);
        EXPECT_EQ(out, std::string(tool) + " " STATION_VERSION "\n");
        for (const char* wrong : {"--bogus", "--bogus OUT.WAV", "-x"}) {
            EXPECT_EQ(run(tool, wrong), 2) << wrong;
            EXPECT_NE(err.find("--help"), std::string::npos) << err;
        }
        EXPECT_TRUE(fs::is_empty(dir.path())) << "a wrong option wrote a file";
    }
}

}  // namespace
