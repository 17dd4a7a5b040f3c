// Two-line element sets as NORAD publishes them, with the name line above them.
#pragma once

#include <string>
#include <vector>

namespace orbit {

// The mean elements of one set, in the units of the lines themselves.
struct Tle {
    std::string name;        // the name line, trimmed ("NOAA 19"); the catalogue number if none
    int catalog = 0;         // the satellite's catalogue number
    double epoch_unix = 0;   // the epoch, in seconds since 1970-01-01T00:00:00Z (UTC)
    double bstar = 0;        // drag term, per earth radius
    double inclination_deg = 0;
    double raan_deg = 0;     // right ascension of the ascending node
    double eccentricity = 0;
    double perigee_deg = 0;  // argument of perigee
    double mean_anomaly_deg = 0;
    double mean_motion_rev_day = 0;
};

// One set from its two lines. False with `error` set when a line is not a TLE line, a
// checksum is wrong or the two lines name different satellites.
bool parse_tle(const std::string& name, const std::string& line1, const std::string& line2,
               Tle& tle, std::string& error);

// Every set in a file's text: three-line sets (a name line, then 1 and 2) or bare pairs.
// Blank lines are skipped; a bad set stops the reading with `error` naming its line.
bool parse_tle_text(const std::string& text, std::vector<Tle>& sets, std::string& error);
bool read_tle_file(const std::string& path, std::vector<Tle>& sets, std::string& error);

// The set `which` names: "NOAA 19", "noaa-19", "19" or "NOAA19" match the set whose name
// line holds the number 19 (and, if `which` has letters, whose letters match too). Null
// when none does.
const Tle* find_satellite(const std::vector<Tle>& sets, const std::string& which);

// The last digit of a TLE line: the digits summed, a minus sign counting 1, modulo 10.
int tle_checksum(const std::string& line);

}  // namespace orbit
