// The passes tool as a person runs it: its lines, its streak line, its refusals. How
// near its times are to the peer's is the orbit library's test.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/support/run.h"

namespace {

const std::string kTle = STATION_SOURCE_DIR "/tests/orbit/noaa.tle";

support::RunResult passes(const std::string& args, const std::string& tz = "UTC") {
    std::vector<std::string> a = support::words(args);
    a.insert(a.begin(), "--tle=" + kTle);
    return support::run({.program = "passes", .args = a, .env = {"TZ=" + tz}});
}

TEST(PassesTool, OneLineAPassInTimeOrder) {
    const auto r = passes("--at=51.48,0,45 --from=2021-10-03T00:00:00Z --hours=12 --min-elevation=10");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex line(R"((NOAA 1[589])\t(\S+Z)\t(\S+Z)\t(\d+\.\d)\t(\S+Z))");
    std::istringstream in(r.out);
    std::string previous_aos;
    int count = 0;
    for (std::string l; std::getline(in, l); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // ISO 8601 in UTC sorts as text: AOS < highest point < LOS, passes in AOS order.
        EXPECT_LT(m[2].str(), m[5].str()) << l;
        EXPECT_LT(m[5].str(), m[3].str()) << l;
        EXPECT_GE(std::stod(m[4].str()), 10.0) << l;
        EXPECT_LE(previous_aos, m[2].str()) << l;
        previous_aos = m[2].str();
    }
    // Three satellites in twelve hours over London, above 10 degrees.
    EXPECT_EQ(count, 9) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "NOAA 15\t2021-10-03T06:37:57Z\t2021-10-03T06:45:47Z\t20.8\t2021-10-03T06:41:53Z");

    const auto only = passes("--at=51.48,0,45 --from=2021-10-03T00:00:00Z --hours=12 --min-elevation=10 --satellite=NOAA-19");
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(std::count(only.out.begin(), only.out.end(), '\n'), 3) << only.out;
    EXPECT_EQ(only.out.find("NOAA 15"), std::string::npos);
}

TEST(PassesTool, StreakLineWaitsForTheNextPassInLocalTime) {
    // NOAA 19 rises at 06:53:47 UTC and sets at 07:02:26: streak starts at the minute it
    // rises in and takes two lines a second until it sets.
    const std::string args = "--at=51.48,0,45 --from=2021-10-03T00:00:00Z --min-elevation=10 --satellite=19 --streak";
    const auto utc = passes(args);
    ASSERT_EQ(utc.status, 0) << utc.err;
    EXPECT_EQ(utc.out, "streak NOAA19.DAT /n /t06:53 /l1133\n");
    const auto london = passes(args, "Europe/London");  // summer time: an hour ahead
    EXPECT_EQ(london.out, "streak NOAA19.DAT /n /t07:53 /l1133\n");
}

TEST(PassesTool, RefusesWhatItCannotUse) {
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"--at=51.48", 2, "--at takes"},
        {"--at=91,0", 2, "--at takes"},
        {"--at=51,0 --from=yesterday", 2, "--from takes"},
        {"--at=51,0 --hours=0", 2, "--hours takes"},
        {"--at=51,0 --satellite=17", 1, "no satellite '17'"},
        {"", 2, "--tle and --at are needed"},
    };
    for (const auto& c : cases) {
        const auto r = passes(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
    const auto missing = support::run({.program = "passes", .args = {"--tle=/nonexistent.tle", "--at=0,0"}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read /nonexistent.tle"), std::string::npos) << missing.err;
}

}  // namespace
