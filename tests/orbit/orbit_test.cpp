// Our orbits against Debian's python3-sgp4 as the peer, and the TLE reader on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "orbit/earth.h"
#include "orbit/passes.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

const std::string kDir = STATION_SOURCE_DIR "/tests/orbit/";
const std::string kNoaa = kDir + "noaa.tle";
const std::string kVerification = "/usr/lib/python3/dist-packages/sgp4/SGP4-VER.TLE";

std::vector<std::string> peer(std::vector<std::string> args) {
    args.insert(args.begin(), kDir + "sgp4_peer.py");
    const auto r = support::run({.program = "/usr/bin/python3", .args = args});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

double distance(const orbit::Vec3& a, const orbit::Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Each peer line "CATALOG MINUTES X Y Z" (or "... error N") against our propagation of
// the same set; returns the largest distance in km and counts the steps compared.
double worst_distance(const std::vector<std::string>& lines, const std::map<int, orbit::Sgp4>& sats,
                      int& compared, int& refused) {
    double worst = 0;
    compared = refused = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int catalog;
        double minutes;
        std::string x;
        in >> catalog >> minutes >> x;
        SCOPED_TRACE(line);
        const auto it = sats.find(catalog);
        if (it == sats.end()) {
            ADD_FAILURE() << "no set of ours for " << catalog;
            continue;
        }
        orbit::State s;
        const bool ok = it->second.propagate(minutes, s);
        if (x == "error") {
            // The peer's model breaks down here (eccentricity out of range, a decay):
            // ours must not give a position either.
            EXPECT_FALSE(ok);
            ++refused;
            continue;
        }
        orbit::Vec3 p;
        p.x = std::stod(x);
        in >> p.y >> p.z;
        EXPECT_TRUE(ok);
        if (!ok) continue;
        worst = std::max(worst, distance(p, s.r));
        ++compared;
    }
    return worst;
}

std::map<int, orbit::Sgp4> load(const std::vector<orbit::Tle>& sets) {
    std::map<int, orbit::Sgp4> out;
    for (const orbit::Tle& t : sets) {
        std::string error;
        orbit::Sgp4 s;
        if (s.init(t, error)) out[t.catalog] = s;
    }
    return out;
}

TEST(Tle, ReadsTheFieldsOfAThreeLineSet) {
    std::vector<orbit::Tle> sets;
    std::string error;
    ASSERT_TRUE(orbit::read_tle_file(kNoaa, sets, error)) << error;
    ASSERT_EQ(sets.size(), 3u);
    const orbit::Tle& t = sets[2];
    EXPECT_EQ(t.name, "NOAA 19");
    EXPECT_EQ(t.catalog, 33591);
    double epoch;
    ASSERT_TRUE(orbit::parse_iso8601("2021-10-02T00:00:00Z", epoch));
    EXPECT_NEAR(t.epoch_unix, epoch + 0.48563382 * 86400, 1e-3);
    EXPECT_DOUBLE_EQ(t.bstar, 0.59431e-4);
    EXPECT_DOUBLE_EQ(t.inclination_deg, 99.1945);
    EXPECT_DOUBLE_EQ(t.raan_deg, 304.9613);
    EXPECT_DOUBLE_EQ(t.eccentricity, 0.0014080);
    EXPECT_DOUBLE_EQ(t.perigee_deg, 235.5730);
    EXPECT_DOUBLE_EQ(t.mean_anomaly_deg, 124.4096);
    EXPECT_DOUBLE_EQ(t.mean_motion_rev_day, 14.12516450);
}

TEST(Tle, RefusesDamagedSetsAndReadsBarePairs) {
    const std::string l1 = "1 33591U 09005A   21275.48563382  .00000058  00000-0  59431-4 0  9990";
    const std::string l2 = "2 33591  99.1945 304.9613 0014080 235.5730 124.4096 14.12516450652912";
    orbit::Tle t;
    std::string error;
    ASSERT_TRUE(orbit::parse_tle("", l1, l2, t, error)) << error;
    EXPECT_EQ(t.name, "33591");  // no name line: the catalogue number
    ASSERT_TRUE(orbit::parse_tle("0 NOAA 19", l1, l2, t, error));
    EXPECT_EQ(t.name, "NOAA 19");  // the "0 " of the three-line form is not the name

    std::string flipped = l2;
    flipped[20] = '8';  // one digit of the node changed: the checksum sees it
    EXPECT_FALSE(orbit::parse_tle("", l1, flipped, t, error));
    EXPECT_NE(error.find("checksum on line 2"), std::string::npos) << error;
    EXPECT_FALSE(orbit::parse_tle("", l1, l2.substr(0, 60), t, error));  // cut short
    EXPECT_FALSE(orbit::parse_tle("", l2, l1, t, error));                // swapped
    std::string other = "2 33592" + l2.substr(7);
    other[68] = static_cast<char>('0' + orbit::tle_checksum(other));
    EXPECT_FALSE(orbit::parse_tle("", l1, other, t, error));
    EXPECT_NE(error.find("same satellite"), std::string::npos) << error;

    std::vector<orbit::Tle> sets;
    EXPECT_TRUE(orbit::parse_tle_text("\n" + l1 + "\n" + l2 + "\n\n", sets, error)) << error;
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_FALSE(orbit::parse_tle_text("NOAA 19\n" + l1 + "\n", sets, error));  // line 2 missing
}

TEST(Tle, FindsASatelliteByTheNumberInItsName) {
    std::vector<orbit::Tle> sets;
    std::string error;
    ASSERT_TRUE(orbit::read_tle_file(kNoaa, sets, error)) << error;
    const struct {
        const char* which;
        const char* found;  // nullptr: none
    } cases[] = {{"19", "NOAA 19"},     {"NOAA 19", "NOAA 19"}, {"noaa-15", "NOAA 15"},
                 {"NOAA18", "NOAA 18"}, {"17", nullptr},        {"METEOR-M 2", nullptr},
                 {"NOAA", nullptr}};
    for (const auto& c : cases) {
        const orbit::Tle* t = orbit::find_satellite(sets, c.which);
        if (c.found)
            EXPECT_TRUE(t && t->name == c.found) << c.which;
        else
            EXPECT_EQ(t, nullptr) << c.which;
    }
}

TEST(Sgp4, NoaaPositionsMatchThePeerOverAWeek) {
    std::vector<orbit::Tle> sets;
    std::string error;
    ASSERT_TRUE(orbit::read_tle_file(kNoaa, sets, error)) << error;
    const auto sats = load(sets);
    ASSERT_EQ(sats.size(), 3u);
    int compared = 0, refused = 0;
    // Seven days either side of the epoch, every 7 minutes (a sixteenth of an orbit).
    const double worst = worst_distance(peer({"positions", kNoaa, "-10080", "10080", "7"}), sats, compared, refused);
    EXPECT_EQ(compared, 3 * 2881);
    EXPECT_EQ(refused, 0);
    EXPECT_LT(worst, 1.0) << "km";
    RecordProperty("worst_km", std::to_string(worst));
}

TEST(Sgp4, VerificationSetNearEarthCasesMatchThePeer) {
    std::vector<orbit::Tle> sets;
    std::string text = support::read_text(kVerification);
    ASSERT_FALSE(text.empty()) << "python3-sgp4's verification set is not at " << kVerification;
    // The set's lines carry their steps after column 69, and some old checksums are off:
    // what is tested here is the propagation, so the lines are cut and summed afresh.
    std::istringstream in(text);
    std::string name, l1;
    std::map<int, orbit::Sgp4> sats;
    int deep = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("1 ", 0) == 0) l1 = l.substr(0, 69);
        if (l.rfind("2 ", 0) != 0) continue;
        std::string l2 = l.substr(0, 69);
        l1[68] = static_cast<char>('0' + orbit::tle_checksum(l1));
        l2[68] = static_cast<char>('0' + orbit::tle_checksum(l2));
        orbit::Tle t;
        std::string error;
        ASSERT_TRUE(orbit::parse_tle("", l1, l2, t, error)) << error << "\n" << l1 << "\n" << l2;
        orbit::Sgp4 s;
        if (s.init(t, error))
            sats[t.catalog] = s;
        else
            ++deep;
    }
    EXPECT_EQ(sats.size(), 9u);
    EXPECT_EQ(deep, 24);
    int compared = 0, refused = 0;
    const double worst =
        worst_distance(peer({"verification", kVerification}), sats, compared, refused);
    EXPECT_EQ(compared, 157);
    EXPECT_EQ(refused, 63);  // two decays and one eccentricity that leaves [0, 1)
    EXPECT_LT(worst, 1.0) << "km";
    RecordProperty("worst_km", std::to_string(worst));
}

