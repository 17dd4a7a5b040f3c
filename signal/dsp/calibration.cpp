#include "dsp/calibration.h"

#include <cctype>
#include <cmath>

namespace apt {
namespace {

// From the NOAA KLM User's Guide, Appendix D: D.1 (NOAA-15), D.4 (NOAA-18) and D.6
// (NOAA-19). For each satellite: the PRT conversion coefficients d0, d1, d2 (d3 and d4
// are 0 for all three); the pre-launch visible calibration (albedo representation) of
// channels 1 and 2; the central wave numbers with the effective-temperature constants A
// and B of channels 3B, 4 and 5; the radiance of space with the coefficients of the
// non-linear radiance correction quadratic of channels 4 and 5 (3B needs none).
constexpr SatelliteCoefficients kSatellites[] = {
    {15,
     {{276.60157, 0.051045, 1.36328e-06},
      {276.62531, 0.050909, 1.47266e-06},
      {276.67413, 0.050907, 1.47656e-06},
      {276.59258, 0.050966, 1.47656e-06}},
     {{0.0568, -2.1874, 0.1633, -54.9928, 496}, {0.0596, -2.4096, 0.1629, -55.2436, 511}},
     {{2695.9743, 1.621256, 0.998015, 0, 0, 0, 0},
      {925.4075, 0.337810, 0.998719, -4.50, 4.76, -0.0932, 0.0004524},
      {839.8979, 0.304558, 0.999024, -3.61, 3.83, -0.0659, 0.0002811}}},
    {18,
     {{276.601, 0.05090, 1.657e-06},
      {276.683, 0.05101, 1.482e-06},
      {276.565, 0.05117, 1.313e-06},
      {276.615, 0.05103, 1.484e-06}},
     {{0.06174, -2.434, 0.1841, -63.31, 501.54}, {0.07514, -2.960, 0.2254, -78.55, 500.40}},
     {{2659.7952, 1.698704, 0.996960, 0, 0, 0, 0},
      {928.1460, 0.436645, 0.998607, -5.53, 5.82, -0.11069, 0.00052337},
      {833.2532, 0.253179, 0.999057, -2.22, 2.67, -0.04360, 0.00017715}}},
    {19,
     {{276.6067, 0.051111, 1.405783e-06},
      {276.6119, 0.051090, 1.496037e-06},
      {276.6311, 0.051033, 1.496990e-06},
      {276.6268, 0.051058, 1.493110e-06}},
     {{0.05555, -2.159, 0.1639, -56.33, 496.43}, {0.06614, -2.565, 0.1970, -68.01, 500.37}},
     {{2670.0, 1.67396, 0.997364, 0, 0, 0, 0},
      {928.9, 0.53959, 0.998534, -5.49, 5.70, -0.11187, 0.00054668},
      {831.9, 0.36064, 0.998913, -3.39, 3.58, -0.05991, 0.00024985}}},
};

constexpr double kC1 = 1.1910427e-5;  // mW / (m2 sr cm-4)
constexpr double kC2 = 1.4387752;     // cm K

}  // namespace

const char* avhrr_channel_name(AvhrrChannel c) {
    switch (c) {
        case AvhrrChannel::ch1: return "1";
        case AvhrrChannel::ch2: return "2";
        case AvhrrChannel::ch3a: return "3A";
        case AvhrrChannel::ch4: return "4";
        case AvhrrChannel::ch5: return "5";
        case AvhrrChannel::ch3b: return "3B";
        case AvhrrChannel::none: break;
    }
    return "?";
}

AvhrrChannel parse_avhrr_channel(std::string_view text) {
    for (int k = 1; k <= 6; ++k) {
        const std::string_view name = avhrr_channel_name(AvhrrChannel(k));
        if (name.size() != text.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            same = same && std::toupper(static_cast<unsigned char>(text[i])) == name[i];
        if (same) return AvhrrChannel(k);
    }
    return AvhrrChannel::none;
}

const SatelliteCoefficients* satellite_coefficients(int number) {
    for (const SatelliteCoefficients& s : kSatellites)
        if (s.number == number) return &s;
    return nullptr;
}

int parse_satellite(std::string_view text) {
    // "NOAA 19", "NOAA-19", "noaa19" or just "19": the number is what counts.
    size_t i = 0;
    if (text.size() >= 4) {
        std::string head;
        for (size_t k = 0; k < 4; ++k) head += char(std::toupper(static_cast<unsigned char>(text[k])));
        if (head == "NOAA") {
            i = 4;
            if (i < text.size() && (text[i] == ' ' || text[i] == '-' || text[i] == '_')) ++i;
        }
    }
    const std::string_view digits = text.substr(i);
    if (digits.empty() || digits.size() > 2) return 0;
    int n = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return 0;
        n = n * 10 + (ch - '0');
    }
    return satellite_coefficients(n) ? n : 0;
}

std::string satellite_name(int number) { return "NOAA " + std::to_string(number); }

double planck_radiance(double v, double kelvin) {
    return kC1 * v * v * v / (std::exp(kC2 * v / kelvin) - 1.0);
}

double planck_kelvin(double v, double radiance) {
    return kC2 * v / std::log(1.0 + kC1 * v * v * v / radiance);
}

double blackbody_kelvin(const SatelliteCoefficients& s, const double prt_counts[4]) {
    // The four thermometers weigh alike (each satellite's PRT weighting table: 0.25).
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const double c = prt_counts[i];
        sum += s.prt[i][0] + s.prt[i][1] * c + s.prt[i][2] * c * c;
    }
    return sum / 4;
}

