// pass2png's map: the pass's orbit from a TLE file, the time its rows were received,
// and coastlines, borders and a grid drawn over both channels of the word grid.
#pragma once

#include <getopt.h>

#include <string>
#include <utility>
#include <vector>

#include "map/overlay.h"
#include "pass2png/picture.h"

namespace pass2png {

struct MapOptions {
    std::string tle;        // --tle: no map without it
    std::string satellite;  // --satellite: 15, 18, 19 or a name line ("NOAA 19")
    std::string start;      // --start: ISO 8601, UTC
    double shift = 0;       // --shift: seconds added to the start however it was found
    double yaw = 0;         // --yaw: degrees, clockwise seen from above
    std::string coastlines; // --coastlines: a binned shoreline file; empty: gmt-gshhg-low's
    bool given_timing = false;  // any of --start, --shift, --yaw, --coastlines
};

// The long options, to append to getopt_long's table.
extern const std::vector<option> kMapLongOptions;
// 1 when `code` is one of these (taken into `o`, its words added to `note`), 0 when it
// is not, -1 with `error` set when its value is wrong.
int take_map_option(int code, const char* arg, MapOptions& o, std::string& note, std::string& error);
// Empty when the options go together, else why not.
std::string map_conflict(const MapOptions& o, bool raw);
extern const char kMapUsage[];

// The time a recording began from its file name, as SDR programs write it
// ("..._20190825_182745_...", "20190825-182745"), taken as UTC. False when the name holds
// no such time.
bool time_from_file_name(const std::string& name, double& unix_seconds);

// When the pass began: --start, else the file name, else the file's modification time
// less its length. `how` says which (for the PNG's text).
bool pass_start(const MapOptions& o, const std::string& path, double length_seconds, double& start,
                std::string& how, std::string& error);

// Empty when --tle, --satellite and the map files will do, else why not: checked before
// the pass is read, so a wrong name costs nothing.
std::string check_map(const MapOptions& o);

// Each row's time from the start of the recording, from where its sync A lies in the
// stream of 4800 samples a second (the rows word_grid keeps).
std::vector<double> row_seconds(const std::vector<double>& sync_starts, int rows);

// The map of one pass, made before its rows are drawn, painted row by row.
struct MapPlan {
    std::string error;  // when no map can be drawn: why
    bool northbound = false;
    std::vector<std::pair<std::string, std::string>> text;  // PNG text chunks to add
    // The map's pixels on the word grid as it comes (before any turn), by row.
    std::vector<std::vector<map::Mark>> rows;

    // Paints row `row`'s marks into that row of the word grid, RGB (3 bytes a word).
    void paint_row(size_t row, uint8_t* rgb) const;
};

// The map for a pass whose row r began `row_seconds[r]` after `start` (`how`: how the
// start was found, for the text).
MapPlan plan_map(const MapOptions& o, const std::vector<double>& row_seconds, double start,
                 const std::string& how);

// Draws a plan over a whole picture of the word grid, grey or RGB (RGB after).
void draw_map(const MapPlan& plan, Picture& picture);

}  // namespace pass2png
