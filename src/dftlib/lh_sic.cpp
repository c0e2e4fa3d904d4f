/*
 * Every entry wraps its record in a view, and the view's order decides how many derivatives are
 * worked out. Open-shell calls pass through open_vars into sic_core; closed-shell calls reach it
 * through sic_closed, which sets up two equal channels and keeps part of the result. For each
 * channel sic_core takes the scaled energy from sr_clda and its weight from lmf_eval, then joins
 * them by the product rule. Scheme, mu and mixing function are read from lhinp::sicc() at each
 * call, so those settings must be in place first.
 */
#include "dftlib/lh_sic.hpp"

#include "dftlib/lh_lmf.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/xc_kernels.hpp"
#include "utilib/quit.hpp"

#include <cmath>

namespace qx {

namespace {

using N2 = lhd::num<2>; // rho_a, rho_b

// Divides the energy ef by 1 + c1*mu + c2*mu^2, so mu = 0 gives ef back. The num type carries the
// gradient and the aa, ab, bb second derivatives through the formula, which leaves only rs and e
// to be seeded by hand. ed is read from order 1 on and edd from order 2 on; below that they may be
// null.
void sr_clda(std::int64_t scheme, double mu, double rho, double sqrs, double ef, const double* ed,
             const double* edd, fdtypes::fd_view res) {
    double k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    switch (scheme) {
    case 1: // erfgau_ccd
        k1 = 0.3916, k2 = 0.0223, k3 = 0.9105, k4 = 11.39230485;
        break;
    case 2: // erfgau_fhnc
        k1 = 0.4795, k2 = 1.0094, k3 = 10.1247, k4 = 11.39230485;
        break;
    case 3: // erf
        k1 = 1.0271, k2 = -0.2302, k3 = 0.6197, k4 = 1.0;
        break;
    default:
        quit("None or wrong range-separation scheme was chosen!");
    }
    N2 rs(sqrs * sqrs);
    N2 e(ef);
    // rs goes as the total density to the power -1/3, so both spins share one slope, -rs/(3 rho),
    // and one curvature, 4 rs/(9 rho^2). With rs = 3 and rho = 0.5 these are -2 and 5.33. This
    // holds only if sqrs belongs to the same rho.
    if (res.order >= 1) {
        rs.g = {-rs.v / (3.0 * rho), -rs.v / (3.0 * rho)};
        e.g = {ed[0], ed[1]};
    }
    if (res.order >= 2) {
        const double h = (4.0 / 9.0) * rs.v / (rho * rho);
        rs.h = {h, h, h};
        e.h = {edd[0], edd[1], edd[2]};
    }
    const N2 c1 = (k1 * rs + k2 * rs * rs) / (1.0 + k3 * rs);
    const N2 t = 4.7125 + rs;
    const N2 g = 3.3953054526271007 * (pow(t, 1.5) + 163.44) * exp(-3.2581 * sqrt(t));
    // At rs = 0 g is about 0.5, so the divisor g - 0.5 shrinks towards zero at high density; rs^6
    // shrinks faster and keeps c2 small. The energy e enters here as well as in the numerator of
    // r, so its derivatives reach r by both ways.
    const N2 c2 = 100.53096491487338 * pow(rs, 6.0) * e / (9.0 * k4 * (g - 0.5));
    const N2 r = e / (1.0 + c1 * mu + c2 * (mu * mu));
    lhd::put(r, std::array<lhd::slot_map, 2>{lhd::one(1), lhd::one(2)}, res, true);
}

// The open-shell correction into out; v holds the 19 variables of the point.
void sic_core(std::int64_t sel, const std::array<double, fdtypes::nvar>& v, fdtypes::fd_view out) {
    using kernel = void (*)(const double&, const double&, const double&, const double&, double&, double&,
                            double&, double&, double&, double&);
    kernel u2 = nullptr;
    if (sel == 1) {
        u2 = cvwn_u2;
    } else if (sel == 2) {
        u2 = cpwlda_u2;
    } else {
        quit("None or wrong local correlation was chosen!");
    }
    const auto& sc = lhinp::sicc();
    const lmf_kind kind = lmf_kind_of(sc.ilmf);
    constexpr double four_pi_3 = 4.18879020478639;
    const double ra = v[0], rb = v[1], rho = ra + rb, zeta = (ra - rb) / rho;
    fdtypes::fd2 lda;
    // The kernel returns its second derivatives first, then the first ones, then the energy. Its
    // third argument is the square root of the radius, hence the power -1/6.
    u2(1.0, rho, std::pow(four_pi_3 * rho, -1.0 / 6.0), zeta, lda.dd[0], lda.dd[1], lda.dd[2], lda.d[0], lda.d[1],
       lda.f);
    // A factor of value 1 without derivatives lets add_product add the plain LDA term to out.
    fdtypes::fd2 one_rec;
    one_rec.f = 1.0;
    fdtypes::add_product(out, 1.0, lda, one_rec);
    for (int s = 0; s < 2; ++s) {
        const double rs_ = s == 0 ? ra : rb;
        // Just short of full polarisation: a term such as (1 - z)^(4/3) has an unbounded second
        // derivative at z = 1.
        const double z = s == 0 ? 0.99999999999999 : -0.99999999999999;
        const double x = std::pow(four_pi_3 * rs_, -1.0 / 6.0);
        double daa = 0, dab = 0, dbb = 0, da = 0, db = 0, e = 0;
        u2(1.0, rs_, x, z, daa, dab, dbb, da, db, e);
        // The polarised energy depends on its own channel's density only: d/d rho at fixed zeta.
        const double ca = 0.5 * (1.0 + z), cb = 0.5 * (1.0 - z);
        fdtypes::fd2 pol;
        pol.f = e;
        // Chain rule with rhoa = ca*rho and rhob = cb*rho. For alpha ca is nearly 1 and cb about
        // 5e-15, so da and daa carry almost all of it.
        pol.d[s] = ca * da + cb * db;
        pol.dd[s == 0 ? 0 : 2] = ca * ca * daa + 2.0 * ca * cb * dab + cb * cb * dbb;
        fdtypes::fd2 sr;
        sr_clda(sc.rstype, sc.mue, rs_, x, pol.f, pol.d.data(), pol.dd.data(), fdtypes::view(sr));
        // The scaling treats its radius as one of the total of both spins; here it is the channel's own,
        // so what it puts on the other channel is not a derivative of this term.
        const int other = 1 - s;
        sr.d[other] = 0.0;
        sr.dd[1] = 0.0;
        sr.dd[other == 0 ? 0 : 2] = 0.0;
        fdtypes::fd2 a;
        // The record a is new for each channel, as lmf_eval assigns only the slots it computes.
        // Through the product rule the weight's gradient and tau derivatives reach out even though
        // sr depends on the density alone.
        lmf_eval(kind, sc.comlmf, sc.lamda.data(), v, s == 1, fdtypes::view(a));
        fdtypes::add_product(out, -1.0, a, sr);
    }
}

// Puts the variables into record order, where h6 follows h1 and h5 comes before h4. The fifteen
// values listed leave the other entries of v at zero.
std::array<double, fdtypes::nvar> open_vars(double ra, double rb, double gaa, double gab, double gbb, double ta,
                                            double tb, double la, double lb, const double (&h)[6]) {
    std::array<double, fdtypes::nvar> v{};
    v = {ra, rb, gaa, gab, gbb, ta, tb, la, lb, h[0], h[5], h[1], h[2], h[4], h[3]};
    return v;
}

// Closed shell: the open-shell result for two equal channels without the beta-only entries.
void sic_closed(std::int64_t sel, double rho, double gam, double tau, double lap, double q, fdtypes::fd_view out) {
    const double h[6] = {q, q, q, q, q, q};
    fdtypes::fd2 s;
    fdtypes::fd_view sv = fdtypes::view(s);
    // The scratch record has room for second derivatives, but its view is cut to the caller's
    // order so that no higher one is asked for. rho is the density of one channel: 0.1 gives a
    // total of 0.2.
    sv.order = out.order;
    sic_core(sel, open_vars(rho, rho, gam, gam, gam, tau, tau, lap, lap, h), sv);
    *out.f += s.f;
    if (out.order < 1) {
        return;
    }
    // These slots hold rhob, gbb, taub, lb and h6. A first derivative is dropped for them and for
    // slots 14 and 15 (h5 and h4); a second derivative is dropped only when both its variables are
    // in this set, so mixed alpha-beta entries stay.
    auto beta = [](int k) { return k == 2 || k == 5 || k == 7 || k == 9 || k == 11; };
    for (int k = 1; k <= fdtypes::nvar; ++k) {
        if (!beta(k) && k != 14 && k != 15) {
            out.d[k - 1] += s.d[k - 1];
        }
    }
    if (out.order < 2) {
        return;
    }
    const auto& pairs = fdtypes::dd_pairs();
    for (int p = 0; p < fdtypes::ndd; ++p) {
        if (!(beta(pairs[p][0]) && beta(pairs[p][1]))) {
            out.dd[p] += s.dd[p];
        }
    }
}

} // namespace

// The null pointers rely on the order of an fd0 view being 0, which keeps sr_clda from reading
// them.
void sr_clda0(const std::int64_t& scheme, const double& mu, const double& rho, const double& sqrs,
              const fdtypes::fd0& e, fdtypes::fd0& res) {
    sr_clda(scheme, mu, rho, sqrs, e.f, nullptr, nullptr, fdtypes::view(res));
}
void sr_clda1(const std::int64_t& scheme, const double& mu, const double& rho, const double& sqrs,
              const fdtypes::fd1& e, fdtypes::fd1& res) {
    sr_clda(scheme, mu, rho, sqrs, e.f, e.d.data(), nullptr, fdtypes::view(res));
}
void sr_clda2(const std::int64_t& scheme, const double& mu, const double& rho, const double& sqrs,
              const fdtypes::fd2& e, fdtypes::fd2& res) {
    sr_clda(scheme, mu, rho, sqrs, e.f, e.d.data(), e.dd.data(), fdtypes::view(res));
}

void sic_clda_r0(const std::int64_t& sel, const double& rho, const double& gam, const double& tau,
                 const double& lap, const double& q, fdtypes::fd0& out) {
    sic_closed(sel, rho, gam, tau, lap, q, fdtypes::view(out));
}
void sic_clda_r1(const std::int64_t& sel, const double& rho, const double& gam, const double& tau,
                 const double& lap, const double& q, fdtypes::fd1& out) {
    sic_closed(sel, rho, gam, tau, lap, q, fdtypes::view(out));
}
void sic_clda_r2(const std::int64_t& sel, const double& rho, const double& gam, const double& tau,
                 const double& lap, const double& q, fdtypes::fd2& out) {
    sic_closed(sel, rho, gam, tau, lap, q, fdtypes::view(out));
}

// h1 to h6 are gathered in argument order here; open_vars does the reordering.
#define QX_DEF_SIC_U(name, rec)                                                                            \
    void name(const std::int64_t& sel, const double& rhoa, const double& rhob, const double& gaa,            \
              const double& gab, const double& gbb, const double& taua, const double& taub,                  \
              const double& la, const double& lb, const double& h1, const double& h2, const double& h3,      \
              const double& h4, const double& h5, const double& h6, rec& out) {                              \
        const double h[6] = {h1, h2, h3, h4, h5, h6};                                                       \
        sic_core(sel, open_vars(rhoa, rhob, gaa, gab, gbb, taua, taub, la, lb, h), fdtypes::view(out));      \
    }
QX_DEF_SIC_U(sic_clda_u0, fdtypes::fd0)
QX_DEF_SIC_U(sic_clda_u1, fdtypes::fd1)
QX_DEF_SIC_U(sic_clda_u2, fdtypes::fd2)

} // namespace qx
