// The carrier loop of coherent detection: a second-order phase-locked loop on the
// subcarrier at baseband, 4800 outputs a second.
#pragma once

#include <cmath>
#include <cstddef>

#include "dsp/apt.h"

namespace apt {

// Its oscillator is a unit phasor turned by the loop's frequency each output: no sine or
// cosine per output, and no angle to wrap. Products written out: the library's complex
// product checks for infinities on every call.
//
// About 8 Hz wide: it settles in a fraction of a second, follows several hertz of offset
// (a recorder's speed error), and sees little of the noise. It is corrected once a block
// of kBlock outputs; the block (0.8 ms) is short against its time constant (20 ms), so it
// locks and follows as one corrected every output does. The error is the sine of the phase
// error summed over the block, each output's weighted by its amplitude against the
// block's rms: a loop gain that does not change with the signal's level, with the faint
// outputs, which the noise dominates, counting least.
struct CarrierLoop {
    static constexpr int kBlock = 4;
    static constexpr double kBandwidthHz = 8.0;
    static constexpr double kDamping = 0.707;

    double tr = 1.0, ti = 0.0;    // the phasor, e^-j(phase)
    double rate = 0;              // radians per output
    double cos = 1.0, sin = 0.0;  // e^-j(rate), to second order
    int at = 0;                   // outputs of the block so far
    double error = 0, power = 0;  // their quadrature parts and their powers, summed

    // Starts on the phase of z; false (nothing changes) when z is too faint to have one.
    bool seed(double zr, double zi) {
        const double mag = std::sqrt(zr * zr + zi * zi);
        if (mag < 1e-9) return false;
        tr = zr / mag;
        ti = -zi / mag;
        return true;
    }

    // One output: the parts of z in phase (vr) and in quadrature (vi) with the loop, and
    // the turn on.
    void turn(double zr, double zi, double& vr, double& vi) {
        vr = zr * tr - zi * ti;
        vi = zr * ti + zi * tr;
        error += vi;
        const double nr = tr * cos + ti * sin;
        ti = ti * cos - tr * sin;
        tr = nr;
    }

    static double block_power(double zr, double zi) { return zr * zr + zi * zi; }

    // What turns a block's summed quadrature into its summed phase error: one over its rms.
    static double gain(double power) {
        const double mean = power * (1.0 / kBlock);
        return mean > 1e-24 ? 1.0 / std::sqrt(mean) : 0.0;
    }

    // The correction at the end of a block.
    void steer(double g) {
        constexpr double kWn = 2.0 * M_PI * kBandwidthHz / kSampleRate;
        const double err = error * g;
        error = power = 0;
        at = 0;
        rate += kWn * kWn * err;
        const double d = 2.0 * kDamping * kWn * err;  // the phase step
        const double cr = 1.0 - 0.5 * d * d;          // e^-jd, to second order
        const double nr = tr * cr + ti * d, ni = ti * cr - tr * d;
        const double fix = 1.5 - 0.5 * (nr * nr + ni * ni);  // back to unit length (a Newton step)
        tr = nr * fix;
        ti = ni * fix;
        // The turn per output for the next block, also to second order: its length differs
        // from 1 by a quarter of its angle to the fourth power, which the next step mends.
        cos = 1.0 - 0.5 * rate * rate;
        sin = rate;
    }

    // One output where no whole block lies ahead: its power counted as it comes, the loop
    // corrected when the block is full.
    void step(double zr, double zi, double& vr, double& vi) {
        power += block_power(zr, zi);
        turn(zr, zi, vr, vi);
        if (++at == kBlock) steer(gain(power));
    }

    // n outputs of the baseband (re, im): in phase into `out`, in quadrature into `quad`.
    // A whole block at a time where one lies ahead: its power (the input's own, the turn
    // keeps lengths) is known from the start, so its root and division overlap the
    // block's outputs rather than hold up the correction at its end.
    void run(const float* re, const float* im, size_t n, float* out, float* quad);
};

}  // namespace apt
