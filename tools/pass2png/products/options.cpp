#include "pass2png/products/options.h"

#include "pass2png/products/products.h"
#include "dsp/calibration.h"

namespace pass2png {
namespace {
enum : int { kValues = 1000, kCrop, kStretch };
}

const std::vector<option> kProductLongOptions = {
    {"temperature", no_argument, nullptr, 'T'},
    {"temperature-values", required_argument, nullptr, kValues},
    {"false-colour", no_argument, nullptr, 'F'},
    {"false-color", no_argument, nullptr, 'F'},
    {"equalise", no_argument, nullptr, 'E'},
    {"stretch", no_argument, nullptr, kStretch},
    {"denoise", no_argument, nullptr, 'D'},
    {"precipitation", no_argument, nullptr, 'P'},
    {"crop-telemetry", no_argument, nullptr, kCrop},
};
const char kProductShortOptions[] = "TFEDP";

const char kProductUsage[] =
    "calibrated products (NOAA 19's calibration unless --satellite says 15 or 18):\n"
    "  -T, --temperature    the thermal channel in degrees through a colour scale, with\n"
    "                       its legend\n"
    "      --temperature-values=FILE\n"
    "                       also write the thermal channel as 16-bit grey: kelvin x 100\n"
    "  -F, --false-colour   sea, land and cloud in colour from both channels\n"
    "  -E, --equalise       histogram equalisation of each channel\n"
    "      --stretch        a linear stretch of each channel\n"
    "  -D, --denoise        a 3 x 3 median over each channel\n"
    "  -P, --precipitation  cold cloud tops that may bring rain painted over both channels\n"
    "      --crop-telemetry only the two channels' pictures, side by side\n";

int take_product_option(int code, const char* arg, ProductOptions& o, std::string& note) {
    auto add = [&](const std::string& t) { note += (note.empty() ? "" : " ") + t; };
    switch (code) {
        case 'T': o.temperature = true; add("--temperature"); return 1;
        case kValues:
            o.values_file = arg;
            add("--temperature-values");
            return 1;
        case 'F': o.false_colour = true; add("--false-colour"); return 1;
        case 'E': o.equalise = true; add("--equalise"); return 1;
        case kStretch: o.stretch = true; add("--stretch"); return 1;
        case 'D': o.denoise = true; add("--denoise"); return 1;
        case 'P': o.precipitation = true; add("--precipitation"); return 1;
        case kCrop: o.crop = true; add("--crop-telemetry"); return 1;
        default: return 0;
    }
}

bool calibrates(const ProductOptions& o) {
    return o.temperature || o.false_colour || o.precipitation || !o.values_file.empty();
}

std::string take_product_satellite(const std::string& name, bool map, ProductOptions& o) {
    if (name.empty()) return "";
    if (const int n = apt::parse_satellite(name)) {
        o.satellite = n;
        return "";
    }
    // Another satellite of a TLE file is the map's business; the calibration knows three.
    if (map && !calibrates(o)) return "";
    return "--satellite=" + name + ": the calibration knows NOAA 15, 18 and 19 only";
}

std::string product_conflict(const ProductOptions& o, bool raw, bool channel, bool curve, bool map) {
    if (map && (o.temperature || o.false_colour || o.crop))
        return "the map is drawn on the word grid; it cannot go with --temperature, --false-colour "
               "or --crop-telemetry";
    const bool on_grid = o.equalise || o.stretch || o.denoise || o.precipitation || o.crop;
    if (raw && (on_grid || o.temperature || o.false_colour || !o.values_file.empty()))
        return "the products need the word grid; they cannot go with --raw";
    if (o.temperature && o.false_colour) return "--temperature and --false-colour are two pictures; choose one";
    if ((o.temperature || o.false_colour) && (channel || curve || o.precipitation || o.crop))
        return std::string(o.temperature ? "--temperature" : "--false-colour") +
               " is a picture of its own; it takes no --channel, --curve, --precipitation or "
               "--crop-telemetry";
    if (o.precipitation && (curve || o.crop)) return "--precipitation is in colour; it takes no --curve or --crop-telemetry";
    if (o.crop && channel) return "--crop-telemetry and --channel both choose columns; choose one";
    return "";
}

Calibration name_channels(Picture& calibrated, int satellite, Products& out) {
    level_rows(calibrated, apt::read_telemetry(calibrated.pixels.data(), calibrated.height));
    Calibration c = calibrate(calibrated, satellite);
    out.text.push_back({"Satellite", apt::satellite_name(satellite)});
    if (c.telemetry.ok) {
        out.text.push_back({"Channels", c.channels()});
        out.channels = "channels " + c.channels() + " (telemetry of " + std::to_string(c.telemetry.frames) +
                       " frames)";
    } else {
        out.channels = "channels not named: " + c.telemetry.problem;
    }
    return c;
}

Products make_products(Picture grid, Picture calibrated, const ProductOptions& o) {
    Products out;
    // The calibrated products come from the grid with each line's levels set by its
    // telemetry; the enhanced pictures from the grid as it was received.
    Picture levelled = std::move(calibrated);
    const Calibration c = name_channels(levelled, o.satellite, out);
    if (calibrates(o) && !c.has_temperature()) {
        out.error = c.problem;
        return out;
    }
    if (o.false_colour && c.visible_side < 0) {
        out.error = "no visible channel in this pass (" + c.channels() + "), so no false colour";
        return out;
    }
    for (Picture* p : {&grid, &levelled}) {
        if (o.denoise) denoise(*p);
        if (o.turn) turn_channels(*p);
    }
    if (!o.values_file.empty()) out.values = temperature_values(levelled, c);
    if (o.temperature) {
        out.picture = temperature_picture(levelled, c);
        out.layout = "the thermal channel's 909 words a line, then the legend";
        out.text.push_back({"Product", "temperature, degrees Celsius in the legend"});
        return out;
    }
    if (o.false_colour) {
        out.picture = false_colour(levelled, c);
        out.layout = "909 words a line, both channels' pictures in one";
        out.text.push_back({"Product", "false colour"});
        return out;
    }
    if (o.stretch) stretch_linear(grid);
    if (o.equalise) equalise_histogram(grid);
    if (o.precipitation) {
        out.picture = precipitation_overlay(grid, levelled, c);
        return out;
    }
    if (o.crop) out.layout = "channel A's 909 words, then channel B's, a line";
    out.picture = o.crop ? crop_telemetry(grid) : std::move(grid);
    return out;
}

}  // namespace pass2png