ThermalCalibration::ThermalCalibration(const ThermalCoefficients& coefficients, double space,
                                       double blackbody, double bb_kelvin)
    : c(&coefficients),
      space_count(space),
      blackbody_count(blackbody),
      blackbody_radiance(planck_radiance(coefficients.wavenumber,
                                         coefficients.a + coefficients.b * bb_kelvin)) {}

double ThermalCalibration::kelvin(double count) const {
    if (!c || space_count == blackbody_count) return 0;
    const double linear = c->space_radiance + (blackbody_radiance - c->space_radiance) *
                                                  (space_count - count) /
                                                  (space_count - blackbody_count);
    const double radiance = linear + c->b0 + c->b1 * linear + c->b2 * linear * linear;
    if (!(radiance > 0)) return 0;
    return (planck_kelvin(c->wavenumber, radiance) - c->a) / c->b;
}

double ThermalCalibration::count(double kelvin) const {
    if (!c) return 0;
    const double radiance = planck_radiance(c->wavenumber, c->a + c->b * kelvin);
    // The linear radiance whose corrected value is `radiance`: the quadratic's root near
    // the radiance itself.
    const double p = 1.0 + c->b1, q = c->b0 - radiance;
    const double linear = c->b2 == 0 ? -q / p
                                     : (-p + std::sqrt(p * p - 4 * c->b2 * q)) / (2 * c->b2);
    return space_count - (linear - c->space_radiance) * (space_count - blackbody_count) /
                             (blackbody_radiance - c->space_radiance);
}

const ThermalCoefficients* thermal_coefficients(const SatelliteCoefficients& s, AvhrrChannel c) {
    switch (c) {
        case AvhrrChannel::ch3b: return &s.thermal[0];
        case AvhrrChannel::ch4: return &s.thermal[1];
        case AvhrrChannel::ch5: return &s.thermal[2];
        default: return nullptr;
    }
}

const VisibleCoefficients* visible_coefficients(const SatelliteCoefficients& s, AvhrrChannel c) {
    if (c == AvhrrChannel::ch1) return &s.visible[0];
    if (c == AvhrrChannel::ch2) return &s.visible[1];
    return nullptr;
}

double albedo_percent(const VisibleCoefficients* v, double count) {
    if (!v) return count * 100.0 / 1023.0;
    return count < v->cutoff ? v->low_slope * count + v->low_intercept
                             : v->high_slope * count + v->high_intercept;
}

}  // namespace apt
