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
         {"pass2png", "passes", "aptsynth", "stationscreen", "makecurves", "pcdemo", "kitdemo", "tempcurve"}) {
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

// aptsynth's help names every option its format takes: the list the parser gives when
// it meets one it does not know.
TEST(ToolOptions, AptsynthHelpNamesEveryOptionOfTheFormat) {
    const support::TempDir dir("tool_options");
    const support::RunResult help = support::run({.program = "aptsynth", .args = {"--help"}});
    const support::RunResult wrong = support::run(
        {.program = "aptsynth", .args = {(dir / "x.wav").string(), "11025", "noaa,bogus=1"}});
    const size_t open = wrong.err.find("(lines");
    ASSERT_NE(open, std::string::npos) << wrong.err;
    const std::string list = wrong.err.substr(open + 1, wrong.err.find(')', open) - open - 1);
    int named = 0;
    for (const std::string& name : support::words(list)) {
        const std::string option = name.back() == ',' ? name.substr(0, name.size() - 1) : name;
        EXPECT_NE(help.out.find(option + "="), std::string::npos) << option << " in\n" << help.out;
        ++named;
    }
    EXPECT_EQ(named, 13);
}

}  // namespace
