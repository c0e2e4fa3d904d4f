// SCAN exchange and correlation at one grid point. Each energy is written once as a template and
// differentiated forward (xc_mgga_templates.hpp), so the interpolation branches on alpha are differentiated
// side by side with the value they select.
#include "dftlib/xc_mgga.hpp"
#include "dftlib/xc_mgga_templates.hpp"

#include <cmath>

namespace qx {

namespace {

using mgga::dual;
using mgga::pw92_g;
using mgga::value;

// Equals 10/81. It sets the slope of h1x in s^2 at alpha = 1, and metaggafx uses it again in q, so
// both places must see the same value.
constexpr double mu_ak = 0.12345679012345678;

// Constants of the exchange enhancement. c1, c2 and d shape the interpolation in scan_fxa, k1
// bounds h1x, and b4 weights its s^4 term.
struct scanx_par {
    double c1, c2, d, k1, b4;
};
// The last entry is not independent: b4 = mu_ak^2 / k1 - 0.112654, here 0.0152416 / 0.065 -
// 0.112654 = 0.121832. Changing k1 means recomputing it, as metaggafx does.
constexpr scanx_par scan_x{0.667, 0.8, 1.24, 0.065, 0.1218318311936501};

// h1x of the exchange enhancement; b4 enters its damping as |b4|, as the general form requires
template <class T> T scan_h1x(const T& s2, const T& a, const scanx_par& p) {
    using std::exp;
    constexpr double b1 = 0.156632, b2 = 0.12083, b3 = 0.5;
    const T oma = 1.0 - a;
    const T y = b1 * s2 + b2 * oma * exp(-b3 * oma * oma);
    // With |b4| in the exponent the s^4 term stays bounded for either sign of b4. For negative b4
    // it takes away at most the fraction 1/e of mu_ak * s2, so x cannot turn negative and the
    // quotient below keeps a positive denominator.
    const T x = mu_ak * s2 + p.b4 * s2 * s2 * exp(-std::fabs(p.b4) * s2 / mu_ak) + y * y;
    // Rises from 1 at x = 0 towards 1 + k1 for large x, which is 1.065 with the scan_x constants.
    return 1.0 + p.k1 - p.k1 / (1.0 + x / p.k1);
}

// the interpolation f_x(alpha) with its three branches
template <class T> T scan_fxa(const T& a, const scanx_par& p) {
    using std::exp;
    // Falls from 1 at alpha = 0 to 0 as alpha nears 1 from below; alpha = 0.5 gives exp(-0.667) =
    // 0.513 with scan_x.
    if (a < 1.0) {
        return exp(-p.c1 * a / (1.0 - a));
    }
    // Here 1 - a is negative, so the exponential goes from 0 just above alpha = 1 to 1 at large
    // alpha, and the result tends to -d. With scan_x, alpha = 2 gives -1.24 * exp(-0.8) = -0.557.
    if (a > 1.0) {
        return -p.d * exp(p.c2 / (1.0 - a));
    }
    // At alpha = 1 both quotients above would divide by zero. Value and slope of both branches
    // tend to zero there, so a constant with zero derivatives joins them smoothly.
    return T(0.0);
}

// Blends the two limits: fa = 1 (alpha = 0) leaves h0x, fa = 0 (alpha = 1) leaves h1x, and
// negative fa goes beyond h1x. The factor gx then damps the result at large s^2.
template <class T> T scan_fx(const T& s2, const T& a, const scanx_par& p) {
    using std::exp;
    using std::pow;
    constexpr double h0x = 1.174, a1 = 4.9479;
    const T h1x = scan_h1x(s2, a, p);
    const T fa = scan_fxa(a, p);
    // The limit at s2 = 0 is 1, but the derivative of the fourth root is infinite there and would
    // turn the dual slots into NaN, so the limit is returned as a constant.
    const T gx = s2 > 0.0 ? 1.0 - exp(-a1 / pow(s2, 0.25)) : T(1.0);
    return gx * (h1x + fa * (h0x - h1x));
}

// unpolarised SCAN exchange energy density of (n, |grad n|^2, tau); the constants of s^2 and tau_unif
// carry pi in single precision, as the published reference code does
template <class T> T scanx_e(const T& n, const T& g2, const T& t) {
    using std::cbrt;
    // Needs n > 0: the dual cube root divides by n, and so do s2 and alpha.
    const T n13 = cbrt(n);
    const T n43 = n * n13;
    const T n53 = n43 * n13;
    const T s2 = g2 / (38.28312142294238 * n53 * n);
    const T tu = 2.8712341067206784 * n53;
    // tau carries the factor 1/2 of the kinetic energy, so g2 / (8 n) is its one-orbital value. A
    // density made of a single orbital therefore gives alpha = 0, and a uniform gas gives alpha =
    // 1.
    const T a = (t - g2 / (8.0 * n)) / tu;
    return -0.7385587663820224 * n43 * scan_fx(s2, a, scan_x);
}

// ---- correlation ---------------------------------------------------------------------------------------

struct scanc_par {
    double c1, c2, d;
};
constexpr scanc_par scan_c{0.64, 1.5, 0.7};

// PW92 local spin-density correlation per particle from rs, (1 + zeta)^(4/3), (1 - zeta)^(4/3), zeta^4
template <class T> T scan_lsda(const T& rs, const T& zp43, const T& zm43, const T& z4) {
    // The three fits are the unpolarised energy, the fully polarised energy and the negative of
    // the spin stiffness, which is why m is subtracted below.
    const T e0 = pw92_g(rs, 0.0310907, 0.2137, 7.5957, 3.5876, 1.6382, 0.49294);
    const T e1 = pw92_g(rs, 0.01554535, 0.20548, 14.1189, 6.1977, 3.3662, 0.62517);
    const T m = pw92_g(rs, 0.0168869, 0.11125, 10.357, 3.6231, 0.88026, 0.49671);
    // The divisor is 2^(4/3) - 2, so fz runs from 0 at zeta = 0 to 1 at |zeta| = 1. The sum below
    // then reduces to e0 and e1 at these ends.
    const T fz = (zp43 + zm43 - 2.0) / 0.5198420997897464;
    return e0 * (1.0 - fz * z4) + e1 * fz * z4 - m * fz * (1.0 - z4) / 1.7099209341613653;
}

// The plain version serves the energy-only evaluation on doubles. The overload for duals is more
// specialised and is chosen for them; a plain assignment would convert the number to a dual and
// clear its derivatives.
template <class T> void set_value(T& x, double v) {
    x = v;
}
template <int N> void set_value(dual<N>& x, double v) {
    x.v = v;
}

// Selects the interpolated energy or one end of it: eps0 belongs to alpha = 0 and eps1 to alpha =
// 1.
enum class scanc_part { full, eps0, eps1 };

// SCAN correlation energy per particle of (rho_a, rho_b, |grad n|^2, tau), or one of its two limits
template <class T>
T scanc_eps(const T& ra, const T& rb, const T& g2, const T& tau, const scanc_par& p, scanc_part part) {
    using std::cbrt;
    using std::exp;
    using std::log;
    using std::pow;
    using std::sqrt;
    constexpr double b1c = 0.0285764, b2c = 0.0889, b3c = 0.125541, chi4 = 0.5121034105050326;
    // zmax leaves 1 - |zeta| at about 1e-13 for a fully polarised density, so the cube roots below
    // do not differentiate at zero, where they would divide by zero.
    constexpr double gam = 0.031090690869654894, zmax = 0.9999999999999;
    const T n = ra + rb;
    T z = (ra - rb) / n;
    // the clamp replaces the value only: zeta keeps its density derivatives
    if (z >= zmax) {
        set_value(z, zmax);
    } else if (z <= -zmax) {
        set_value(z, -zmax);
    }
    const T n13 = cbrt(n);
    const T rs = 0.6203504908994001 / n13;
    const T s2 = g2 / (6.187335452560271 * 6.187335452560271 * n13 * n13 * n * n);
    const T zp = 1.0 + z, zm = 1.0 - z;
    const T zp13 = cbrt(zp), zm13 = cbrt(zm);
    // phi, ds and dx are spin scaling factors with the powers 2/3, 5/3 and 4/3. All are 1 at zeta
    // = 0; at full polarisation they are about 0.794, 1.587 and 1.260.
    const T phi = (zp13 * zp13 + zm13 * zm13) / 2.0;
    const T ds = (zp * zp13 * zp13 + zm * zm13 * zm13) / 2.0;
    const T dx = (zp * zp13 + zm * zm13) / 2.0;
    const T t2 = 1.2277228507842888 * 1.2277228507842888 * s2 / (phi * phi * rs);
    const T z2 = z * z;
    const T z4 = z2 * z2;
    T eps1 = 0.0, eps0 = 0.0;
    // A limit asked for alone skips the work of the other one; the skipped energy stays zero and
    // is not used, because the function returns before the interpolation.
    if (part != scanc_part::eps0) {
        const T elsda = scan_lsda(rs, zp * zp13, zm * zm13, z4);
        const T phi3 = phi * phi * phi;
        const T w1 = exp(-elsda / (gam * phi3)) - 1.0;
        const T beta = 0.06672455060314922 * (1.0 + 0.1 * rs) / (1.0 + 0.1778 * rs);
        const T aa = beta / (gam * w1);
        // gt is 1 without a gradient, so eps1 is then the local energy. For large t2 it goes to 0,
        // the logarithm becomes -elsda / (gam * phi3), and eps1 tends to zero.
        const T gt = pow(1.0 + 4.0 * aa * t2, -0.25);
        eps1 = elsda + gam * phi3 * log(1.0 + w1 * (1.0 - gt));
    }
    if (part != scanc_part::eps1) {
        const T elda0 = -b1c / (1.0 + b2c * sqrt(rs) + b3c * rs);
        const T w0 = exp(-elda0 / b1c) - 1.0;
        const T ginf = pow(1.0 + chi4 * s2, -0.25);
        // Works like the gradient term of eps1: h0 is zero at s2 = 0 and tends to -elda0 at large
        // s2, where it cancels the local part.
        const T h0 = b1c * log(1.0 + w0 * (1.0 - ginf));
        const T z12 = z4 * z4 * z4;
        // gc is 1 at zeta = 0. The factor 1 - z12 removes eps0 at full polarisation, down to the
        // small remainder that the clamp of zeta leaves.
        const T gc = (1.0 - 2.363 * (dx - 1.0)) * (1.0 - z12);
        eps0 = (elda0 + h0) * gc;
    }
    // Both limits return ahead of alpha, so tau has no influence on them and corgga_any may pass
    // any number for it.
    if (part == scanc_part::eps0) {
        return eps0;
    }
    if (part == scanc_part::eps1) {
        return eps1;
    }
    const T a = (tau - g2 / (8.0 * n)) / (2.871234000188191 * n13 * n13 * n * ds);
    // Stays zero at alpha = 1, where both exponents would divide by zero. With scan_c, alpha = 0.5
    // gives exp(-0.64) = 0.527 and alpha = 2 gives -0.7 * exp(-1.5) = -0.156.
    T fc = 0.0;
    if (a < 1.0) {
        fc = exp(p.c1 * a / (a - 1.0));
    } else if (a > 1.0) {
        fc = -p.d * exp(-p.c2 / (a - 1.0));
    }
    return eps1 + fc * (eps0 - eps1);
}

using d4 = dual<4>;

// n eps_c (or eps per particle of one limit) with its derivatives by rho_a, rho_b, |grad n|^2 and tau
d4 scanc_point(double ra, double rb, double g2, double tau, const scanc_par& p,
               scanc_part part = scanc_part::full) {
    // The seed order fixes the meaning of the slots d[0] to d[3], which by_magnitudes and the
    // callers read by number.
    const d4 a = d4::seed(ra, 0), b = d4::seed(rb, 1), g = d4::seed(g2, 2), t = d4::seed(tau, 3);
    const d4 eps = scanc_eps(a, b, g, t, p, part);
    // Multiplying by the density before reading the slots makes them derivatives of the energy
    // density, that is, potentials. The limits are left per particle.
    return part == scanc_part::full ? (a + b) * eps : eps;
}

// the density and gradient-magnitude derivatives of r: |grad n|^2 follows |grad rho_s| with the angle
// between the two spin gradients held
void by_magnitudes(const d4& r, double ga, double gb, double gn, double& d_ra, double& d_ga, double& d_rb,
                   double& d_gb) {
    // Recovers the product of the spin gradients from |grad n|^2 = ga^2 + gb^2 + 2 gab.
    const double gab = (gn * gn - ga * ga - gb * gb) / 2.0;
    d_ra = r.d[0];
    d_rb = r.d[1];
    // At a fixed angle gab is proportional to ga, so its derivative is gab / ga; ga and gb must be
    // nonzero. For ga = 3, gb = 1, gn = 4, gab is 3 and the factor is 6 + 2 = 8.
    d_ga = r.d[2] * (2.0 * ga + 2.0 * gab / ga);
    d_gb = r.d[2] * (2.0 * gb + 2.0 * gab / gb);
}

// Takes gradient magnitudes, squares gn for the energy, and overwrites its outputs rather than
// adding to them.
void vscanc_any(const scanc_par& p, const double& rhoa, const double& rhob, const double& ga,
                const double& gb, const double& gn, const double& taua, const double& taub, double& e,
                double& v_ra, double& v_ga, double& v_rb, double& v_gb, double& v_taua, double& v_taub) {
    const d4 r = scanc_point(rhoa, rhob, gn * gn, taua + taub, p);
    e = r.v;
    by_magnitudes(r, ga, gb, gn, v_ra, v_ga, v_rb, v_gb);
    // Only the sum of taua and taub enters the energy, so both spins get the same tau potential.
    v_taua = r.d[3];
    v_taub = r.d[3];
}

void corgga_any(scanc_part part, const double& rhoa, const double& rhob, const double& ga, const double& gb,
                const double& gn, double& eps, double& d_ra, double& d_rb, double& d_ga, double& d_gb) {
    const d4 r = scanc_point(rhoa, rhob, gn * gn, 1.0, scan_c, part);
    eps = r.v;
    // by_magnitudes writes in the order ra, ga, rb, gb, while this function lists both density
    // derivatives first.
    by_magnitudes(r, ga, gb, gn, d_ra, d_ga, d_rb, d_gb);
}

// PW92 local correlation per particle (the SCAN alpha = 1 local part) with its rs and zeta derivatives
dual<2> lsda1(double rs, double zeta) {
    using d2 = dual<2>;
    const d2 r = d2::seed(rs, 0), z = d2::seed(zeta, 1);
    const d2 zp = 1.0 + z, zm = 1.0 - z;
    return scan_lsda(r, zp * cbrt(zp), zm * cbrt(zm), z * z * z * z);
}

} // namespace

// ---- exchange ---------------------------------------------------------------------------------------------

void xscan_r0(const double& f, const double& rhos, const double& gss, const double& taus, double& e) {
    // Exchange separates by spin: each channel counts as half the energy of an unpolarised density
    // twice its size, so the squared gradient grows by 4. The result is added to e.
    e += f * 0.5 * scanx_e(2.0 * rhos, 4.0 * gss, 2.0 * taus);
}

void xscan_r1(const double& f, const double& rhos, const double& gss, const double& taus, double& v_rho,
              double& v_gss, double& v_tau, double& e) {
    using d3 = dual<3>;
    // The seeds sit on the unscaled inputs, so the factors 2, 4 and 2 enter the derivatives
    // through the chain rule.
    const d3 r = d3::seed(rhos, 0), g = d3::seed(gss, 1), t = d3::seed(taus, 2);
    const d3 h = 0.5 * scanx_e(2.0 * r, 4.0 * g, 2.0 * t);
    v_rho += f * h.d[0];
    v_gss += f * h.d[1];
    v_tau += f * h.d[2];
    e += f * h.v;
}

void vscanx(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
            const double& taua, const double& taub, double& e, double& v_ra, double& v_ga, double& v_rb,
            double& v_gb, double& v_taua, double& v_taub) {
    (void)gn;
    using d3 = dual<3>;
    double* out[2][3] = {{&v_ra, &v_ga, &v_taua}, {&v_rb, &v_gb, &v_taub}};
    const double in[2][3] = {{rhoa, ga, taua}, {rhob, gb, taub}};
    double sum = 0.0;
    for (int c = 0; c < 2; ++c) {
        // The seeds sit on the doubled inputs instead. The derivative of e(2x) / 2 by x is e'(2x),
        // so the slots are stored as they are and only the energy sum is halved. Squaring g gives
        // derivatives by the gradient magnitude.
        const d3 n = d3::seed(2.0 * in[c][0], 0), g = d3::seed(2.0 * in[c][1], 1),
                 t = d3::seed(2.0 * in[c][2], 2);
        const d3 es = scanx_e(n, g * g, t);
        sum += es.v;
        for (int k = 0; k < 3; ++k) {
            *out[c][k] = es.d[static_cast<std::size_t>(k)];
        }
    }
    e = 0.5 * sum;
}

void metaggafx(const double& c1, const double& c2, const double& d, const double& k1, const double& s2,
               const double& alpha, double& fx, double& fx_s, double& fx_a, double& x1, double& x2,
               double& x3) {
    using d2 = dual<2>;
    // b4 follows k1 by the relation that holds for scan_x. A k1 above about 0.135 makes it
    // negative, for example -0.036 at k1 = 0.2.
    const scanx_par p{c1, c2, d, k1, 0.015241579027587257 / k1 - 0.112654};
    const d2 s = d2::seed(s2, 0), a = d2::seed(alpha, 1);
    const d2 f = scan_fx(s, a, p);
    const d2 h1x = scan_h1x(s, a, p);
    const d2 fa = scan_fxa(a, p);
    const double oma = 1.0 - alpha;
    // Second derivative of scan_fxa by alpha, written out by hand because duals carry first
    // derivatives only. It is zero at alpha = 1, like the function itself.
    double fpp = 0.0;
    if (alpha < 1.0) {
        fpp = c1 * (c1 / oma - 2.0) * std::exp(-c1 * alpha / oma) / (oma * oma * oma);
    } else if (alpha > 1.0) {
        fpp = -c2 * d * (c2 / oma + 2.0) * std::exp(c2 / oma) / (oma * oma * oma);
    }
    const double q = 1.0 + mu_ak * s2 / 0.174;
    fx = f.v;
    fx_s = f.d[0];
    fx_a = f.d[1];
    // Second s^2 derivative of 1 + 0.174 - 0.174 / q; the constant is -2 mu_ak^2 / 0.174.
    x1 = -0.17519056353548573 / (q * q * q);
    // x2 and x3 are the parts of the mixed and the second alpha derivative of h1x + fa * (h0x -
    // h1x) that contain derivatives of fa. Terms with second derivatives of h1x are not in them,
    // nor is gx.
    x2 = -fa.d[1] * h1x.d[0];
    x3 = fpp * (1.174 - h1x.v) - 2.0 * fa.d[1] * h1x.d[1];
}

// ---- correlation ------------------------------------------------------------------------------------------

void cscan_u0(const double& f, const double& rhoa, const double& rhob, const double& gaa, const double& gab,
              const double& gbb, const double& taua, const double& taub, double& e) {
    (void)f;
    const double n = rhoa + rhob;
    // Adds the energy density of the total density; f does not scale it.
    e += n * scanc_eps(rhoa, rhob, gaa + 2.0 * gab + gbb, taua + taub, scan_c, scanc_part::full);
}

void cscan_r0(const double& f, const double& rhos, const double& gss, const double& taus, double& e) {
    // With equal spins the two gradients coincide, so gab equals gss and |grad n|^2 becomes 4 gss.
    cscan_u0(f, rhos, rhos, gss, gss, gss, taus, taus, e);
}

void cscan_u1(const double& f, const double& rhoa, const double& rhob, const double& gaa, const double& gab,
              const double& gbb, const double& taua, const double& taub, double& v_ra, double& v_rb,
              double& v_gaa, double& v_gab, double& v_gbb, double& v_taua, double& v_taub, double& e) {
    (void)f;
    const d4 r = scanc_point(rhoa, rhob, gaa + 2.0 * gab + gbb, taua + taub, scan_c);
    v_ra += r.d[0];
    v_rb += r.d[1];
    v_gaa += r.d[2];
    // gab enters |grad n|^2 twice, hence the factor 2 that gaa and gbb lack.
    v_gab += 2.0 * r.d[2];
    v_gbb += r.d[2];
    v_taua += r.d[3];
    v_taub += r.d[3];
    e += r.v;
}

void cscan_r1(const double& f, const double& rhos, const double& gss, const double& taus, double& v_rho,
              double& v_gaa, double& v_gab, double& v_tau, double& e) {
    // The beta results repeat the alpha ones by symmetry and are dropped.
    double v_rb = 0.0, v_gbb = 0.0, v_taub = 0.0;
    cscan_u1(f, rhos, rhos, gss, gss, gss, taus, taus, v_rho, v_rb, v_gaa, v_gab, v_gbb, v_tau, v_taub, e);
}

void vscanc(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
            const double& taua, const double& taub, double& e, double& v_ra, double& v_ga, double& v_rb,
            double& v_gb, double& v_taua, double& v_taub) {
    vscanc_any(scan_c, rhoa, rhob, ga, gb, gn, taua, taub, e, v_ra, v_ga, v_rb, v_gb, v_taua, v_taub);
}

void vmetaggac(const double& c1, const double& c2, const double& d, const double& rhoa, const double& rhob,
               const double& ga, const double& gb, const double& gn, const double& taua, const double& taub,
               double& e, double& v_ra, double& v_ga, double& v_rb, double& v_gb, double& v_taua,
               double& v_taub) {
    // The caller's constants change only the interpolation in alpha; both limits keep their fixed
    // parameters.
    vscanc_any(scanc_par{c1, c2, d}, rhoa, rhob, ga, gb, gn, taua, taub, e, v_ra, v_ga, v_rb, v_gb, v_taua,
               v_taub);
}

void corgga_0(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
              double& eps, double& d_ra, double& d_rb, double& d_ga, double& d_gb) {
    corgga_any(scanc_part::eps0, rhoa, rhob, ga, gb, gn, eps, d_ra, d_rb, d_ga, d_gb);
}

void corgga_1(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
              double& eps, double& d_ra, double& d_rb, double& d_ga, double& d_gb) {
    corgga_any(scanc_part::eps1, rhoa, rhob, ga, gb, gn, eps, d_ra, d_rb, d_ga, d_gb);
}

void corpbe_revtpss(const double& rs, const double& zeta, double& eps, double& vup, double& vdn,
                    const double& phi, const double& ks, const double& t, double& h, double& dvup,
                    double& dvdn, double& dhg, const bool& gradient) {
    const dual<2> el = lsda1(rs, zeta);
    eps = el.v;
    // Derivative of n * eps by the spin densities, using n drs/dn = -rs / 3 and n dzeta/dn = 1 -
    // zeta for up and -(1 + zeta) for down.
    vup = el.v - rs / 3.0 * el.d[0] + (1.0 - zeta) * el.d[1];
    vdn = el.v - rs / 3.0 * el.d[0] - (1.0 + zeta) * el.d[1];
    // Without the gradient part h, dvup, dvdn and dhg keep whatever the caller had in them.
    if (!gradient) {
        return;
    }
    // H over (rs, zeta, t); beta and delta are held at their values at the point
    using d3 = dual<3>;
    constexpr double gam = 0.031090690869654894;
    const double beta = 0.06672455060314922 * (1.0 + 0.1 * rs) / (1.0 + 0.1778 * rs);
    const double delta = beta / gam;
    // Widens the local energy from two slots to three. The t slot stays zero because the local
    // energy does not depend on t.
    d3 e3(el.v);
    e3.d[0] = el.d[0];
    e3.d[1] = el.d[1];
    d3 ph(phi);
    // (x^2)^(-1/6) is |x|^(-1/3), and the tiny addend keeps it finite (1e20) when x = 0 at full
    // polarisation.
    ph.d[1] = (std::pow((1.0 + zeta) * (1.0 + zeta) + 1e-120, -1.0 / 6.0) -
               std::pow((1.0 - zeta) * (1.0 - zeta) + 1e-120, -1.0 / 6.0)) /
              3.0;
    // t = |grad n| / (2 phi k_s n) follows phi when zeta moves at fixed gradient and density
    d3 tt = d3::seed(t, 2);
    tt.d[1] = -t * ph.d[1] / phi;
    const d3 ph3 = ph * ph * ph;
    const d3 aa = delta / (mgga::exp(-e3 / (gam * ph3)) - 1.0);
    const d3 t2 = tt * tt;
    const d3 at2 = aa * t2;
    const d3 hh = gam * ph3 * mgga::log(1.0 + delta * t2 * (1.0 + at2) / (1.0 + at2 + at2 * at2));
    h = hh.v;
    // t varies as n^(-7/6) at fixed gradient: one power from n and a sixth from k_s.
    const double common = hh.v - rs / 3.0 * hh.d[0] - 7.0 / 6.0 * t * hh.d[2];
    dvup = common + (1.0 - zeta) * hh.d[1];
    dvdn = common + (-1.0 - zeta) * hh.d[1];
    // n times the derivative of H by |grad n|; the n cancels the one in the denominator of t.
    dhg = hh.d[2] / (2.0 * ks * phi);
}

void gcor2(const double& a, const double& a1, const double& b1, const double& b2, const double& b3,
           const double& b4, const double& rtrs, double& gg, double& ggrs) {
    // Takes the square root of rs, which must be positive since q1 and q3 lead to divisions by it.
    const double rs = rtrs * rtrs;
    const double q0 = -2.0 * a * (1.0 + a1 * rs);
    const double q1 = 2.0 * a * rtrs * (b1 + rtrs * (b2 + rtrs * (b3 + b4 * rtrs)));
    const double q2 = std::log(1.0 + 1.0 / q1);
    gg = q0 * q2;
    // q3 is dq1/drs. The second term of ggrs follows from the derivative of ln(1 + 1/q1), which is
    // -q3 / (q1 (1 + q1)).
    const double q3 = a * (b1 / rtrs + 2.0 * b2 + rtrs * (3.0 * b3 + 4.0 * b4 * rtrs));
    ggrs = -2.0 * a * a1 * q2 - q0 * q3 / (q1 * (1.0 + q1));
}

} // namespace qx
