// mPW exchange of one spin channel and B95 correlation on the PW92 local correlation. The energies are
// templates differentiated forward (xc_mgga_templates.hpp); the PW92 energies and their density derivatives
// come from the LDA kernels. This file carries pi as 3.14159265358979 (4 pi = 12.56637061435916), the value
// the published parameters were fitted with.
#include "dftlib/xc_kernels.hpp"
#include "dftlib/xc_mgga.hpp"
#include "dftlib/xc_mgga_templates.hpp"

#include <cmath>

namespace qx {

namespace {

using mgga::dual;

constexpr double ax = -0.9305257363491001;

// x asinh(x) as a function of x^2: its slope 1 at x = 0 keeps the gradient derivative finite there
double xasinh(double x2) {
    const double x = std::sqrt(x2);
    return x * std::log(x + std::sqrt(1.0 + x2));
}
template <int N> dual<N> xasinh(const dual<N>& x2) {
    const double x = std::sqrt(x2.v);
    const double ash = std::log(x + std::sqrt(1.0 + x2.v));
    return x2.chain(x * ash, x > 0.0 ? (ash + x / std::sqrt(1.0 + x2.v)) / (2.0 * x) : 1.0);
}

// written in x^2 = g_ss / rho_s^(8/3), so that a vanishing gradient has finite derivatives
template <class T> T mpwx_e(const T& r, const T& s, double b, double c, double d) {
    using std::cbrt;
    using std::exp;
    using std::pow;
    constexpr double beta = 0.0018903811666999288;
    const T r43 = r * cbrt(r);
    const T x2 = s / (r43 * r43);
    const T xd = pow(x2, d / 2.0);
    const T fx =
        (x2 * (b - (b - beta) * exp(-c * x2)) - xd / 1e6) / (1.0 + 6.0 * b * xasinh(x2) - xd / (ax * 1e6));
    return r43 * (ax - fx);
}

// same-spin factor (D_s / D_s^unif) / (1 + css x_s^2)^2 of one channel
template <class T> T b95_ss(const T& r, const T& s, const T& t, double css) {
    using std::pow;
    const T x2 = s / pow(r, 8.0 / 3.0);
    const T ds = 2.0 * t - s / (4.0 * r);
    const T du = 9.11559974469118 * pow(r, 5.0 / 3.0);
    const T q = 1.0 + css * x2;
    return ds / du / (q * q);
}

template <class T> T b95_opp(const T& ra, const T& rb, const T& sa, const T& sb, double copp) {
    using std::pow;
    return 1.0 / (1.0 + copp * (sa / pow(ra, 8.0 / 3.0) + sb / pow(rb, 8.0 / 3.0)));
}

double srs_of(double r) {
    return std::pow(3.0 / (12.56637061435916 * r), 1.0 / 6.0);
}

} // namespace

void mpwx_r0(const double& f, const double& rhos, const double& gss, double& e, const double& b,
             const double& c, const double& d) {
    e += f * mpwx_e(rhos, gss, b, c, d);
}

void mpwx_r1(const double& f, const double& rhos, const double& gss, double& e, double& v_rho, double& v_gss,
             const double& b, const double& c, const double& d) {
    using d2 = dual<2>;
    const d2 r = mpwx_e(d2::seed(rhos, 0), d2::seed(gss, 1), b, c, d);
    e += f * r.v;
    v_rho += f * r.d[0];
    v_gss += f * r.d[1];
}

void b95_u0(const double& fopp, const double& fss, const double& rhoa, const double& gaa, const double& rhob,
            const double& gbb, const double& taua, const double& taub, double& e, const double& css,
            const double& copp) {
    static const double one = 1.0, pol = 1.0;
    const double n = rhoa + rhob;
    const double zeta = (rhoa - rhob) / n;
    double epw = 0.0, eaa = 0.0, ebb = 0.0;
    cpwlda_u0(one, n, srs_of(n), zeta, epw);
    cpwlda_u0(one, rhoa, srs_of(rhoa), pol, eaa);
    cpwlda_u0(one, rhob, srs_of(rhob), pol, ebb);
    e += fopp * (epw - eaa - ebb) * b95_opp(rhoa, rhob, gaa, gbb, copp) +
         fss * (eaa * b95_ss(rhoa, gaa, taua, css) + ebb * b95_ss(rhob, gbb, taub, css));
}

void b95_u1(const double& fopp, const double& fss, const double& rhoa, const double& rhob, const double& gaa,
            const double& gbb, const double& taua, const double& taub, double& v_ra, double& v_rb,
            double& v_gaa, double& v_gbb, double& v_taua, double& v_taub, double& e, const double& css,
            const double& copp) {
    static const double one = 1.0, pol = 1.0;
    using d6 = dual<6>;
    const double n = rhoa + rhob;
    const double zeta = (rhoa - rhob) / n;
    double epw = 0.0, pa = 0.0, pb = 0.0, eaa = 0.0, aa = 0.0, ab = 0.0, ebb = 0.0, ba = 0.0, bb = 0.0;
    cpwlda_u1(one, n, srs_of(n), zeta, pa, pb, epw);
    cpwlda_u1(one, rhoa, srs_of(rhoa), pol, aa, ab, eaa);
    cpwlda_u1(one, rhob, srs_of(rhob), pol, ba, bb, ebb);
    // a single channel is a fully polarised gas: its energy follows its own density (the first slot)
    d6 jpw(epw), jaa(eaa), jbb(ebb);
    jpw.d[0] = pa;
    jpw.d[1] = pb;
    jaa.d[0] = aa;
    jbb.d[1] = ba;
    const d6 ra = d6::seed(rhoa, 0), rb = d6::seed(rhob, 1), sa = d6::seed(gaa, 2), sb = d6::seed(gbb, 3);
    const d6 ta = d6::seed(taua, 4), tb = d6::seed(taub, 5);
    const d6 r = fopp * (jpw - jaa - jbb) * b95_opp(ra, rb, sa, sb, copp) +
                 fss * (jaa * b95_ss(ra, sa, ta, css) + jbb * b95_ss(rb, sb, tb, css));
    v_ra += r.d[0];
    v_rb += r.d[1];
    v_gaa += r.d[2];
    v_gbb += r.d[3];
    v_taua += r.d[4];
    v_taub += r.d[5];
    e += r.v;
}

} // namespace qx
