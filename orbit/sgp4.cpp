// SGP4 for near-Earth orbits, written from the published equations: the mean elements
// are recovered from the set's Kozai mean motion, secular gravity (J2, J4) and drag
// (the B* series) are applied over time, then long-period (J3) and short-period (J2)
// terms, and Kepler's equation is solved for the osculating position.
#include "orbit/sgp4.h"

#include <cmath>

#include "orbit/earth.h"

namespace orbit {
namespace {

// WGS-72, the model the element sets are fitted with (not the WGS-84 of the map).
constexpr double kMu = 398600.8;        // km^3/s^2
constexpr double kRe = 6378.135;        // km
constexpr double kJ2 = 0.001082616;
constexpr double kJ3 = -0.00000253881;
constexpr double kJ4 = -0.00000165597;
constexpr double kJ3oJ2 = kJ3 / kJ2;
constexpr double kTwoPi = 2 * kPi;
const double kXke = 60.0 / std::sqrt(kRe * kRe * kRe / kMu);  // sqrt(GM) in earth radii^1.5 per minute
constexpr double kMinutesPerDay = 1440.0;

}  // namespace

double Sgp4::period_minutes() const { return kTwoPi / no_; }

bool Sgp4::init(const Tle& tle, std::string& error) {
    epoch_unix_ = tle.epoch_unix;
    bstar_ = tle.bstar;
    ecco_ = tle.eccentricity;
    argpo_ = tle.perigee_deg * kDeg;
    inclo_ = tle.inclination_deg * kDeg;
    mo_ = tle.mean_anomaly_deg * kDeg;
    nodeo_ = tle.raan_deg * kDeg;
    const double no_kozai = tle.mean_motion_rev_day * kTwoPi / kMinutesPerDay;
    if (no_kozai <= 0 || ecco_ < 0 || ecco_ >= 1) {
        error = "elements out of range (mean motion or eccentricity)";
        return false;
    }

    // The Brouwer mean motion and semi-major axis behind the Kozai mean motion.
    const double eccsq = ecco_ * ecco_;
    const double omeosq = 1 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(inclo_);
    const double cosio2 = cosio * cosio;
    const double ak = std::pow(kXke / no_kozai, 2.0 / 3.0);
    const double d1 = 0.75 * kJ2 * (3 * cosio2 - 1) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1 - del * del - del * (1.0 / 3.0 + 134 * del * del / 81));
    del = d1 / (adel * adel);
    no_ = no_kozai / (1 + del);
    const double ao = std::pow(kXke / no_, 2.0 / 3.0);
    const double sinio = std::sin(inclo_);
    const double po = ao * omeosq;
    const double con42 = 1 - 5 * cosio2;
    con41_ = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1 - ecco_);

    if (kTwoPi / no_ >= 225) {
        error = "a deep-space orbit (period of 225 minutes or more) is not supported";
        return false;
    }

    // The atmosphere's density function: s and (q0 - s)^4, lowered for low perigees.
    simple_ = rp < 220 / kRe + 1;
    double sfour = 78 / kRe + 1;
    double qzms24 = std::pow((120 - 78) / kRe, 4);
    const double perige = (rp - 1) * kRe;
    if (perige < 156) {
        sfour = perige - 78;
        if (perige < 98) sfour = 20;
        qzms24 = std::pow((120 - sfour) / kRe, 4);
        sfour = sfour / kRe + 1;
    }
    const double pinvsq = 1 / posq;
    const double tsi = 1 / (ao - sfour);
    eta_ = ao * ecco_ * tsi;
    const double etasq = eta_ * eta_;
    const double eeta = ecco_ * eta_;
    const double psisq = std::fabs(1 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * no_ *
                       (ao * (1 + 1.5 * etasq + eeta * (4 + etasq)) +
                        0.375 * kJ2 * tsi / psisq * con41_ * (8 + 3 * etasq * (8 + etasq)));
    cc1_ = bstar_ * cc2;
    double cc3 = 0;
    if (ecco_ > 1.0e-4) cc3 = -2 * coef * tsi * kJ3oJ2 * no_ * sinio / ecco_;
    x1mth2_ = 1 - cosio2;
    cc4_ = 2 * no_ * coef1 * ao * omeosq *
           (eta_ * (2 + 0.5 * etasq) + ecco_ * (0.5 + 2 * etasq) -
            kJ2 * tsi / (ao * psisq) *
                (-3 * con41_ * (1 - 2 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                 0.75 * x1mth2_ * (2 * etasq - eeta * (1 + etasq)) * std::cos(2 * argpo_)));
    cc5_ = 2 * coef1 * ao * omeosq * (1 + 2.75 * (etasq + eeta) + eeta * etasq);

    // Secular rates of the mean anomaly, perigee and node from J2 and J4.
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 1.5 * kJ2 * pinvsq * no_;
    const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
    const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * no_;
    mdot_ = no_ + 0.5 * temp1 * rteosq * con41_ +
            0.0625 * temp2 * rteosq * (13 - 78 * cosio2 + 137 * cosio4);
    argpdot_ = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7 - 114 * cosio2 + 395 * cosio4) +
               temp3 * (3 - 36 * cosio2 + 49 * cosio4);
    const double xhdot1 = -temp1 * cosio;
    nodedot_ = xhdot1 + (0.5 * temp2 * (4 - 19 * cosio2) + 2 * temp3 * (3 - 7 * cosio2)) * cosio;
    omgcof_ = bstar_ * cc3 * std::cos(argpo_);
    xmcof_ = 0;
    if (ecco_ > 1.0e-4) xmcof_ = -2.0 / 3.0 * coef * bstar_ / eeta;
    nodecf_ = 3.5 * omeosq * xhdot1 * cc1_;
    t2cof_ = 1.5 * cc1_;
    // The J3 long-period terms divide by 1 + cos i, which vanishes for a retrograde
    // equatorial orbit.
    const double den = std::fabs(cosio + 1) > 1.5e-12 ? 1 + cosio : 1.5e-12;
    xlcof_ = -0.25 * kJ3oJ2 * sinio * (3 + 5 * cosio) / den;
    aycof_ = -0.5 * kJ3oJ2 * sinio;
    delmo_ = std::pow(1 + eta_ * std::cos(mo_), 3);
    sinmao_ = std::sin(mo_);
    x7thm1_ = 7 * cosio2 - 1;

    if (!simple_) {
        const double cc1sq = cc1_ * cc1_;
        d2_ = 4 * ao * tsi * cc1sq;
        const double temp = d2_ * tsi * cc1_ / 3;
        d3_ = (17 * ao + sfour) * temp;
        d4_ = 0.5 * temp * ao * tsi * (221 * ao + 31 * sfour) * cc1_;
        t3cof_ = d2_ + 2 * cc1sq;
        t4cof_ = 0.25 * (3 * d3_ + cc1_ * (12 * d2_ + 10 * cc1sq));
        t5cof_ = 0.2 * (3 * d4_ + 12 * cc1_ * d3_ + 6 * d2_ * d2_ + 15 * cc1sq * (2 * d2_ + cc1sq));
    }
    State probe;
    if (!propagate(0, probe)) {
        error = "the elements do not give an orbit at their own epoch";
        return false;
    }
    return true;
}

