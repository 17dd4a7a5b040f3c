// Every tool answers --help and --version, and takes an unknown option as an error that
// leaves nothing behind (no file named after the option).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ToolOptions, HelpVersionAndUnknownOptions) {
    char name[] = "/tmp/tool_options_XXXXXX";
    const fs::path dir = mkdtemp(name);
    const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
    auto run = [&](const std::string& tool, const std::string& args) {
        const std::string cmd = "cd '" + dir.string() + "' && STATION_DISPLAY=none '" STATION_BIN_DIR "/" +
                                tool + "' " + args + " > '" + out.string() + "' 2> '" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const char* tool : {"pass2png", "aptsynth", "stationscreen", "makecurves", "pcdemo", "kitdemo"}) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(run(tool, "--help"), 0);
        EXPECT_EQ(slurp(out).rfind("usage: ", 0), 0u) << slurp(out);
        EXPECT_EQ(run(tool, "-h"), 0);
        EXPECT_EQ(run(tool, "--version"), 0);
        EXPECT_EQ(slurp(out), std::string(tool) + " " STATION_VERSION "\n");
        for (const char* wrong : {"--bogus", "--bogus OUT.WAV", "-x"}) {
            EXPECT_EQ(run(tool, wrong), 2) << wrong;
            EXPECT_NE(slurp(err).find("--help"), std::string::npos) << slurp(err);
        }
        EXPECT_TRUE(fs::is_empty(dir)) << "a wrong option wrote a file";
    }
    fs::remove_all(dir);
    fs::remove(out);
    fs::remove(err);
}

}  // namespace
