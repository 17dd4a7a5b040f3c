// cmake --install lays out a station that works away from the build: the programs find
// one another, the help screen and the starting curve library where it put them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

int shell(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Install, PutsAWorkingStationUnderThePrefix) {
    char name[] = "/tmp/station_install_XXXXXX";
    const fs::path dir = mkdtemp(name);
    const fs::path prefix = dir / "prefix";
    ASSERT_EQ(shell("'" CMAKE_COMMAND_PATH "' --install '" STATION_BUILD_DIR "' --prefix '" +
                    prefix.string() + "' > '" + (dir / "install.txt").string() + "'"),
              0);
    for (const char* file :
         {"bin/skyvue", "bin/streak", "bin/lzwout", "bin/rleout", "bin/tagout", "bin/rawout",
          "bin/tintset", "bin/depix", "bin/pass2png", "bin/aptsynth", "bin/stationscreen",
          "bin/tintset.scr", "share/station/CURVE.DAT", "share/station/tintset.scr",
          "share/station/README.md"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    // From a folder that is no station: pass2png runs the installed streak and takes the
    // curve from the installed library.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const std::string bin = (prefix / "bin").string();
    EXPECT_EQ(shell("cd '" + work.string() + "' && '" + bin + "/aptsynth' pass.wav 11025 noaa,lines=8 && '" +
                    bin + "/pass2png' pass.wav pass.png --curve=Thermal && /usr/bin/python3 -c "
                    "\"import sys; from PIL import Image; sys.exit(Image.open('pass.png').mode != 'RGB')\""),
              0);
    fs::remove_all(dir);
}

}  // namespace