bool Sgp4::at(double unix_seconds, State& out) const {
    return propagate((unix_seconds - epoch_unix_) / 60.0, out);
}

bool Sgp4::propagate(double t, State& out) const {
    // Secular gravity and drag.
    const double xmdf = mo_ + mdot_ * t;
    const double argpdf = argpo_ + argpdot_ * t;
    const double nodedf = nodeo_ + nodedot_ * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + nodecf_ * t2;
    double tempa = 1 - cc1_ * t;
    double tempe = bstar_ * cc4_ * t;
    double templ = t2cof_ * t2;
    if (!simple_) {
        const double delomg = omgcof_ * t;
        const double delm = xmcof_ * (std::pow(1 + eta_ * std::cos(xmdf), 3) - delmo_);
        const double temp = delomg + delm;
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2_ * t2 - d3_ * t3 - d4_ * t4;
        tempe = tempe + bstar_ * cc5_ * (std::sin(mm) - sinmao_);
        templ = templ + t3cof_ * t3 + t4 * (t4cof_ + t * t5cof_);
    }
    double nm = no_;
    double em = ecco_;
    const double inclm = inclo_;
    if (nm <= 0) return false;
    const double am = std::pow(kXke / nm, 2.0 / 3.0) * tempa * tempa;
    nm = kXke / std::pow(am, 1.5);
    em = em - tempe;
    if (em >= 1 || em < -0.001) return false;
    if (em < 1.0e-6) em = 1.0e-6;
    mm = mm + no_ * templ;
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, kTwoPi);
    argpm = std::fmod(argpm, kTwoPi);
    xlm = std::fmod(xlm, kTwoPi);
    mm = std::fmod(xlm - argpm - nodem, kTwoPi);
    const double sinim = std::sin(inclm);
    const double cosim = std::cos(inclm);

    // Long-period terms.
    const double ep = em;
    const double axnl = ep * std::cos(argpm);
    double temp = 1 / (am * (1 - ep * ep));
    const double aynl = ep * std::sin(argpm) + temp * aycof_;
    const double xl = mm + argpm + nodem + temp * xlcof_ * axnl;

    // Kepler's equation, by Newton's method with the step kept below 0.95.
    const double u = std::fmod(xl - nodem, kTwoPi);
    double eo1 = u;
    double tem5 = 9999.9;
    double sineo1 = 0, coseo1 = 0;
    for (int k = 0; std::fabs(tem5) >= 1.0e-12 && k < 10; ++k) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0 ? 0.95 : -0.95;
        eo1 += tem5;
    }

    // Short-period terms, then the osculating position and velocity.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1 - el2);
    if (pl < 0) return false;
    const double rl = am * (1 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1 - el2);
    temp = esine / (1 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1 - 2 * sinu * sinu;
    temp = 1 / pl;
    const double temp1 = 0.5 * kJ2 * temp;
    const double temp2 = temp1 * temp;
    const double mrt = rl * (1 - 1.5 * temp2 * betal * con41_) + 0.5 * temp1 * x1mth2_ * cos2u;
    su = su - 0.25 * temp2 * x7thm1_ * sin2u;
    const double xnode = nodem + 1.5 * temp2 * cosim * sin2u;
    const double xinc = inclm + 1.5 * temp2 * cosim * sinim * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2_ * sin2u / kXke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2_ * cos2u + 1.5 * con41_) / kXke;
    if (mrt < 1) return false;  // below the surface: decayed

    const double sinsu = std::sin(su), cossu = std::cos(su);
    const double snod = std::sin(xnode), cnod = std::cos(xnode);
    const double sini = std::sin(xinc), cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const Vec3 uv{xmx * sinsu + cnod * cossu, xmy * sinsu + snod * cossu, sini * sinsu};
    const Vec3 vv{xmx * cossu - cnod * sinsu, xmy * cossu - snod * sinsu, sini * cossu};
    const double vkmpersec = kRe * kXke / 60.0;
    out.r = {mrt * uv.x * kRe, mrt * uv.y * kRe, mrt * uv.z * kRe};
    out.v = {(mvt * uv.x + rvdot * vv.x) * vkmpersec, (mvt * uv.y + rvdot * vv.y) * vkmpersec,
             (mvt * uv.z + rvdot * vv.z) * vkmpersec};
    return true;
}

}  // namespace orbit
