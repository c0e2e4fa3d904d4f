// B97-type exchange-correlation (B97-D and B97-3c parameters): Slater exchange and a PW92 correlation split
// into same-spin and opposite-spin parts, each scaled by a quadratic enhancement factor in the reduced
// gradient. Unlike the other kernels these routines set their outputs.
#include "dftlib/xc_kernels.hpp"

#include <cmath>

namespace qx {
namespace {

// One PW92 fit, G(rs) = -2A (1 + a1 rs) ln(1 + (1/(2A)) / P(rs)). The parameters of these functionals are
// the single-precision values nearest to their decimals, and so are the products the derivative uses.
struct pw_fit {
    // Initialisers are positional. The last four fields are 2A a1, b1/2, 3 b3/2 and 2 b4, so a
    // changed parameter needs its product changed by hand as well.
    double two_a, inv_two_a, a1, b1, b2, b3, b4;
    double two_a_a1, half_b1, three_half_b3, two_b4;
};

// Fully polarised gas; used at zeta = 1 and for each same-spin part.
constexpr pw_fit fit_f{0.03109000064432621, 32.1646842956543,   0.20547999441623688, 14.118900299072266,
                       6.197700023651123,   3.3661999702453613, 0.6251699924468994,  0.006388373207300901,
                       7.059450149536133,   5.049300193786621,  1.2503399848937988};
// Unpolarised gas, the value at zeta = 0.
constexpr pw_fit fit_p{0.062182001769542694, 16.081825256347656, 0.21369999647140503, 7.595699787139893,
                       3.587599992752075,    1.638200044631958,  0.4929400086402893,  0.013288293033838272,
                       3.7978498935699463,   2.4572999477386475, 0.9858800172805786};
// Spin stiffness with its sign reversed, see ldapwneu.
constexpr pw_fit fit_a{0.0337739996612072, 29.60857391357422,  0.11124999821186066, 10.357000350952148,
                       3.6231000423431396, 0.8802599906921387, 0.49671000242233276, 0.0037573575973510742,
                       5.178500175476074,  1.320389986038208,  0.9934200048446655};

constexpr double fpp0 = 1.7099210023880005;    // f''(0), single precision as the fits
constexpr double fz_norm = 0.5198420997897464; // 2^(4/3) - 2
constexpr double cbrt_3_over_pi = 0.9847450218426969;
constexpr double drs_factor = 1.0 / 4.835975862049406; // -d rs / d rho = drs_factor rho^(-4/3)

// G and dG/drs at rs (srs = sqrt(rs)).
void pw_eval(const pw_fit& f, double rs, double srs, double& g, double& dg) {
    const double p = srs * (f.b1 + srs * (f.b2 + srs * (f.b3 + srs * f.b4)));
    const double dp = f.half_b1 / srs + f.b2 + f.three_half_b3 * srs + f.two_b4 * rs;
    const double lg = std::log(1.0 + f.inv_two_a / p);
    g = -f.two_a * (1.0 + f.a1 * rs) * lg;
    // 2A and 1/(2A) are rounded separately, so their product is kept rather than taken as 1
    dg = -f.two_a_a1 * lg + f.two_a * f.inv_two_a * (1.0 + f.a1 * rs) * dp / (p * (p + f.inv_two_a));
}

// The Wigner-Seitz radius (3 / (4 pi rho))^(1/3). rho must be positive; 1e-12 gives rs of about
// 6204.
double rs_of(double rho) {
    return cbrt_3_over_pi * std::cbrt(1.0 / rho) / std::cbrt(4.0);
}

// rho eps_F(rs(rho)) of a fully polarised gas and its derivative by rho.
void polarised(double rho, double& e, double& de) {
    const double rs = rs_of(rho);
    double g = 0.0, dg = 0.0;
    pw_eval(fit_f, rs, std::sqrt(rs), g, dg);
    e = rho * g;
    // Chain rule: d(rho g)/d rho = g + rho dg (d rs/d rho), and the last factor is negative.
    de = g - rho * dg * drs_factor * std::pow(rho, -4.0 / 3.0);
}

// Each array is indexed by the power of u, so three entries match the order n = 2 used in
// b97_common.
struct b97_params {
    double cx[3], css[3], cab[3];
};

constexpr b97_params b97d{
    {1.08662, -0.52127, 3.25429}, {0.2234, -1.56208, 1.94293}, {0.69041, 6.3027, -14.9711}};
constexpr b97_params b97_3c_p{
    {1.076616, -0.469912, 3.322442}, {0.543788, -1.44442, 1.637436}, {0.635047, 5.532103, -15.301575}};

constexpr double kappa_x = 0.004, kappa_ss = 0.2, kappa_ab = 0.006;
// dslater is 4/3 of cslater, the factor from differentiating rho^(4/3); the two must change
// together.
constexpr double cslater = -0.930525736349, dslater = -1.2407009817986667;

// Shared body of both parameter sets. rhob and gbb are references that may be overwritten, so the
// caller can see changed inputs afterwards. d_gab stays 0 because the energy depends on the two
// same-spin gradients alone.
void b97_common(const b97_params& prm, const double& wx, const double& wc, const double& rhoa_in,
                double& rhob, const double& gaa_in, double& gbb, double& e, double& d_ra, double& d_rb,
                double& d_gaa, double& d_gbb, double& d_gab, double& ex, double& ec) {
    e = d_ra = d_rb = d_gaa = d_gbb = d_gab = ex = ec = 0.0;
    // A point with almost no density returns with all outputs zero and its inputs unchanged.
    if (rhoa_in + rhob < 1e-12) {
        return;
    }
    // An empty b channel would divide by zero in rs_of and in the reduced gradient. With the
    // substitutes, chi^2 is 1e-12/1e-32 = 1e20, u is practically 1 and the enhancement factor
    // becomes the sum of its coefficients, while the tiny density keeps the energy negligible.
    // Only b is guarded, so rhoa has to be positive.
    if (rhob <= 1e-60) {
        rhob = 1e-12;
        gbb = 1e-12;
    }
    // Taken after the guard, so everything below works with the substituted values.
    const double ra = rhoa_in, rb = rhob, ga = gaa_in, gb = gbb;
    constexpr std::int64_t n = 2;

    double ecaa = 0.0, ecbb = 0.0, ecab = 0.0, deaa = 0.0, debb = 0.0, deab_a = 0.0, deab_b = 0.0;
    ldapwneu(ra, rb, ecaa, ecbb, ecab, deaa, debb, deab_a, deab_b);

    double gssa = 0.0, gssa_r = 0.0, gssa_g = 0.0, gssb = 0.0, gssb_r = 0.0, gssb_g = 0.0;
    gaaneu(n, ra, ga, kappa_ss, prm.css, gssa, gssa_r, gssa_g);
    gaaneu(n, rb, gb, kappa_ss, prm.css, gssb, gssb_r, gssb_g);
    double gab = 0.0, gab_ra = 0.0, gab_rb = 0.0, gab_ga = 0.0, gab_gb = 0.0;
    gabneu(n, ra, rb, ga, gb, kappa_ab, prm.cab, gab, gab_ra, gab_rb, gab_ga, gab_gb);
    double gxa = 0.0, gxa_r = 0.0, gxa_g = 0.0, gxb = 0.0, gxb_r = 0.0, gxb_g = 0.0;
    gaaneu(n, ra, ga, kappa_x, prm.cx, gxa, gxa_r, gxa_g);
    gaaneu(n, rb, gb, kappa_x, prm.cx, gxb, gxb_r, gxb_g);

    const double cra = std::cbrt(ra), crb = std::cbrt(rb);
    const double ea = cslater * ra * cra, eb = cslater * rb * crb;
    const double dea = dslater * cra, deb = dslater * crb;

    ec = wc * (ecaa * gssa + ecbb * gssb + ecab * gab);
    ex = wx * (ea * gxa + eb * gxb);
    e = ex + ec;
    // Product rule over each energy and its enhancement factor. The same-spin terms depend on
    // their own density only; the opposite-spin term contributes to both derivatives.
    d_ra = wc * (deaa * gssa + ecaa * gssa_r + deab_a * gab + ecab * gab_ra) + wx * (dea * gxa + ea * gxa_r);
    d_rb = wc * (debb * gssb + ecbb * gssb_r + deab_b * gab + ecab * gab_rb) + wx * (deb * gxb + eb * gxb_r);
    d_gaa = wc * (ecaa * gssa_g + ecab * gab_ga) + wx * ea * gxa_g;
    d_gbb = wc * (ecbb * gssb_g + ecab * gab_gb) + wx * eb * gxb_g;
}

// g(u) and dg/du of the enhancement polynomial.
void poly(std::int64_t n, const double* c, double u, double& g, double& dg) {
    g = c[0];
    dg = 0.0;
    for (std::int64_t i = 1; i <= n; ++i) {
        g += c[i] * std::pow(u, static_cast<double>(i));
        dg += static_cast<double>(i) * c[i] * std::pow(u, static_cast<double>(i - 1));
    }
}

} // namespace

// The same-spin parts are the energies of each spin density on its own as a fully polarised gas.
// The opposite-spin part is what remains of the total, so the three always add up to rho eps. Both
// densities must be positive.
void ldapwneu(const double& rhoa, const double& rhob, double& ecaa, double& ecbb, double& ecab,
              double& d_ecaa_ra, double& d_ecbb_rb, double& d_ecab_ra, double& d_ecab_rb) {
    polarised(rhoa, ecaa, d_ecaa_ra);
    polarised(rhob, ecbb, d_ecbb_rb);

    const double rho = rhoa + rhob;
    const double zeta = (rhoa - rhob) / rho;
    const double rs = rs_of(rho), srs = std::sqrt(rs);
    double gf = 0.0, dgf = 0.0, gp = 0.0, dgp = 0.0, ga = 0.0, dga = 0.0;
    pw_eval(fit_f, rs, srs, gf, dgf);
    pw_eval(fit_p, rs, srs, gp, dgp);
    pw_eval(fit_a, rs, srs, ga, dga);
    // the stiffness fit is -alpha_c
    const double ac = -ga, dac = -dga;
    const double cp = std::cbrt(1.0 + zeta), cm = std::cbrt(1.0 - zeta);
    // The interpolation function runs from 0 at zeta = 0 to 1 at zeta = 1 or -1, thanks to the
    // division by 2^(4/3) - 2.
    const double f = ((1.0 + zeta) * cp + (1.0 - zeta) * cm - 2.0) / fz_norm;
    const double df = (4.0 / 3.0) * (cp - cm) / fz_norm;
    const double z3 = zeta * zeta * zeta, z4 = z3 * zeta;
    // At zeta = 0 this reduces to gp, at full polarisation to gf; the stiffness term acts only in
    // between.
    const double eps = gp + ac * (f / fpp0) * (1.0 - z4) + (gf - gp) * f * z4;
    const double deps_rs = dgp + dac * (f / fpp0) * (1.0 - z4) + (dgf - dgp) * f * z4;
    const double deps_z = ac / fpp0 * (df * (1.0 - z4) - 4.0 * f * z3) + (gf - gp) * (df * z4 + 4.0 * f * z3);
    const double drs = -drs_factor * std::pow(rho, -4.0 / 3.0);
    const double common = eps + rho * deps_rs * drs;
    ecab = rho * eps - ecaa - ecbb;
    // d zeta/d rhoa is (1 - zeta)/rho and d zeta/d rhob is -(1 + zeta)/rho; the factor rho of the
    // energy cancels the denominator. The same-spin derivative is subtracted just as its energy
    // was.
    d_ecab_ra = common + (1.0 - zeta) * deps_z - d_ecaa_ra;
    d_ecab_rb = common - (1.0 + zeta) * deps_z - d_ecbb_rb;
}

// Maps the reduced gradient chi^2 = gss/rhos^(8/3) onto u between 0 and 1, so the polynomial stays
// bounded for any gradient of zero or more. With n below 1 the factor is the constant c[0] and the
// density is not divided by.
void gaaneu(const std::int64_t& n, const double& rhos, const double& gss, const double& kappa,
            const double* c, double& g, double& d_rho, double& d_gss) {
    if (n < 1) {
        g = c[0];
        d_rho = d_gss = 0.0;
        return;
    }
    const double r83 = std::pow(rhos, 8.0 / 3.0);
    const double chi2 = gss / r83;
    const double den = 1.0 + kappa * chi2;
    const double u = kappa * chi2 / den;
    double dg = 0.0;
    poly(n, c, u, g, dg);
    // From du/d chi^2 = kappa/den^2 and d chi^2/d rho = -(8/3) chi^2/rho; one kappa chi^2/den is
    // written as u.
    d_rho = dg * (-8.0 / 3.0) * u / (rhos * den);
    d_gss = dg * kappa / (r83 * den * den);
}

void gabneu(const std::int64_t& n, const double& rhoa, const double& rhob, const double& gaa,
            const double& gbb, const double& kappa, const double* c, double& g, double& d_ra, double& d_rb,
            double& d_gaa, double& d_gbb) {
    if (n < 1) {
        g = c[0];
        d_ra = d_rb = d_gaa = d_gbb = 0.0;
        return;
    }
    const double ra83 = std::pow(rhoa, 8.0 / 3.0), rb83 = std::pow(rhob, 8.0 / 3.0);
    const double chia = gaa / ra83, chib = gbb / rb83;
    // The opposite-spin factor uses the mean of the two reduced gradients, hence the 0.5 in all
    // four derivatives.
    const double chi2 = 0.5 * (chia + chib);
    const double den = 1.0 + kappa * chi2;
    const double u = kappa * chi2 / den;
    double dg = 0.0;
    poly(n, c, u, g, dg);
    const double du = dg * kappa / (den * den); // dg / d chi2_av
    d_ra = du * 0.5 * (-8.0 / 3.0) * chia / rhoa;
    d_rb = du * 0.5 * (-8.0 / 3.0) * chib / rhob;
    d_gaa = du * 0.5 / ra83;
    d_gbb = du * 0.5 / rb83;
}

// gab is accepted but not used. rhob and gbb can be modified, as described at b97_common.
void b97(const double& wx, const double& wc, const double& rhoa, double& rhob, const double& gaa, double& gbb,
         const double& gab, double& e, double& d_ra, double& d_rb, double& d_gaa, double& d_gbb,
         double& d_gab, double& ex, double& ec) {
    (void)gab;
    b97_common(b97d, wx, wc, rhoa, rhob, gaa, gbb, e, d_ra, d_rb, d_gaa, d_gbb, d_gab, ex, ec);
}

// Differs from b97 only in the parameter set.
void b97_3c(const double& wx, const double& wc, const double& rhoa, double& rhob, const double& gaa,
            double& gbb, const double& gab, double& e, double& d_ra, double& d_rb, double& d_gaa,
            double& d_gbb, double& d_gab, double& ex, double& ec) {
    (void)gab;
    b97_common(b97_3c_p, wx, wc, rhoa, rhob, gaa, gbb, e, d_ra, d_rb, d_gaa, d_gbb, d_gab, ex, ec);
}

} // namespace qx