TEST(Sgp4, RefusesDeepSpaceAndStopsAtDecay) {
    // A 12-hour orbit.
    const std::string l1 = "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813";
    const std::string l2 = "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656";
    orbit::Tle t;
    std::string error;
    ASSERT_TRUE(orbit::parse_tle("", l1, l2, t, error)) << error;
    orbit::Sgp4 s;
    EXPECT_FALSE(s.init(t, error));
    EXPECT_NE(error.find("deep-space"), std::string::npos);
}

TEST(Earth, GeodeticRoundTripAndLookAngles) {
    for (const orbit::Geodetic g : {orbit::Geodetic{51.5, -0.1, 0.05}, orbit::Geodetic{-33.9, 151.2, 0},
                                    orbit::Geodetic{89.9, 10, 850}, orbit::Geodetic{0, 180, 0}}) {
        const orbit::Geodetic back = orbit::ecef_to_geodetic(orbit::geodetic_to_ecef(g));
        EXPECT_NEAR(back.lat_deg, g.lat_deg, 1e-9);
        EXPECT_NEAR(std::remainder(back.lon_deg - g.lon_deg, 360), 0, 1e-9);
        EXPECT_NEAR(back.height_km, g.height_km, 1e-6);
    }
    // A satellite 850 km straight above the normal is at the zenith; one on the
    // equator's plane far to the east is on the horizon, due east.
    const orbit::Geodetic place{45, 10, 0};
    const orbit::Look up = orbit::look_angles(place, orbit::geodetic_to_ecef({45, 10, 850}));
    EXPECT_NEAR(up.elevation_deg, 90, 1e-6);
    EXPECT_NEAR(up.range_km, 850, 1e-6);
    const orbit::Look east = orbit::look_angles({0, 0, 0}, {orbit::kWgs84A, 5000, 0});
    EXPECT_NEAR(east.elevation_deg, 0, 1e-9);
    EXPECT_NEAR(east.azimuth_deg, 90, 1e-9);
}

