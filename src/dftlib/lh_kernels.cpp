/*
 * Turns the density quantities of a batch of grid points into mixing functions,
 * exchange-correlation energies and potentials of a local hybrid, and folds a potential into a
 * packed matrix. lmf_r1 and lmf_u1 come first, as the lochyb routines read their records next to
 * the exact-exchange values exw. Those routines floor the variables of a point, evaluate
 * semi-local exchange and correlation, mix in exw and add to running sums; the potential variants
 * also write 15 values per point in the layout onf_k contracts with the orbitals. The level dftlvl
 * decides which variables count.
 */
#include "dftlib/lh_kernels.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/lh_calib.hpp"
#include "dftlib/lh_lmf.hpp"
#include "dftlib/lh_sic.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/xc_gen_ctpss.hpp"
#include "dftlib/xc_gen_xtpss.hpp"
#include "dftlib/xc_kernels.hpp"
#include "dftlib/xc_mgga.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qx {

namespace {

using fdtypes::fd1;
using v3 = std::array<double, 3>;
using m3 = std::array<std::array<double, 3>, 3>;

constexpr double four_pi_3 = 4.18879020478639;
constexpr double xfac = 0.260530880598924; // 1/(2 (9 pi/4)^(1/3))

// Sign kept, magnitude at least 1e-60 (0 becomes +1e-60).
double keep_sign(double x) { return x < 0.0 ? std::min(x, -1e-60) : std::max(x, 1e-60); }
double dot(const v3& a, const v3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
v3 mul(const m3& h, const v3& g) {
    return {dot(h[0], g), dot(h[1], g), dot(h[2], g)};
}

// The quantities of one spin channel of a point, before any floor.
struct spin_in {
    double rho, tau;
    v3 g, gtau;
    m3 h;
};
spin_in channel(const double* a, const double* b, double sb) { // a + sb * b entry by entry
    // A null b stands for a closed shell and contributes zero. With the half-sum in a and the
    // half-difference in b, sb = 1 gives alpha and sb = -1 beta: entries 0.5 and 0.1 become 0.6
    // and 0.4.
    auto e = [&](int k) { return a[k] + (b ? sb * b[k] : 0.0); };
    spin_in s{};
    s.rho = e(0);
    // The stored gradient and Hessian entries are half the derivatives, and entry 4 is twice the
    // channel's tau; the factors here undo that. All 14 entries are read whatever the level, so
    // lower levels still need the full record length.
    s.g = {2 * e(1), 2 * e(2), 2 * e(3)};
    s.tau = 0.5 * e(4);
    s.h = m3{{{2 * e(5), 2 * e(8), 2 * e(9)}, {2 * e(8), 2 * e(6), 2 * e(10)}, {2 * e(9), 2 * e(10), 2 * e(7)}}};
    s.gtau = {e(11), e(12), e(13)};
    return s;
}

// The floored quantities of a closed-shell point (alpha channel).
struct closed_point {
    // in keeps the raw values for the potential. The scalars beside it start at their floors, so a
    // variable above the current level reaches a kernel as a tiny nonzero number instead of zero.
    spin_in in;
    double rho, gam = 1e-60, tau = 1e-16, lap = 1e-60, q = 1e-60, j = 1e-60;
    v3 hg{};
};
closed_point prepare_closed(const double* p, std::int64_t lvl) {
    closed_point c{channel(p, nullptr, 0.0), 0.0};
    // Keeps rho^(-1/3) and the divisions by rho finite at points without density.
    c.rho = std::max(c.in.rho, 1e-16);
    if (lvl >= 2) {
        c.gam = std::max(dot(c.in.g, c.in.g), 1e-60);
    }
    if (lvl >= 3) {
        c.tau = std::max(c.in.tau, 1e-16);
    }
    if (lvl >= 4) {
        c.lap = keep_sign(c.in.h[0][0] + c.in.h[1][1] + c.in.h[2][2]);
        c.hg = mul(c.in.h, c.in.g);
        c.q = keep_sign(dot(c.in.g, c.hg));
    }
    if (lvl >= 5) {
        c.j = keep_sign(dot(c.in.g, c.in.gtau));
    }
    return c;
}

// The floored variables of an open-shell point from its half-sum and half-difference entries.
//
// grad rho_a . grad rho_b keeps its sign on every path (mixing function, energy, potential). It is
// negative wherever the spin gradients oppose, which a real open-shell density has in places (CH3, OH).
// Raising it to a small positive value there changes the function: |grad rho|^2 comes out too large, and
// the potential, whose chain rule still runs through grad rho_a and grad rho_b, is then the derivative of
// neither the floored nor the signed energy.
//
// The other floors only keep a vanishing quantity off zero. The potential at a floored point is the
// derivative at the floor value, not that of the flat floored function (zero), so with a spin density
// negative in places (no set of orbitals makes one) the potential of those points disagrees with energy
// differences; at such points, where rho_s is 1e-16 with a finite gradient, the mixing functions of
// tau_W / tau take absurd values anyway.
struct open_point {
    // Index 0 is alpha and 1 beta, both unfloored. v[k] holds the floored variable k + 1 of the
    // derivative records, so v[k] and d[k] belong together.
    std::array<spin_in, 2> in;
    std::array<double, 19> v{};
    v3 haga{}, hagb{}, hbga{}, hbgb{};
};

// The gradient invariants raised for the kernels that need them off zero: gamma_aa and gamma_bb to at
// least f, gamma_ab (signed) only as far as keeps |grad rho|^2 = gamma_aa + 2 gamma_ab + gamma_bb at
// least 4 f, as the three plain floors f give it at a point without gradient.
void floor_gammas(std::array<double, 19>& v, double f) {
    v[2] = std::max(v[2], f);
    v[4] = std::max(v[4], f);
    // Needs the two raised values above. With gamma_aa = gamma_bb = 1, gamma_ab = -1 and f = 8e-32
    // the bound rounds back to -1 and the sum to 0; one step up to about -1 + 1.1e-16 makes the
    // sum 2.2e-16, above 4 f = 3.2e-31.
    v[3] = std::max(v[3], 0.5 * (4.0 * f - v[2] - v[4]));
    // Where the spin gradients cancel, the sum as the kernels form it can still round below the floor
    // (f is far below the last digit of gamma_aa); a few steps of one unit in the last place lift it.
    while (v[2] + 2.0 * v[3] + v[4] < 4.0 * f) {
        v[3] = std::nextafter(v[3], 1.0);
    }
}

open_point prepare_open(const double* pa, const double* pb, std::int64_t lvl) {
    open_point o{{channel(pa, pb, 1.0), channel(pa, pb, -1.0)}};
    auto& v = o.v;
    const v3 &ga = o.in[0].g, &gb = o.in[1].g;
    const m3 &ha = o.in[0].h, &hb = o.in[1].h;
    v[0] = std::max(o.in[0].rho, 1e-16);
    v[1] = std::max(o.in[1].rho, 1e-16);
    // Levels are cumulative: 2 adds gradients, 3 tau, 4 the Hessian terms, 5 grad tau. What a
    // level leaves out keeps these floors.
    v[2] = v[3] = v[4] = 1e-60;
    v[5] = v[6] = 1e-16;
    for (int k = 7; k < 19; ++k) {
        v[k] = 1e-60;
    }
    if (lvl >= 2) {
        v[2] = std::max(dot(ga, ga), 1e-60);
        v[3] = keep_sign(dot(ga, gb));
        v[4] = std::max(dot(gb, gb), 1e-60);
    }
    if (lvl >= 3) {
        v[5] = std::max(o.in[0].tau, 1e-16);
        v[6] = std::max(o.in[1].tau, 1e-16);
    }
    if (lvl >= 4) {
        v[7] = keep_sign(ha[0][0] + ha[1][1] + ha[2][2]);
        v[8] = keep_sign(hb[0][0] + hb[1][1] + hb[2][2]);
        o.haga = mul(ha, ga);
        o.hagb = mul(ha, gb);
        o.hbga = mul(hb, ga);
        o.hbgb = mul(hb, gb);
        // The contractions run from h1 to h6 while v follows the variable numbers, so h4 and h5 go
        // to v[14] and v[13] and h6 to v[10]. Exchanging slots here would pair values with the
        // wrong derivatives in the potential.
        v[9] = keep_sign(dot(ga, o.haga));  // h1
        v[11] = keep_sign(dot(ga, o.hagb)); // h2
        v[12] = keep_sign(dot(gb, o.hagb)); // h3
        v[14] = keep_sign(dot(ga, o.hbga)); // h4
        v[13] = keep_sign(dot(ga, o.hbgb)); // h5
        v[10] = keep_sign(dot(gb, o.hbgb)); // h6
    }
    if (lvl >= 5) {
        v[15] = keep_sign(dot(ga, o.in[0].gtau));
        v[16] = keep_sign(dot(ga, o.in[1].gtau));
        v[17] = keep_sign(dot(gb, o.in[0].gtau));
        v[18] = keep_sign(dot(gb, o.in[1].gtau));
    }
    return o;
}

// Semi-local exchange of one channel into X, derivatives into that channel's slots; calibration after it.
void exchange(const lhinp::type_lochyb& s, double rho, double gam, double tau, double lap, double q, double j,
              bool beta, double tpss_floor, fd1& x) {
    // The functional kernels get the slots of one channel: rho_a, gamma_aa, tau_a or their beta
    // partners. x has to arrive zeroed, as iexfun 0 writes nothing to it before the calibration.
    const int sr = beta ? 1 : 0, sg = beta ? 4 : 2, st = beta ? 6 : 5;
    const double rs = std::pow(four_pi_3 * rho, -1.0 / 3.0);
    // Dimensionless reduced gradient rs |grad rho| / (2 (9 pi/4)^(1/3) rho), formed from the
    // density of this channel, not the total.
    const double xs = rs * xfac * std::sqrt(std::max(gam, 1e-60)) / rho;
    switch (s.iexfun) {
    case 0:
        break;
    case 1:
        xds_r1(1.0, rho, rs, x.d[sr], x.f);
        break;
    case 2:
        xds_r1(1.0 - s.wnlexc, rho, rs, x.d[sr], x.f);
        xbecke_r1(s.wnlexc, rho, rs, xs, x.d[sr], x.d[sg], x.f);
        break;
    case 3:
        xds_r1(1.0 - s.wnlexc, rho, rs, x.d[sr], x.f);
        xpbe_r1(s.wnlexc, rho, rs, xs, x.d[sr], x.d[sg], x.f);
        break;
    case 4:
        xds_r1(1.0 - s.wnlexc, rho, rs, x.d[sr], x.f);
        xtpss_r1(s.wnlexc, rho, std::max(gam, tpss_floor), tau, x.d[sr], x.d[sg], x.d[st], x.f);
        break;
    case 5:
        xds_r1(1.0, rho, rs, x.d[sr], x.f);
        lb94_r1(rho, gam, x, beta);
        break;
    default:
        quit("Requested exchange functional not implemented!");
    }
    const std::array<double, 5> pcalib = s.pcalib, pdamp = s.pdamp;
    // Runs after the functional because the calibration kernels work on the same record x. lap, q,
    // tau and j hold floor values below the levels that compute them, so a choice using them
    // depends on a sufficient dftlvl.
    switch (s.icalib) {
    case 0:
        break;
    case 1:
        pig1_r1(s.idamp, pdamp.data(), s.iexfun, pcalib[0], rho, std::max(gam, 1e-60), lap, q, x, beta);
        break;
    case 2:
        pig2_r1(s.idamp, pdamp.data(), s.iexfun, pcalib[0], pcalib[1], rho, std::max(gam, 1e-60), lap, q, x, beta);
        break;
    case 3:
        tpig1_r1(s.idamp, pdamp.data(), s.iexfun, pcalib[0], rho, gam, lap, q, tau, j, x, beta);
        break;
    default:
        quit("Chosen gauge function is not defined!");
    }
}

// Correlation of a closed-shell point into cr (alpha slots); the SIC choices raise gam for what follows.
void closed_correlation(const lhinp::type_lochyb& s, double rho, double& gam, double tau, double lap, double q,
                        double rhot, double rs, double sqrs, fd1& cr) {
    // Several kernels take the total density, and with equal spins its squared gradient is 4 gam:
    // gam = 0.25 means |grad rho|^2 = 1, and likewise |grad rho| = 2 sqrt(0.25) = 1 in the form
    // cp86_r1 gets.
    switch (s.icofun) {
    case 0:
        break;
    case 1:
        cvwn_r1(1.0, rhot, sqrs, cr.d[0], cr.f);
        break;
    case 2:
        cvwn_r1(1.0 - s.wnlcor, rhot, sqrs, cr.d[0], cr.f);
        clyp_r1(s.wnlcor, rhot, rs, 4.0 * std::max(gam, 1e-60), cr.d[0], cr.d[2], cr.d[3], cr.f);
        break;
    case 3:
        cvwn_r1(1.0, rhot, sqrs, cr.d[0], cr.f);
        cp86_r1(s.wnlcor, rhot, rs, sqrs, 2.0 * std::sqrt(gam), cr.d[0], cr.d[2], cr.d[3], cr.f);
        break;
    case 4: {
        const double rr = std::max(rhot, 1e-25);
        cpwlda_r1(1.0 - s.wnlcor, rr, sqrs, cr.d[0], cr.f);
        cpbe_r1(s.wnlcor, rr, sqrs, std::max(4.0 * std::max(gam, 1e-60), 1e-25), cr.d[0], cr.d[2], cr.d[3], cr.f);
        break;
    }
    case 5:
        cpwlda_r1(1.0 - s.wnlcor, rhot, sqrs, cr.d[0], cr.f);
        ctpss_r1(s.wnlcor, rho, gam, tau, cr.d[0], cr.d[2], cr.d[3], cr.d[5], cr.f);
        break;
    case 6:
        cpwlda_r1(1.0, rhot, sqrs, cr.d[0], cr.f);
        break;
    case 7:
    case 8:
        gam = std::max(gam, 8e-32);
        sic_clda_r1(s.icofun == 7 ? 2 : 1, rho, gam, tau, lap, q, cr);
        break;
    case 9: {
        const double gm = std::max(gam, 1e-16);
        cpwlda_r1(1.0 - s.wnlcor, rhot, sqrs, cr.d[0], cr.f);
        // A spin-resolved kernel fed with the alpha values twice. Its beta derivatives go to slots
        // 1, 4 and 6, which lochyb_r1 does not pick up from cr because the alpha ones already
        // stand for both.
        b95_u1(s.wnlcor, s.wnlcor, rho, rho, gm, gm, tau, tau, cr.d[0], cr.d[1], cr.d[2], cr.d[4], cr.d[5],
               cr.d[6], cr.f, s.css, s.copp);
        break;
    }
    default:
        quit("Requested correlation functional not implemented!");
    }
}

// Correlation of an open-shell point (variables v) into cr; the TPSS density guard and the SIC floors
// change v for what follows.
void open_correlation(const lhinp::type_lochyb& s, std::array<double, 19>& v, double rho, double zeta, double rs,
                      double sqrs, fd1& cr) {
    switch (s.icofun) {
    case 0:
        break;
    case 1:
        cvwn_u1(1.0, rho, sqrs, zeta, cr.d[0], cr.d[1], cr.f);
        break;
    case 2: {
        cvwn_u1(1.0 - s.wnlcor, rho, sqrs, zeta, cr.d[0], cr.d[1], cr.f);
        // Limits a negative gamma_ab so that gamma_aa + 2 gamma_ab + gamma_bb stays at or above
        // 2e-60, apart from rounding. The bound sits in a local copy, leaving v[3] as it was.
        const double gab = std::max(v[3], 1e-60 - 0.5 * (v[2] + v[4]));
        clyp_u1(s.wnlcor, rho, rs, zeta, v[2], gab, v[4], cr.d[0], cr.d[1], cr.d[2], cr.d[3], cr.d[4], cr.f);
        break;
    }
    case 3:
        cvwn_u1(1.0, rho, sqrs, zeta, cr.d[0], cr.d[1], cr.f);
        cp86_u1(s.wnlcor, rho, rs, sqrs, zeta, std::sqrt(std::max(v[2] + 2.0 * v[3] + v[4], 1e-60)), cr.d[0],
                cr.d[1], cr.d[2], cr.d[3], cr.d[4], cr.f);
        break;
    case 4: {
        // The PBE spin-scaling derivative diverges at full polarisation, which a point without beta
        // density reaches exactly (floored beta, alpha above one); keep it just inside, as the
        // semi-local potentials do.
        const double rr = std::max(rho, 1e-25);
        const double zc = std::clamp(zeta, -0.99999999999999, 0.99999999999999);
        cpwlda_u1(1.0 - s.wnlcor, rr, sqrs, zc, cr.d[0], cr.d[1], cr.f);
        cpbe_u1(s.wnlcor, rr, sqrs, zc, std::max(v[2] + 2.0 * v[3] + v[4], 1e-25), cr.d[0], cr.d[1], cr.d[2],
                cr.d[3], cr.d[4], cr.f);
        break;
    }
    case 5:
        // Lifts a vanishing spin density to 1e-15 of the other: v = (1, 1e-16) becomes (1, 1e-15).
        // v is shared with the caller, which is why lochyb_u1 reads ra and rb again afterwards;
        // rho and zeta keep the values formed before.
        if (v[1] / v[0] < 1e-15) {
            v[1] = std::max(1e-15 * v[0], 1e-16);
        }
        if (v[0] / v[1] < 1e-15) {
            v[0] = std::max(1e-15 * v[1], 1e-16);
        }
        cpwlda_u1(1.0 - s.wnlcor, rho, sqrs, zeta, cr.d[0], cr.d[1], cr.f);
        ctpss_u1(s.wnlcor, v[0], v[1], v[2], v[3], v[4], v[5], v[6], cr.d[0], cr.d[1], cr.d[2], cr.d[3], cr.d[4],
                 cr.d[5], cr.d[6], cr.f);
        break;
    case 6:
        cpwlda_u1(1.0, rho, sqrs, zeta, cr.d[0], cr.d[1], cr.f);
        break;
    case 7:
    case 8:
        floor_gammas(v, 8e-32);
        // floor_gammas must come first, as the three gammas are read here. The Hessian
        // contractions are passed in the order h1 to h6, hence v[14] before v[13] and v[10] last.
        sic_clda_u1(s.icofun == 7 ? 2 : 1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[11],
                    v[12], v[14], v[13], v[10], cr);
        break;
    case 9:
        cpwlda_u1(1.0 - s.wnlcor, rho, sqrs, zeta, cr.d[0], cr.d[1], cr.f);
        b95_u1(s.wnlcor, s.wnlcor, v[0], v[1], std::max(v[2], 1e-16), std::max(v[4], 1e-16), v[5], v[6], cr.d[0],
               cr.d[1], cr.d[2], cr.d[4], cr.d[5], cr.d[6], cr.f, s.css, s.copp);
        break;
    default:
        quit("Requested correlation functional not implemented!");
    }
}

} // namespace

// Evaluates the alpha mixing function once per point and lets that single record stand for both
// spins.
void lmf_r1(std::int64_t npts, const double* dens, fd1* out) {
    const auto& set = lhinp::lochyb();
    const std::array<double, 5> lam = set.lamda;
    for (std::int64_t i = 0; i < npts; ++i) {
        closed_point c = prepare_closed(dens + 14 * i, set.dftlvl);
        fdtypes::fd1_def(out[i]);
        const lmf_kind kind = lmf_kind_of(set.ilmf);
        // These kinds get the higher gamma floor; with gamma_ab = gamma_aa the total is then at
        // least 3.2e-31, the same bound floor_gammas(v, 8e-32) keeps for open shells.
        if (kind == lmf_kind::t || kind == lmf_kind::s || kind == lmf_kind::gt) {
            c.gam = std::max(c.gam, 8e-32);
        }
        // Both channels carry the alpha values; every contraction is the alpha one.
        std::array<double, 19> v{c.rho, c.rho, c.gam, c.gam, c.gam, c.tau, c.tau, c.lap, c.lap, c.q, c.q, c.q, c.q, c.q, c.q};
        lmf_eval(kind, set.comlmf, lam.data(), v, false, fdtypes::view(out[i]));
    }
}

// Writes two records per point, alpha at i and beta at npts + i, from the same variables; the
// boolean passed to lmf_eval selects the channel.
void lmf_u1(std::int64_t npts, const double* dens, fd1* out) {
    const auto& set = lhinp::lochyb();
    const std::array<double, 5> lam = set.lamda;
    for (std::int64_t i = 0; i < npts; ++i) {
        // Capped at 4, so the grad tau variables v[15] to v[18] keep their 1e-60 floors whatever
        // the setting.
        open_point o = prepare_open(dens + 14 * i, dens + 14 * (npts + i), std::min<std::int64_t>(set.dftlvl, 4));
        fdtypes::fd1_def(out[i]);
        fdtypes::fd1_def(out[npts + i]);
        const lmf_kind kind = lmf_kind_of(set.ilmf);
        floor_gammas(o.v, kind == lmf_kind::t || kind == lmf_kind::s || kind == lmf_kind::gt ? 8e-32 : 1e-60);
        lmf_eval(kind, set.comlmf, lam.data(), o.v, false, fdtypes::view(out[i]));
        lmf_eval(kind, set.comlmf, lam.data(), o.v, true, fdtypes::view(out[npts + i]));
    }
}

// Adds the energy and the batch sums to the arguments, so the caller sets their start values. exw
// already carries the grid weight; dividing it by w gives a density comparable with x.f, which
// requires nonzero weights.
void lochyb_r0(const double* dens, const fd1* lmf, const double* exw, const double* w, double& exc, double& tkin,
               double& nel, double& exx, double& almf, std::int64_t npts) {
    const auto& s = lhinp::lochyb();
    for (std::int64_t i = 0; i < npts; ++i) {
        const double* p = dens + 14 * i;
        // The density is floored here as on every other path, so a point without density stays finite.
        closed_point c = prepare_closed(p, s.dftlvl);
        // Seitz radius of one channel; the factors below are 2^(-1/3) and 2^(-1/6), turning it and
        // its square root into those of the total density 2 rho.
        const double rsa = std::pow(four_pi_3 * c.rho, -1.0 / 3.0);
        fd1 x;
        exchange(s, c.rho, c.gam, c.tau, c.lap, c.q, c.j, false, 1e-16, x);
        fd1 cr;
        closed_correlation(s, c.rho, c.gam, c.tau, c.lap, c.q, 2.0 * c.rho, 0.7937005259840997 * rsa,
                           0.8908987181403393 * std::sqrt(rsa), cr);
        // With a = 0.25, an exact density of -0.4 and a semi-local one of -0.3 this gives -0.1 -
        // 0.225 = -0.325 for one spin, doubled in the energy.
        const double a = lmf[i].f, e = exw[i] / w[i] * a + (1.0 - a) * x.f;
        exc += (cr.f + 2.0 * e) * w[i];
        if (s.dftlvl >= 3) {
            tkin += p[4] * w[i];
        }
        nel += 2.0 * p[0] * w[i];
        exx += 2.0 * exw[i];
        almf += a * w[i] * c.rho;
    }
}

// Open-shell energy. The arrays are laid out differently: dens and lmf put their second block npts
// points behind the first, while exw alternates the spins point by point, at 2 i and 2 i + 1.
void lochyb_u0(const double* dens, const fd1* lmf, const double* exw, const double* w, double& exc, double& tsum,
               double& tdiff, double& nsum, double& ndiff, double* exx, double* almf, std::int64_t npts) {
    const auto& s = lhinp::lochyb();
    for (std::int64_t i = 0; i < npts; ++i) {
        const double* pa = dens + 14 * i;
        const double* pb = dens + 14 * (npts + i);
        open_point o = prepare_open(pa, pb, s.dftlvl);
        auto& v = o.v;
        // Both densities are at least 1e-16, so the division is defined and zeta stays within [-1,
        // 1].
        const double rho = v[0] + v[1], zeta = (v[0] - v[1]) / rho;
        std::array<fd1, 2> x{};
        const int hq[2] = {9, 10}, jq[2] = {15, 18};
        for (int sp = 0; sp < 2; ++sp) {
            exchange(s, v[sp], v[sp == 0 ? 2 : 4], v[5 + sp], v[7 + sp], v[hq[sp]], v[jq[sp]], sp == 1, 1e-16, x[sp]);
        }
        fd1 cr;
        open_correlation(s, v, rho, zeta, std::pow(four_pi_3 * rho, -1.0 / 3.0), std::pow(four_pi_3 * rho, -1.0 / 6.0),
                         cr);
        const double aa = lmf[i].f, ab = lmf[npts + i].f;
        exc += ((1.0 - aa) * x[0].f + aa * exw[2 * i] / w[i] + (1.0 - ab) * x[1].f + ab * exw[2 * i + 1] / w[i] + cr.f) *
               w[i];
        if (s.dftlvl >= 3) {
            // Entry 4 of the half-sum is tau_a + tau_b and that of the half-difference tau_a -
            // tau_b, so neither needs a factor; entry 0 needs 2.
            tsum += pa[4] * w[i];
            tdiff += pb[4] * w[i];
        }
        nsum += 2.0 * pa[0] * w[i];
        ndiff += 2.0 * pb[0] * w[i];
        exx[0] += exw[2 * i];
        exx[1] += exw[2 * i + 1];
        almf[0] += w[i] * aa * v[0];
        almf[1] += w[i] * ab * v[1];
    }
}

// Energy with its derivatives; vout gets 15 values per point: density, gradient, tau, six Hessian
// components, Laplacian, grad tau. exw is held fixed in them; its own dependence on the orbitals
// belongs to nlpot_lh.
void lochyb_r1(const double* dens, const fd1* lmf, const double* exw, const double* w, double* vout, double& exc,
               double& tkin, double& nel, double& exx, double& almf, std::int64_t npts, std::int64_t store,
               double* epnt) {
    const auto& s = lhinp::lochyb();
    const std::int64_t lvl = s.dftlvl;
    for (std::int64_t i = 0; i < npts; ++i) {
        const double* p = dens + 14 * i;
        closed_point cp = prepare_closed(p, lvl);
        const spin_in& in = cp.in;
        const double rho = cp.rho, tau = cp.tau, lap = cp.lap, q = cp.q, j = cp.j;
        double& gam = cp.gam;
        const v3& hg = cp.hg;
        const double ex = exw[i] / w[i];
        const double rsa = std::pow(four_pi_3 * rho, -1.0 / 3.0);
        const double rhot = 2.0 * rho, rs = 0.7937005259840997 * rsa, sqrs = 0.8908987181403393 * std::sqrt(rsa);
        const fd1 a = lmf[i];
        fd1 x;
        exchange(s, rho, gam, tau, lap, q, j, false, 1e-60, x);
        fd1 cr;
        closed_correlation(s, rho, gam, tau, lap, q, rhot, rs, sqrs, cr);
        // Combine: both channels carry the alpha values.
        const double aa = a.f, delta = ex - x.f;
        fd1 t;
        t.f = 2.0 * (aa * ex + (1.0 - aa) * x.f) + cr.f;
        auto comb = [&](int k, int kp) {
            // k and kp are a variable and its spin partner, 12 and 14 for example. x and a
            // describe alpha alone, so their kp entry equals the beta record's derivative for k;
            // cr is already the whole correlation energy and enters once.
            t.d[k - 1] = (1.0 - aa) * (x.d[k - 1] + x.d[kp - 1]) + cr.d[k - 1] + delta * (a.d[k - 1] + a.d[kp - 1]);
        };
        comb(1, 2);
        if (lvl >= 2) {
            comb(3, 5);
            // gamma_ab is its own partner under spin exchange, so a doubling replaces comb.
            t.d[3] = 2.0 * ((1.0 - aa) * x.d[3] + delta * a.d[3]) + cr.d[3];
        }
        if (lvl >= 3) {
            comb(6, 7);
        }
        if (lvl >= 4) {
            comb(8, 9);
            comb(10, 11);
            comb(12, 14);
            comb(13, 15);
        }
        if (lvl >= 5) {
            comb(16, 19);
            comb(17, 18);
        }
        double* vo = vout + 15 * i;
        const double wi = w[i];
        // The half balances onf_k, whose symmetric update adds the product and its transpose. The
        // tau factor 0.25 has a further half from tau = 1/2 sum |grad phi|^2.
        vo[0] = 0.5 * wi * t.d[0];
        if (lvl >= 2) {
            // Derivative of the Hessian contractions by the gradient: they are quadratic in it,
            // giving 2 H grad rho, and equal spins merge the six into three sums. The grad tau
            // terms are linear, so jfac has no 2.
            const double hfac = lvl >= 4 ? 2.0 * (t.d[9] + t.d[11] + t.d[12]) : 0.0;
            const double jfac = lvl >= 5 ? t.d[15] + t.d[16] : 0.0;
            for (int c = 0; c < 3; ++c) {
                vo[1 + c] = wi * ((2.0 * t.d[2] + t.d[3]) * in.g[c] + hfac * hg[c] + jfac * in.gtau[c]);
            }
        }
        if (lvl >= 3) {
            vo[4] = 0.25 * wi * t.d[5];
        }
        if (lvl >= 4) {
            // Derivative by the Hessian itself, the outer product of the gradient with itself,
            // stored as xx yy zz xy xz yz. The unfloored gradient is used, so the term vanishes
            // with it.
            const double hf = wi * (t.d[9] + t.d[11] + t.d[12]);
            const v3& g = in.g;
            vo[5] = hf * g[0] * g[0];
            vo[6] = hf * g[1] * g[1];
            vo[7] = hf * g[2] * g[2];
            vo[8] = hf * g[0] * g[1];
            vo[9] = hf * g[0] * g[2];
            vo[10] = hf * g[1] * g[2];
            vo[11] = wi * t.d[7];
        }
        if (lvl >= 5) {
            for (int c = 0; c < 3; ++c) {
                vo[12 + c] = 0.5 * wi * (t.d[15] + t.d[16]) * in.g[c];
            }
        }
        exc += wi * t.f;
        if (lvl >= 3) {
            tkin += wi * p[4];
        }
        nel += wi * 2.0 * p[0];
        exx += 2.0 * exw[i];
        almf += wi * aa * rho;
        if (store == 1) {
            epnt[i] = wi * t.f;
        }
    }
}

// Open-shell counterpart. The two blocks of vout are half the sum and half the difference of the
// spin potentials, so block one plus block two gives alpha, as for dens.
void lochyb_u1(const double* dens, const fd1* lmf, const double* exw, const double* w, double* vout, double& exc,
               double& tsum, double& tdiff, double& nsum, double& ndiff, double* exx, double* almf,
               std::int64_t npts, std::int64_t store, double* epnt) {
    const auto& s = lhinp::lochyb();
    const std::int64_t lvl = s.dftlvl;
    for (std::int64_t i = 0; i < npts; ++i) {
        const double* pa = dens + 14 * i;
        const double* pb = dens + 14 * (npts + i);
        open_point op = prepare_open(pa, pb, lvl);
        const std::array<spin_in, 2>& in = op.in;
        const v3 &ga = in[0].g, &gb = in[1].g;
        std::array<double, 19>& v = op.v;
        const v3 &haga = op.haga, &hagb = op.hagb, &hbga = op.hbga, &hbgb = op.hbgb;
        const std::array<double, 2> ex{exw[2 * i] / w[i], exw[2 * i + 1] / w[i]};
        double ra = v[0], rb = v[1];
        const double rho = ra + rb, zeta = (ra - rb) / rho;
        const double sqrs = std::pow(four_pi_3 * rho, -1.0 / 6.0), rs = std::pow(four_pi_3 * rho, -1.0 / 3.0);
        const std::array<fd1, 2> a{lmf[i], lmf[npts + i]};
        std::array<fd1, 2> x{};
        const int hq[2] = {9, 10}, jq[2] = {15, 18};
        for (int sp = 0; sp < 2; ++sp) {
            exchange(s, v[sp], v[sp == 0 ? 2 : 4], v[5 + sp], v[7 + sp], v[hq[sp]], v[jq[sp]], sp == 1, 1e-16, x[sp]);
        }
        fd1 cr;
        open_correlation(s, v, rho, zeta, rs, sqrs, cr);
        ra = v[0];
        rb = v[1];
        fd1 t;
        t.f = cr.f;
        const std::array<double, 2> delta{ex[0] - x[0].f, ex[1] - x[1].f};
        for (int sp = 0; sp < 2; ++sp) {
            t.f += a[sp].f * ex[sp] + (1.0 - a[sp].f) * x[sp].f;
        }
        // Number of leading variables a level uses: 2 densities, 5 with the gammas, 7 with tau, 15
        // with Laplacians and Hessian contractions, 19 with grad tau. Later slots of t stay zero.
        const int top = lvl >= 5 ? 19 : lvl >= 4 ? 15 : lvl >= 3 ? 7 : lvl >= 2 ? 5 : 2;
        for (int k = 0; k < top; ++k) {
            t.d[k] = cr.d[k];
            for (int sp = 0; sp < 2; ++sp) {
                // Both channels are summed for each k, since the mixing function of one spin may
                // depend on variables of the other.
                t.d[k] += (1.0 - a[sp].f) * x[sp].d[k] + delta[sp] * a[sp].d[k];
            }
        }
        const auto& d = t.d;
        double* v1 = vout + 15 * i;
        double* v2 = vout + 15 * (npts + i);
        const double wi = w[i];
        auto put2 = [&](int e, double fac, double va, double vb) {
            // fac includes the half of the half-sum: with fac = 0.25 wi and equal derivatives d,
            // the first block gets 0.5 wi d, as in lochyb_r1, and the second 0.
            v1[e] = fac * (va + vb);
            v2[e] = fac * (va - vb);
        };
        put2(0, 0.25 * wi, d[0], d[1]);
        if (lvl >= 2) {
            for (int c = 0; c < 3; ++c) {
                // Half the derivative by grad rho_a: gamma_aa gives 2 grad rho_a and the mixed
                // gamma_ab gives grad rho_b, hence the factors 1 and 0.5. The Hessian terms follow
                // the same pattern.
                double ua = d[2] * ga[c] + 0.5 * d[3] * gb[c];
                double ub = d[4] * gb[c] + 0.5 * d[3] * ga[c];
                if (lvl >= 4) {
                    ua += d[9] * haga[c] + 0.5 * d[11] * hagb[c] + 0.5 * d[13] * hbgb[c] + d[14] * hbga[c];
                    ub += d[10] * hbgb[c] + d[12] * hagb[c] + 0.5 * d[11] * haga[c] + 0.5 * d[13] * hbga[c];
                }
                if (lvl >= 5) {
                    // Halved: j is linear in the gradient, where the other terms are quadratic, so
                    // without it the potential would not be the derivative of the energy.
                    ua += 0.5 * (d[15] * in[0].gtau[c] + d[16] * in[1].gtau[c]);
                    ub += 0.5 * (d[17] * in[0].gtau[c] + d[18] * in[1].gtau[c]);
                }
                put2(1 + c, wi, ua, ub);
            }
        }
        if (lvl >= 3) {
            put2(4, 0.125 * wi, d[5], d[6]);
        }
        if (lvl >= 4) {
            constexpr int pi[6] = {0, 1, 2, 0, 0, 1}, pj[6] = {0, 1, 2, 1, 2, 2};
            for (int e = 0; e < 6; ++e) {
                const int ii = pi[e], jj = pj[e];
                // The mixed term is symmetrised because the Hessian is: for ga = (1, 0, 0) and gb
                // = (0, 1, 0) the xy entry is 0.5, and onf_k counts xy twice.
                const double aa = ga[ii] * ga[jj], bb = gb[ii] * gb[jj], ab = 0.5 * (ga[ii] * gb[jj] + gb[ii] * ga[jj]);
                put2(5 + e, 0.5 * wi, d[9] * aa + d[11] * ab + d[12] * bb, d[10] * bb + d[13] * ab + d[14] * aa);
            }
            put2(11, 0.5 * wi, d[7], d[8]);
        }
        if (lvl >= 5) {
            for (int c = 0; c < 3; ++c) {
                // Pairs by tau channel: grad tau_a collects variables 16 and 18, grad tau_b 17 and
                // 19.
                put2(12 + c, 0.25 * wi, d[15] * ga[c] + d[17] * gb[c], d[16] * ga[c] + d[18] * gb[c]);
            }
        }
        exc += wi * t.f;
        if (lvl >= 3) {
            tsum += wi * pa[4];
            tdiff += wi * pb[4];
        }
        nsum += wi * 2.0 * pa[0];
        ndiff += wi * 2.0 * pb[0];
        for (int sp = 0; sp < 2; ++sp) {
            exx[sp] += exw[2 * i + sp];
        }
        almf[0] += wi * a[0].f * ra;
        almf[1] += wi * a[1].f * rb;
        if (store == 1) {
            epnt[i] = wi * t.f;
        }
    }
}

// Adds the symmetric matrix of the potential v over the batch functions to the packed triangle f
// and, unless single is 1, sign times it to a second triangle nlen further on. x gathers the terms
// that multiply phi, y those that multiply grad phi, and both go through dsyr2k.
void onf_k(std::int64_t nlen, std::int64_t npts, std::int64_t nfun, const std::int64_t* idx,
           const std::int64_t* ioff, const double* phi, const double* dphi, const double* ddphi, const double* v,
           double* f, double sign, std::int64_t single, double dfac, std::int64_t dftlvl) {
    if (nfun <= 0) {
        return;
    }
    std::vector<double> m(static_cast<std::size_t>(nfun * nfun), 0.0);
    if (npts > 0) {
        std::vector<double> x(static_cast<std::size_t>(npts * nfun));
        std::vector<double> y(dftlvl >= 3 ? static_cast<std::size_t>(3 * npts * nfun) : 0);
        for (std::int64_t mu = 0; mu < nfun; ++mu) {
            for (std::int64_t g = 0; g < npts; ++g) {
                const double* vg = v + 15 * g;
                // a batch below level 2 (4) has no first (second) derivatives: no pointer into them
                const double* d1 = dftlvl >= 2 ? dphi + 3 * npts * mu + 3 * g : nullptr;
                const double* d2 = dftlvl >= 4 ? ddphi + 6 * npts * mu + 6 * g : nullptr;
                double xv = vg[0] * phi[npts * mu + g];
                if (dftlvl >= 2) {
                    xv += vg[1] * d1[0] + vg[2] * d1[1] + vg[3] * d1[2];
                }
                if (dftlvl >= 4) {
                    // Off-diagonal Hessian components occur twice in the contraction of two
                    // symmetric matrices, hence the 2. The Laplacian weight multiplies the trace.
                    xv += vg[5] * d2[0] + vg[6] * d2[1] + vg[7] * d2[2] + 2.0 * (vg[8] * d2[3] + vg[9] * d2[4] + vg[10] * d2[5]) +
                          vg[11] * (d2[0] + d2[1] + d2[2]);
                }
                x[static_cast<std::size_t>(npts * mu + g)] = xv;
                if (dftlvl >= 3) {
                    double* yy = y.data() + 3 * npts * mu + 3 * g;
                    // The Laplacian of phi_mu phi_nu contains 2 grad phi_mu . grad phi_nu, so its
                    // weight joins that of tau.
                    const double vt = dftlvl >= 4 ? vg[4] + vg[11] : vg[4];
                    // The symmetric matrix of terms; the Hessian of the function (xx yy zz xy xz yz) only at
                    // level 5, as a batch below level 4 has no second derivatives to read.
                    const double vm[3][3] = {{vg[5], vg[8], vg[9]}, {vg[8], vg[6], vg[10]}, {vg[9], vg[10], vg[7]}};
                    for (int c = 0; c < 3; ++c) {
                        double t = vt * d1[c];
                        if (dftlvl >= 4) {
                            t += vm[c][0] * d1[0] + vm[c][1] * d1[1] + vm[c][2] * d1[2];
                        }
                        if (dftlvl >= 5) {
                            const double hm[3][3] = {
                                {d2[0], d2[3], d2[4]}, {d2[3], d2[1], d2[5]}, {d2[4], d2[5], d2[2]}};
                            t += vg[12] * hm[c][0] + vg[13] * hm[c][1] + vg[14] * hm[c][2];
                        }
                        yy[c] = t;
                    }
                }
            }
        }
        // Computes X^T phi + phi^T X in the upper triangle. The first call overwrites m (beta 0)
        // and the second adds to it (beta 1), so their order matters; treating the three
        // components as 3 npts rows sums them in one call.
        dsyr2k('U', 'T', nfun, npts, 1.0, x.data(), npts, phi, npts, 0.0, m.data(), nfun);
        if (dftlvl >= 3) {
            dsyr2k('U', 'T', nfun, 3 * npts, 1.0, y.data(), 3 * npts, dphi, 3 * npts, 1.0, m.data(), nfun);
        }
    }
    double* f2 = f + nlen;
    for (std::int64_t jl = 0; jl < nfun; ++jl) {
        const std::int64_t jg = idx[jl];
        const double mjj = m[static_cast<std::size_t>(jl * nfun + jl)];
        // The diagonal is scaled by dfac, the off-diagonal elements below are not.
        f[ioff[jg - 1] + jg - 1] += dfac * mjj;
        if (single != 1) {
            f2[ioff[jg - 1] + jg - 1] += dfac * sign * mjj;
        }
        for (std::int64_t il = 0; il < jl; ++il) {
            const std::int64_t ig = idx[il];
            // idx need not ascend: the larger global index selects the packed row. With ioff(m) =
            // m(m-1)/2, ig = 5 and jg = 2 give 10 + 2 - 1 = 11.
            const std::int64_t hi = std::max(ig, jg), lo = std::min(ig, jg);
            const std::int64_t pos = ioff[hi - 1] + lo - 1;
            const double mij = m[static_cast<std::size_t>(jl * nfun + il)];
            f[pos] += mij;
            if (single != 1) {
                f2[pos] += sign * mij;
            }
        }
    }
}

} // namespace qx
