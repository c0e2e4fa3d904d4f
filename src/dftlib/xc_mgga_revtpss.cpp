// revTPSS exchange and correlation in one parameterised form (variant 1 TPSS, 2 revTPSS, 3 BLOC exchange
// with TPSSloc correlation), with the revised PBE correlation it rests on. The correlation caps z at 1,
// floors the densities and takes the per-spin maximum, so the energies are templates differentiated forward
// (xc_mgga_templates.hpp): each branch is differentiated as it is taken, and a capped or floored quantity is
// a constant. Unlike the other meta-GGA kernels these assign their outputs.
#include "dftlib/xc_mgga.hpp"
#include "dftlib/xc_mgga_templates.hpp"

#include <cmath>

namespace qx {

namespace {

using mgga::dual;
using mgga::pw92_g;

constexpr double pi = 3.141592653589793;
constexpr double pi2x3 = 29.608813203268074; // 3 pi^2

// Exchange uses c, e and mu; d enters the last step of the correlation energy, and c0 to c3 form
// the polynomial in zeta^2 there.
struct revtpss_par {
    double c, e, mu, d, c0, c1, c2, c3;
};

constexpr revtpss_par variants[3] = {
    {1.59096, 1.537, 0.21951, 2.8, 0.53, 0.87, 0.50, 2.26},
    {2.35204, 2.1677, 0.14, 2.8, 0.59, 0.9269, 0.6225, 2.1540},
    {1.59096, 1.537, 0.21951, 4.5, 0.35, 0.87, 0.50, 2.26},
};

// The variant must be 1, 2 or 3, as it indexes the table without a check.
const revtpss_par& par_of(int variant) {
    return variants[variant - 1];
}

// unpolarised exchange energy density of (n, |grad n|^2, tau)
template <class T> T revtpssx_e(int variant, const T& n, const T& g, const T& t) {
    using std::cbrt;
    using std::exp;
    using std::log;
    using std::sqrt;
    const revtpss_par& p = par_of(variant);
    constexpr double kappa = 0.804, b = 0.40, mu_ge = 10.0 / 81.0;
    const T n13 = cbrt(n);
    const T n43 = n * n13;
    const T pp = g / (38.2831200025 * n43 * n43);
    // Ratio of the von Weizsaecker kinetic energy density g/(8n) to tau. The next line divides by
    // it, so g must be positive.
    const T z = g / (8.0 * n * t);
    const T a = 5.0 / 3.0 * pp * (1.0 / z - 1.0);
    // The root stays real for every a: a(a - 1) is smallest at a = 0.5, where the radicand is 1 -
    // 0.4 * 0.25 = 0.9.
    const T qb = 0.45 * (a - 1.0) / sqrt(1.0 + b * a * (a - 1.0)) + 2.0 / 3.0 * pp;
    T zk = z * z;
    if (variant == 2) {
        zk = z * z * z;
    } else if (variant == 3) {
        // The power of z slides from 4 near z = 0 to 0.7 at z = 1; z = 0.5 gives 0.5^2.35, about
        // 0.196.
        zk = exp((4.0 - 3.3 * z) * log(z));
    }
    const T z2 = z * z;
    const double se = std::sqrt(p.e);
    const T x =
        ((mu_ge + p.c * zk / ((1.0 + z2) * (1.0 + z2))) * pp + 146.0 / 2025.0 * qb * qb -
         73.0 / 405.0 * qb * sqrt(0.5 * (0.36 * z2) + 0.5 * pp * pp) + mu_ge * mu_ge * pp * pp / kappa +
         2.0 * se * mu_ge * (0.36 * z2) + p.e * p.mu * pp * pp * pp) /
        ((1.0 + se * pp) * (1.0 + se * pp));
    // Rises from 1 at x = 0 towards the bound 1.804; x = 0.804 gives 1.402.
    const T fx = 1.804 - 0.804 / (1.0 + x / 0.804);
    return -0.738558766382 * n43 * fx;
}

// gradient term H of the revised PBE correlation from eps_unif, phi, t^2 and rs
template <class T> T revpbe_h(int variant, const T& eu, const T& phi, const T& t2, const T& rs) {
    using std::exp;
    using std::log;
    constexpr double gc = 0.031091;
    // Held as T so that the rs and t2 dependence of variants 2 and 3 reaches the derivatives.
    // Variant 2 falls from 0.066725 at rs = 0 towards about 0.0375 at large rs.
    T beta = 0.066725;
    if (variant == 2) {
        beta = 0.066725 * (1.0 + 0.1 * rs) / (1.0 + 0.1778 * rs);
    } else if (variant == 3) {
        beta = 0.0375 + 0.08 * t2 * (1.0 - exp(-rs * rs));
    }
    const T phi3 = phi * phi * phi;
    // Needs eu below zero: the exponential then exceeds 1 and aa is positive, while eu = 0 would
    // divide by zero.
    const T aa = beta / gc / (exp(-eu / (gc * phi3)) - 1.0);
    const T at2 = aa * t2;
    return gc * phi3 * log(1.0 + beta / gc * t2 * (1.0 + at2) / (1.0 + at2 + at2 * at2));
}

// revised PBE correlation per particle of the whole point
template <class T> T cgga_eps(int variant, const T& n, const T& zeta, const T& g) {
    using std::cbrt;
    using std::sqrt;
    const T rs = cbrt(0.75 / pi / n);
    const T e0 = pw92_g(rs, 0.031091, 0.21370, 7.5957, 3.5876, 1.6382, 0.49294);
    const T e1 = pw92_g(rs, 0.015545, 0.20548, 14.1189, 6.1977, 3.3662, 0.62517);
    const T ac = -pw92_g(rs, 0.016887, 0.11125, 10.357, 3.6231, 0.88026, 0.49671);
    const T zp = 1.0 + zeta, zm = 1.0 - zeta;
    const T zp13 = cbrt(zp), zm13 = cbrt(zm);
    // Runs from 0 at zeta = 0 to 1 at zeta = 1 or -1, so eu below becomes e0 for the unpolarised
    // and e1 for the fully polarised gas.
    const T fz = (zp * zp13 + zm * zm13 - 2.0) / (2.0 * std::cbrt(2.0) - 2.0);
    const T z4 = zeta * zeta * zeta * zeta;
    const T eu = e0 + ac * fz * (1.0 - z4) / 1.709921 + (e1 - e0) * fz * z4;
    const T phi = (zp13 * zp13 + zm13 * zm13) / 2.0;
    const T kf = cbrt(pi2x3 * n);
    const T ks2 = 4.0 * kf / pi;
    const T t2 = g / (4.0 * phi * phi * ks2 * n * n);
    return eu + revpbe_h(variant, eu, phi, t2, rs);
}

// the same for a fully polarised density rho_s alone
template <class T> T cggaspin_eps(int variant, const T& r, const T& g) {
    using std::cbrt;
    const T rs = cbrt(0.75 / pi / r);
    const T eu = pw92_g(rs, 0.015545, 0.20548, 14.1189, 6.1977, 3.3662, 0.62517);
    // The value phi takes in cgga_eps at zeta = 1, about 0.794. Entering it as a constant avoids
    // the cube root of 1 - zeta = 0, whose slope is infinite.
    const double phi = 1.0 / std::cbrt(2.0);
    const T kf = cbrt(pi2x3 * r);
    const T ks2 = 4.0 * kf / pi;
    const T t2 = g / (4.0 * phi * phi * ks2 * r * r);
    return eu + revpbe_h(variant, eu, T(phi), t2, rs);
}

using d6 = dual<6>;

} // namespace

void revtpssx(const int& variant, const double& w, const double& rhos, const double& gss, const double& taus,
              double& e, double& d_r, double& d_g, double& d_t) {
    using d3 = dual<3>;
    const d3 r = d3::seed(rhos, 0), g = d3::seed(gss, 1), t = d3::seed(taus, 2);
    // The factors 2, 4 and 2 act on seeded variables, so the derivatives already include them and
    // only the half of the spin scaling is applied below.
    const d3 ex = revtpssx_e(variant, 2.0 * r, 4.0 * g, 2.0 * t);
    e = w * ex.v;
    d_r = w * 0.5 * ex.d[0];
    d_g = w * 0.5 * ex.d[1];
    d_t = w * 0.5 * ex.d[2];
}

void revtpssc(const int& variant, const double& w, const double& rhoa, const double& rhob, const double& gaa,
              const double& gab, const double& gbb, const double& taua, const double& taub, double& e,
              double& d_ra, double& d_rb, double& d_gaa, double& d_gab, double& d_gbb, double& d_taua,
              double& d_taub) {
    const revtpss_par& p = par_of(variant);
    // seeds: rho_a, rho_b, g_aa, g_ab, g_bb, tau
    const d6 ra0 = d6::seed(rhoa, 0), rb0 = d6::seed(rhob, 1);
    const d6 ga = d6::seed(gaa, 2), gx = d6::seed(gab, 3), gb = d6::seed(gbb, 4);
    // Only the sum of the two kinetic terms enters, so one slot serves both and d_taua equals
    // d_taub.
    const d6 tau = d6::seed(taua + taub, 5);
    const d6 ra = rhoa > 1e-18 ? ra0 : d6(1e-18);
    const d6 rb = rhob > 1e-18 ? rb0 : d6(1e-18);
    // The sum is floored on its own, so with one empty channel n still follows both densities.
    const d6 n = rhoa + rhob > 1e-18 ? ra0 + rb0 : d6(1e-18);
    const d6 zeta = (ra - rb) / n;
    const d6 g = ga + 2.0 * gx + gb;
    d6 z = g / (8.0 * n * tau);
    if (z.v > 1.0) {
        z = d6(1.0);
    }
    // |grad zeta| n^2 / 2; at a vanishing spin-density gradient the xi dependence drops out entirely
    const d6 nn = (rb * rb) * ga - 2.0 * (ra * rb) * gx + (ra * ra) * gb;
    // The quadratic form is a squared length and cannot be negative except by rounding, which fabs
    // absorbs.
    const d6 aa = mgga::sqrt(mgga::fabs(nn));
    d6 xi = 0.0;
    // Skipping tiny values also keeps the infinite slope of the square root at zero out of the
    // derivatives.
    if (aa.v > 1e-98) {
        xi = aa / (n * n * mgga::cbrt(pi2x3 * n));
    }
    const d6 epbe = cgga_eps(variant, n, zeta, g);
    const d6 ea = cggaspin_eps(variant, ra, ga);
    const d6 eb = cggaspin_eps(variant, rb, gb);
    // The larger, less negative energy is taken: with epbe = -0.03 and ea = -0.02, eta is -0.02. A
    // tie goes to epbe.
    const d6 eta = epbe >= ea ? epbe : ea;
    const d6 etb = epbe >= eb ? epbe : eb;
    const d6 z2 = zeta * zeta;
    // Variant 1 gives 0.53 at zeta = 0 and 0.53 + 0.87 + 0.50 + 2.26 = 4.16 at full polarisation.
    d6 cc = p.c0 + z2 * (p.c1 + z2 * (p.c2 + z2 * p.c3));
    // With xi negligible the polynomial stands as it is, and the inverse powers of 1 + zeta and 1
    // - zeta, infinite at full polarisation, are not formed.
    if (xi.v > 1e-28) {
        const d6 zp = 1.0 + zeta, zm = 1.0 - zeta;
        const d6 hh = 1.0 / (zp * mgga::cbrt(zp)) + 1.0 / (zm * mgga::cbrt(zm));
        const d6 den = 1.0 + xi * xi * hh / 2.0;
        const d6 den2 = den * den;
        cc = cc / (den2 * den2);
    }
    const d6 zz = z * z;
    // Where eta and etb both equal epbe this reduces to epbe * (1 - z^2), whatever cc is, so the
    // correlation vanishes at z = 1.
    const d6 erev = epbe * (1.0 + cc * zz) - (1.0 + cc) * zz * (ra / n * eta + rb / n * etb);
    // The factor n turns the energy per particle into an energy density before the derivatives are
    // read off.
    const d6 ec = n * erev * (1.0 + p.d * erev * zz * z);
    e = w * ec.v;
    d_ra = w * ec.d[0];
    d_rb = w * ec.d[1];
    d_gaa = w * ec.d[2];
    // The factor 2 of the cross term is already in g, so none is added here, unlike in cgga_u1.
    d_gab = w * ec.d[3];
    d_gbb = w * ec.d[4];
    d_taua = w * ec.d[5];
    d_taub = w * ec.d[5];
}

void cgga_u1(const int& variant, const double& n, const double& zeta, const double& gamma, const double& z,
             double& eps, double& d_ra, double& d_rb, double& d_gaa, double& d_gbb, double& d_gab,
             double& d_z) {
    (void)z;
    using d3 = dual<3>;
    const d3 nn = d3::seed(n, 0), zz = d3::seed(zeta, 1), g = d3::seed(gamma, 2);
    const d3 r = cgga_eps(variant, nn, zz, g);
    eps = r.v;
    // Chain rule through zeta = (rho_a - rho_b)/n. For densities 3 and 1, n = 4 and zeta = 0.5, so
    // the weights of the zeta derivative are 0.125 here and -0.375 for the beta density.
    d_ra = r.d[0] + (1.0 - zeta) / n * r.d[1];
    d_rb = r.d[0] - (1.0 + zeta) / n * r.d[1];
    d_gaa = r.d[2];
    d_gbb = r.d[2];
    // gamma is the squared gradient of the total density, g_aa + 2 g_ab + g_bb, hence the doubled
    // value.
    d_gab = 2.0 * r.d[2];
    d_z = 0.0;
}

void cggaspin_u1(const int& variant, const double& rhos, const double& gss, const double& z, double& eps,
                 double& d_r, double& d_g, double& d_z) {
    (void)z;
    using d2 = dual<2>;
    // No floor is applied on this path, unlike in revtpssc, so rhos must arrive positive.
    const d2 r = cggaspin_eps(variant, d2::seed(rhos, 0), d2::seed(gss, 1));
    eps = r.v;
    d_r = r.d[0];
    d_g = r.d[1];
    d_z = 0.0;
}

} // namespace qx