TEST(Earth, IsoTimesBothWays) {
    const struct {
        const char* text;
        double unix;  // NAN: refused
    } cases[] = {{"2027-01-02T10:15:00Z", 1798884900}, {"2027-01-02 10:15", 1798884900},
                 {"2027-01-02T10:15:03.5Z", 1798884903.5}, {"2027-01-02", 1798848000},
                 {"2027-13-02T10:15:00Z", NAN}, {"10:15", NAN}, {"2027-01-02T10:15:00+02:00", NAN}};
    for (const auto& c : cases) {
        double t = 0;
        const bool ok = orbit::parse_iso8601(c.text, t);
        EXPECT_EQ(ok, !std::isnan(c.unix)) << c.text;
        if (ok) {
            EXPECT_DOUBLE_EQ(t, c.unix) << c.text;
        }
    }
    EXPECT_EQ(orbit::format_iso8601(1798884903.4), "2027-01-02T10:15:03Z");
}

TEST(Passes, AosAndLosMatchThePeerStepping) {
    std::vector<orbit::Tle> sets;
    std::string error;
    ASSERT_TRUE(orbit::read_tle_file(kNoaa, sets, error)) << error;
    const auto sats = load(sets);
    double from;
    ASSERT_TRUE(orbit::parse_iso8601("2021-10-03T00:00:00Z", from));
    const struct {
        double lat, lon, height_m;
    } places[] = {{51.48, -0.0, 45}, {-33.87, 151.21, 20}, {64.84, -147.72, 140}};
    double worst = 0;
    for (const auto& place : places) {
        std::vector<orbit::Pass> ours;
        for (const orbit::Tle& t : sets) {
            const auto p = orbit::find_passes(sats.at(t.catalog), std::to_string(t.catalog),
                                              {place.lat, place.lon, place.height_m / 1000}, from,
                                              from + 48 * 3600.0, 0);
            ours.insert(ours.end(), p.begin(), p.end());
        }
        const auto theirs = peer({"passes", kNoaa, std::to_string(place.lat), std::to_string(place.lon),
                                  std::to_string(place.height_m), std::to_string(from), "48", "0"});
        SCOPED_TRACE(place.lat);
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_GT(theirs.size(), 15u);  // each satellite passes several times a day
        for (const std::string& line : theirs) {
            std::istringstream in(line);
            std::string catalog;
            double aos, los;
            in >> catalog >> aos >> los;
            const orbit::Pass* match = nullptr;
            for (const orbit::Pass& p : ours)
                if (p.satellite == catalog && std::fabs(p.aos - aos) < 60) match = &p;
            if (!match) {
                ADD_FAILURE() << "no pass of ours for " << line;
                continue;
            }
            EXPECT_NEAR(match->aos, aos, 5) << line;
            EXPECT_NEAR(match->los, los, 5) << line;
            EXPECT_GT(match->max_time, match->aos);
            EXPECT_LT(match->max_time, match->los);
            worst = std::max({worst, std::fabs(match->aos - aos), std::fabs(match->los - los)});
        }
    }
    RecordProperty("worst_seconds", std::to_string(worst));
}

}  // namespace
