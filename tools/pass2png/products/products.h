// The calibrated products of a pass on the APT word grid (2080 words a line from sync A):
// the telemetry read, the channels named and calibrated, and the pictures made from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pass2png/picture.h"
#include "dsp/calibration.h"
#include "dsp/telemetry.h"

namespace pass2png {

// A level of the decoded grid (0 black .. 255 white, beyond where the signal is) as the
// calibration reads it: a scale with room below black and above white, since a pass's
// wedge 8 and a thermal channel's space view may lie above the white of its sync.
constexpr double kCalibrationFoot = 16, kCalibrationHead = 48;
// In place, for a double or a vector of them lane by lane (the same operations on each).
template <class Levels>
inline void to_calibration_level(Levels& level) {
    level = (level + kCalibrationFoot) * 255.0 / (255.0 + kCalibrationFoot + kCalibrationHead);
}
inline double calibration_level(double level) {
    to_calibration_level(level);
    return level;
}

// What the telemetry says about a pass, and each level (0..255) of its channels in
// physical units.
struct Calibration {
    apt::Telemetry telemetry;
    int satellite = 19;
    int thermal_side = -1;  // 0 channel A, 1 channel B; -1: neither is thermal
    int visible_side = -1;  // the visible channel, likewise
    double blackbody_kelvin = 0;
    std::array<double, 256> kelvin{};  // the thermal channel; 0 where there is no value
    std::array<double, 256> albedo{};  // the visible channel, percent
    std::string problem;               // why a temperature cannot be had, when it cannot

    bool has_temperature() const { return problem.empty() && thermal_side >= 0; }
    // "A=2 B=4"; empty when the telemetry could not be read.
    std::string channels() const;
};

// Each row's levels set so its telemetry has the levels the whole pass's frames give its
// wedges: a receiver's gain that wanders from line to line would otherwise move every
// temperature of a line with it.
void level_rows(Picture& grid, const apt::Telemetry& telemetry);

// Reads the grid's telemetry and calibrates its channels with `satellite`'s coefficients.
Calibration calibrate(const Picture& grid, int satellite);

// The thermal channel's picture area through the temperature scale, its legend in
// degrees Celsius on the right. Needs has_temperature().
Picture temperature_picture(const Picture& grid, const Calibration& c);
// The thermal channel's picture area as 16-bit grey: kelvin x 100, 0 where no value.
Picture temperature_values(const Picture& grid, const Calibration& c);
// Both channels' picture areas into one picture: sea, land and cloud from the visible
// albedo and the temperature. Needs has_temperature() and a visible channel.
Picture false_colour(const Picture& grid, const Calibration& c);
std::array<uint8_t, 3> false_colour_rgb(double albedo_percent, double kelvin);
std::array<uint8_t, 3> temperature_rgb(double celsius);

// On the grid, each channel's picture area alone (sync, space and telemetry untouched):
void equalise_histogram(Picture& grid);
void stretch_linear(Picture& grid);  // its 0.5 % to 99.5 % points to black and white
void denoise(Picture& grid);         // a 3 x 3 median
// Half a turn of each picture area in place (grey or RGB), so channel A stays on the
// left beside its sync and telemetry.
void turn_channels(Picture& grid);
// `shown` (the grid, perhaps stretched) in colour with the cold cloud tops (below -30 C)
// of `grid` painted over both channels.
Picture precipitation_overlay(const Picture& shown, const Picture& grid, const Calibration& c);
// The two picture areas side by side, without sync, space and telemetry.
Picture crop_telemetry(const Picture& grid);

}  // namespace pass2png
