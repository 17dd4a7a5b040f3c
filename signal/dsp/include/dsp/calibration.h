// Calibration of the AVHRR channels an APT line carries: counts (0..1023, as the
// instrument's 10-bit words) to albedo for the visible channels and to brightness
// temperature for the thermal ones, through each satellite's published coefficients.
#pragma once

#include <string>
#include <string_view>

namespace apt {

// The AVHRR channel a telemetry frame names in its wedge 16, in wedge order.
enum class AvhrrChannel { none = 0, ch1 = 1, ch2 = 2, ch3a = 3, ch4 = 4, ch5 = 5, ch3b = 6 };
// "1", "2", "3A", "4", "5", "3B"; "?" for none.
const char* avhrr_channel_name(AvhrrChannel c);
// From the same names (case-blind); none when it is not one.
AvhrrChannel parse_avhrr_channel(std::string_view text);
inline bool is_thermal(AvhrrChannel c) {
    return c == AvhrrChannel::ch3b || c == AvhrrChannel::ch4 || c == AvhrrChannel::ch5;
}

struct ThermalCoefficients {
    double wavenumber;  // central wave number, cm-1
    double a, b;        // effective blackbody temperature T* = a + b T
    double space_radiance;  // Ns
    double b0, b1, b2;      // non-linear correction quadratic on the linear radiance
};

struct VisibleCoefficients {
    double low_slope, low_intercept;  // albedo (%) below the cut-off count
    double high_slope, high_intercept;
    double cutoff;
};

struct SatelliteCoefficients {
    int number;         // 15, 18, 19
    double prt[4][3];   // T = d0 + d1 C + d2 C^2 for each platinum thermometer
    VisibleCoefficients visible[2];  // channels 1 and 2 (3A has no published pair for APT)
    ThermalCoefficients thermal[3];  // channels 3B, 4, 5
};

// The coefficients of NOAA 15, 18 or 19; nullptr for any other number.
const SatelliteCoefficients* satellite_coefficients(int number);
// "19", "NOAA 19", "NOAA-19", "noaa19" (the number taken from a TLE-style name) to 15, 18
// or 19; 0 when it names none of them.
int parse_satellite(std::string_view text);
// "NOAA 19".
std::string satellite_name(int number);

// The blackbody's temperature in kelvin from the four thermometers' counts.
double blackbody_kelvin(const SatelliteCoefficients& s, const double prt_counts[4]);

// One thermal channel's calibration for a stretch of the pass: the counts of its space
// view and of its blackbody (back scan) and the blackbody's temperature.
struct ThermalCalibration {
    const ThermalCoefficients* c = nullptr;
    double space_count = 0, blackbody_count = 0;
    double blackbody_radiance = 0;

    ThermalCalibration() = default;
    ThermalCalibration(const ThermalCoefficients& coefficients, double space, double blackbody,
                       double blackbody_kelvin);
    // Brightness temperature (K) of a scene count; 0 where the count gives no radiance.
    double kelvin(double count) const;
    // The count a scene at `kelvin` gives (the inverse, for a synthetic pass).
    double count(double kelvin) const;
};

const ThermalCoefficients* thermal_coefficients(const SatelliteCoefficients& s, AvhrrChannel c);
const VisibleCoefficients* visible_coefficients(const SatelliteCoefficients& s, AvhrrChannel c);
// Albedo in percent; channel 3A, without coefficients here, as a share of full scale.
double albedo_percent(const VisibleCoefficients* v, double count);

// Planck radiance (mW / (m2 sr cm-1)) at a wave number (cm-1) and temperature (K), and back.
double planck_radiance(double wavenumber, double kelvin);
double planck_kelvin(double wavenumber, double radiance);

}  // namespace apt
