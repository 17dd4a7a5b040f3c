// pass2png's options for the calibrated products, and the order it makes them in, kept
// apart from its reading of the pass.
#pragma once

#include <getopt.h>

#include <string>
#include <utility>
#include <vector>

#include "pass2png/picture.h"

namespace pass2png {

struct ProductOptions {
    int satellite = 19;
    bool turn = false;  // each channel in place (after the map, when there is one)
    bool temperature = false, false_colour = false;
    bool equalise = false, stretch = false, denoise = false, precipitation = false, crop = false;
    std::string values_file;  // --temperature-values
    // Any product beside the plain grid (the turn and the satellite are none).
    bool any() const {
        return temperature || false_colour || equalise || stretch || denoise || precipitation || crop ||
               !values_file.empty();
    }
};

// The long options, for getopt_long's table (ended by no null entry: append them).
extern const std::vector<option> kProductLongOptions;
// Their short letters, for getopt's string.
extern const char kProductShortOptions[];

// 1 when `code` is one of these options (taken into `o`, its words added to `note`),
// 0 when it is not.
int take_product_option(int code, const char* arg, ProductOptions& o, std::string& note);
// The satellite of the calibration from --satellite's value (15, 18, 19 or a name such
// as "NOAA 19"); empty, or why the value will not do (with a map, any name of its TLE
// file will, unless a product needs the calibration).
std::string take_product_satellite(const std::string& name, bool map, ProductOptions& o);
// Empty when the options go together (with --raw, --channel, --curve and a map as
// given), else why not.
std::string product_conflict(const ProductOptions& o, bool raw, bool channel, bool curve, bool map);
// The usage lines of these options.
extern const char kProductUsage[];

struct Products {
    Picture picture;
    std::vector<std::pair<std::string, std::string>> text;  // PNG text chunks to add
    std::string layout;   // the PNG's Layout when the picture is not the word grid
    std::string channels;  // "channels A=2 B=4 (telemetry of 5 frames)", or why none are named
    std::string error;    // when a product could not be made: why (status 1)
    Picture values;       // the 16-bit temperatures, when asked for
};

// The products of a pass on the word grid: `grid` as shown (levels 0..255), `calibrated`
// the same rows with room above white and below black (calibration_level), from which the
// telemetry is read and the calibrated pictures made. `picture` is the grid (or what its
// options make of it) with `error` empty.
Products make_products(Picture grid, Picture calibrated, const ProductOptions& o);

// The channels named from rows at calibration_level (each levelled by its telemetry
// here): `out`'s channels and its Satellite and Channels text; the calibration they came
// from. A plain picture needs only this, from its first frames.
struct Calibration;
Calibration name_channels(Picture& calibrated, int satellite, Products& out);

}  // namespace pass2png
