// The meta-GGA dispatchers: the kinetic-energy density joins the density and its gradient. Same routes as
// the LDA and GGA dispatchers; the own kernels are called by functional number, the custom hybrid builds on
// the weighted LDA and GGA terms and adds TPSS exchange and correlation.
#include <xc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "dftlib/xc_dispatch.hpp"
#include "dftlib/xc_dispatch_internal.hpp"
#include "dftlib/xc_mgga.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using namespace xcd;

// These two constants go to b95_u0 and b95_u1 in every PW6B95 call, so energy-only and derivative
// runs stay consistent only while both read them from here.
constexpr double b95_css = 0.03668, b95_copp = 0.00262;           // PW6B95 correlation
constexpr double mpw_b = 0.00538, mpw_c = 1.7382, mpw_d = 3.8901; // PW6B95 exchange

// One call's arguments in a single bundle. The four entry points fill it by position in a braced
// list, so a field added, removed or moved here must be matched in all of them. Nothing is owned:
// the pointers refer to the caller's arrays and sums. rv is null for order 0, tkinspin and spin
// are null for closed shell, and run_mgga touches them only in the branches where they are set.
struct mbatch {
    const dftpar* par;
    i64 nfun, idens, npts;
    const double *dens, *wght;
    double* out;
    i64 ieout;
    double *exc, *rv, *tkin, *tkinspin, *elec, *spin, *exsum, *ecsum;
    i64 hybc, hybx;
    double hybnlc, hybnlx, hybhfx;
    const char* name;
};

// The scaled (unfloored) quantities of a point: closed shell the spin channel, spin-polarised the scaled
// blocks and the two channels.
struct mscaled {
    // Filled for closed shell only, together with g and sig. Here rs is the density of one spin
    // channel, not the Wigner-Seitz radius that channel::rs and point::rs hold.
    double rs = 0, ts = 0;
    std::array<double, 3> g{};
    // Suffixes 1 and 2 mark the total and spin blocks, a and b the two spin channels; sums and the
    // contraction use the former, the kernels the latter.
    double r1 = 0, r2 = 0, t1 = 0, t2 = 0;
    std::array<double, 3> g1{}, g2{};
    double ra = 0, rb = 0, ta = 0, tb = 0;
    std::array<double, 3> ga{}, gb{};
    double saa = 0, sab = 0, sbb = 0, sig = 0;
};

// Reads point i afresh from the caller's array and applies the idens scaling, with no floor, so
// that the integrated sums see the true values. Each route raises small values itself before
// calling a kernel.
template <bool U> mscaled mload(const mbatch& a, i64 i) {
    mscaled q;
    const bool quarter = a.idens == 1;
    if constexpr (U) {
        // With idens 1, a total entry of 0.8 and a spin entry of 0.2 become r1 = 0.4 and r2 = 0.1,
        // hence ra = 0.25 and rb = 0.15. Any idens other than 1 takes the second set of factors.
        const double t = quarter ? 0.5 : 2.0, P = quarter ? 1.0 : 4.0, Q = quarter ? 0.25 : 1.0;
        const double* b1 = a.dens + 5 * i;
        // The spin block starts after all 5 npts values of the total block, so npts must be the
        // length the array was laid out with, not a shorter count.
        const double* b2 = a.dens + 5 * a.npts + 5 * i;
        q.r1 = t * b1[0];
        q.r2 = t * b2[0];
        q.t1 = Q * b1[4];
        q.t2 = Q * b2[4];
        for (std::size_t k = 0; k < 3; ++k) {
            q.g1[k] = P * b1[k + 1];
            q.g2[k] = P * b2[k + 1];
            q.ga[k] = 0.5 * (q.g1[k] + q.g2[k]);
            q.gb[k] = 0.5 * (q.g1[k] - q.g2[k]);
        }
        q.ra = 0.5 * (q.r1 + q.r2);
        q.rb = 0.5 * (q.r1 - q.r2);
        q.ta = 0.5 * (q.t1 + q.t2);
        q.tb = 0.5 * (q.t1 - q.t2);
        q.saa = dot3(q.ga, q.ga);
        q.sab = dot3(q.ga, q.gb);
        q.sbb = dot3(q.gb, q.gb);
    } else {
        // A density entry of 0.8 gives rs = 0.2 with idens 1 and 0.8 otherwise. The result
        // describes one channel, and the other is taken as equal to it.
        const double M = quarter ? 0.25 : 1.0, L = quarter ? 0.5 : 2.0, V = quarter ? 0.125 : 0.5;
        const double* r = a.dens + 5 * i;
        q.rs = M * r[0];
        q.ts = V * r[4];
        for (std::size_t k = 0; k < 3; ++k) {
            q.g[k] = L * r[k + 1];
        }
        q.sig = dot3(q.g, q.g);
    }
    return q;
}

// energy densities and first derivatives of a point (closed shell: the alpha slots)
struct mderiv {
    // ex and ec are filled by the own kernels alone, because libxc and XCFun return only the whole
    // energy density e. run_mgga sets e to ex + ec for the own route.
    double e = 0, ex = 0, ec = 0;
    double vra = 0, vrb = 0, vgaa = 0, vgab = 0, vgbb = 0, vta = 0, vtb = 0;
};

// Lowers the minority-spin density so that the meta-GGA correlation sees a ratio of at least 1e-15.
void minority_guard(double& ra, double& rb) {
    // Both densities must be positive, or the ratios are undefined; own_u floors them at 1e-16
    // first. For ra = 1 and rb = 1e-16 the ratio is 1e-16, so rb becomes 1e-15. For ra = 0.01 the
    // ratio is already 1e-14 and nothing changes. At most one of the two tests acts on a pair.
    if (rb / ra < 1e-15) {
        rb = std::max(1e-15 * ra, 1e-16);
    }
    if (ra / rb < 1e-15) {
        ra = std::max(1e-15 * rb, 1e-16);
    }
}

// The custom hybrid's correlation by kind on the prepared inputs of p (ctpss(weight) adds TPSS), added into
// the point's derivatives.
template <bool U, int O, class Tf> void custom_correlation(const mbatch& a, point& p, Tf&& ctpss, mderiv& d) {
    // The LDA and GGA terms collect in p, while ctpss writes straight into d. That is why p's
    // results are added to d afterwards, and why p must arrive with its energy and derivative
    // slots at zero.
    const auto C = [&](ck k, double w) {
        if constexpr (U) {
            correlation_u<O>({k, w}, p);
        } else {
            correlation_r<O>({k, w}, p);
        }
    };
    hybrid_correlation(true, a.hybc, a.hybnlc, C, ctpss);
    d.ec += p.ec;
    d.vra += p.vra;
    d.vrb += p.vrb;
    d.vgaa += p.vgaa;
    d.vgab += p.vgab;
    d.vgbb += p.vgbb;
}

// ---- own kernels, closed shell
template <int O> void own_r(const mbatch& a, const mscaled& q, mderiv& d) {
    const double rs = std::max(q.rs, 1e-16), ts = std::max(q.ts, 1e-16);
    // Exchange gets the floored sx, while TPSS and revTPSS correlation take the gradient invariant
    // unraised.
    const double sig = q.sig, sx = std::max(sig, 1e-16);
    const double xf = O == 0 ? 2.0 : 1.0; // the energy-only form counts the channel twice by its weight
    // Both orders must end with the exchange energy of two equal channels. If one channel gives
    // -0.3, order 0 reaches -0.6 through the weight 2, while order 1 keeps weight 1 and doubles ex
    // at the end. Putting the 2 into the weight for order 1 would double the derivatives too, and
    // those must stay the alpha channel's.
    bool double_ex = O == 1;
    // The factor xf is applied in here, so callers, including hybrid_exchange, pass the plain
    // functional weight.
    const auto xtpss = [&](double w) {
        if constexpr (O == 0) {
            xtpss_r0(xf * w, rs, sx, ts, d.ex);
        } else {
            xtpss_r1(w, rs, sx, ts, d.vra, d.vgaa, d.vta, d.ex);
        }
    };
    const auto ctpss = [&](double w) {
        if constexpr (O == 0) {
            ctpss_r0(w, rs, sig, ts, d.ec);
        } else {
            ctpss_r1(w, rs, sig, ts, d.vra, d.vgaa, d.vgab, d.vta, d.ec);
        }
    };
    switch (a.nfun) {
    case 5:
    case 12:
    case 105:
    case 108:
        // The four numbers share one body: 5 is exchange plus correlation, 12 scales exchange by
        // 0.9 and keeps full correlation, 105 is exchange alone and 108 correlation alone.
        if (a.nfun != 108) {
            xtpss(a.nfun == 12 ? 0.9 : 1.0);
        }
        if (a.nfun != 105) {
            ctpss(1.0);
        }
        break;
    case 17: {
        const double sb = std::max(sig, 1e-16);
        if constexpr (O == 0) {
            mpwx_r0(xf * 0.72, rs, sx, d.ex, mpw_b, mpw_c, mpw_d);
            // The energy form takes density and gradient channel by channel (rs, sb, rs, sb),
            // whereas b95_u1 below takes both densities and then both gradients. All are doubles,
            // so a mixed-up order would compile without complaint.
            b95_u0(1.0, 1.0, rs, sb, rs, sb, ts, ts, d.ec, b95_css, b95_copp);
        } else {
            mpwx_r1(0.72, rs, sx, d.ex, d.vra, d.vgaa, mpw_b, mpw_c, mpw_d);
            double vrb = 0, vgbb = 0, vtb = 0; // the beta half of the symmetric point
            b95_u1(1.0, 1.0, rs, rs, sb, sb, ts, ts, d.vra, vrb, d.vgaa, vgbb, d.vta, vtb, d.ec, b95_css,
                   b95_copp);
        }
        break;
    }
    case 35: {
        const double sb = std::max(sig, 1e-16);
        if constexpr (O == 0) {
            xscan_r0(xf, rs, sx, ts, d.ex);
            cscan_r0(1.0, rs, sb, ts, d.ec);
        } else {
            xscan_r1(1.0, rs, sx, ts, d.vra, d.vgaa, d.vta, d.ex);
            cscan_r1(1.0, rs, sb, ts, d.vra, d.vgaa, d.vgab, d.vta, d.ec);
        }
        break;
    }
    case 56: {
        // revTPSS exchange gives the energy of both channels at once: used as it comes
        double e = 0, dr = 0, dg = 0, dt = 0;
        revtpssx(2, 1.0, rs, sx, ts, e, dr, dg, dt);
        d.ex += e;
        double c[8];
        revtpssc(2, 1.0, rs, rs, sig, sig, sig, ts, ts, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        d.ec += c[0];
        // c holds the energy, then the derivatives by density (1, 2), by the three gradient
        // invariants (3 to 5) and by tau (6, 7). Only the alpha and mixed entries are needed here,
        // as the beta ones repeat alpha by symmetry.
        if constexpr (O == 1) {
            d.vra += dr + c[1];
            d.vgaa += dg + c[3];
            d.vgab += c[4];
            d.vta += dt + c[6];
        }
        // The energy already covers both channels, so the doubling at the end must be switched
        // off.
        double_ex = false;
        break;
    }
    case 20: {
        // The gradient floor is 1e-60 here rather than the 1e-16 of sx, so the B88, PBE and Slater
        // terms see much smaller gradients than the TPSS exchange term of the same hybrid.
        const channel ch = make_channel(rs, std::max(sig, 1e-60));
        // The weights add up to one together with exact exchange: hybx 2 with hybhfx 0.2 and
        // hybnlx 0.72 gives 0.72 of B88 and 0.08 of Slater.
        hybrid_exchange(
            true, a.hybx, a.hybhfx, a.hybnlx,
            [&](xk k, double w) {
                // exchange takes its weight from the second argument and ignores the one inside
                // the term, which is how xf gets in. The correlation functions do the opposite and
                // read the term's own weight.
                exchange<O>({k, w}, xf * w, ch, d.vra, d.vgaa, d.ex);
            },
            xtpss);
        // the inputs of every kind: LYP takes 4 sigma, P86 |grad rho|, the PBE pair raised values
        point p;
        // Correlation depends on the total density, twice the channel's. Doubling the density
        // multiplies the radius by 2^(-1/3) and its square root by 2^(-1/6), so rs and x follow
        // from the channel's radius without another power.
        p.rho = 2.0 * rs;
        p.rs = two_m13 * ch.rs;
        p.x = two_m16 * std::sqrt(ch.rs);
        p.sigma = 4.0 * std::max(sig, 1e-60);
        p.gnorm = 2.0 * std::sqrt(sig);
        p.rho25 = std::max(p.rho, 1e-25);
        p.sigma25 = std::max(4.0 * sig, 1e-25);
        // x needs no raised twin: rs is at least 1e-16, so the density floor of 1e-25 above never
        // takes effect and x still belongs to rho25.
        p.x25 = p.x;
        custom_correlation<false, O>(a, p, ctpss, d);
        break;
    }
    default:
        invalid_nfun(a.nfun, a.name);
    }
    if (double_ex) {
        d.ex *= 2.0;
    }
}

// ---- own kernels, spin-polarised
template <int O> void own_u(const mbatch& a, const mscaled& q, mderiv& d) {
    const double ra = std::max(q.ra, 1e-16), rb = std::max(q.rb, 1e-16);
    const double ta = std::max(q.ta, 1e-16), tb = std::max(q.tb, 1e-16);
    const double saa = q.saa, sab = q.sab, sbb = q.sbb;
    const double sxa = std::max(saa, 1e-16), sxb = std::max(sbb, 1e-16);
    // Exchange keeps ra and rb; only correlation reads rga and rgb. The lambdas capture by
    // reference, so ctpss sees the guarded values only if guard() has run before it.
    double rga = ra, rgb = rb; // the correlation's densities after the minority-spin guard
    const auto guard = [&] { minority_guard(rga, rgb); };
    const auto xtpss = [&](double w) {
        if constexpr (O == 0) {
            xtpss_r0(w, ra, sxa, ta, d.ex);
            xtpss_r0(w, rb, sxb, tb, d.ex);
        } else {
            xtpss_r1(w, ra, sxa, ta, d.vra, d.vgaa, d.vta, d.ex);
            xtpss_r1(w, rb, sxb, tb, d.vrb, d.vgbb, d.vtb, d.ex);
        }
    };
    const auto ctpss = [&](double w) {
        if constexpr (O == 0) {
            ctpss_u0(w, rga, rgb, saa, sab, sbb, ta, tb, d.ec);
        } else {
            ctpss_u1(w, rga, rgb, saa, sab, sbb, ta, tb, d.vra, d.vrb, d.vgaa, d.vgab, d.vgbb, d.vta, d.vtb,
                     d.ec);
        }
    };
    switch (a.nfun) {
    case 5:
    case 12:
    case 105:
    case 108:
        if (a.nfun != 108) {
            xtpss(a.nfun == 12 ? 0.9 : 1.0);
        }
        // For 105 neither the guard nor the correlation is needed, and ec stays zero.
        if (a.nfun != 105) {
            guard();
            ctpss(1.0);
        }
        break;
    case 17: {
        const double sa16 = std::max(saa, 1e-16), sb16 = std::max(sbb, 1e-16);
        if constexpr (O == 0) {
            mpwx_r0(0.72, ra, sxa, d.ex, mpw_b, mpw_c, mpw_d);
            mpwx_r0(0.72, rb, sxb, d.ex, mpw_b, mpw_c, mpw_d);
            guard();
            // The same difference in argument order as for closed shell applies: channel by
            // channel here, grouped by quantity in b95_u1 below.
            b95_u0(1.0, 1.0, rga, sa16, rgb, sb16, ta, tb, d.ec, b95_css, b95_copp);
        } else {
            mpwx_r1(0.72, ra, sxa, d.ex, d.vra, d.vgaa, mpw_b, mpw_c, mpw_d);
            mpwx_r1(0.72, rb, sxb, d.ex, d.vrb, d.vgbb, mpw_b, mpw_c, mpw_d);
            guard();
            b95_u1(1.0, 1.0, rga, rgb, sa16, sb16, ta, tb, d.vra, d.vrb, d.vgaa, d.vgbb, d.vta, d.vtb, d.ec,
                   b95_css, b95_copp);
        }
        break;
    }
    case 35: {
        const double sa16 = std::max(saa, 1e-16), sb16 = std::max(sbb, 1e-16);
        if constexpr (O == 0) {
            xscan_r0(1.0, ra, sxa, ta, d.ex);
            xscan_r0(1.0, rb, sxb, tb, d.ex);
            guard();
            // The two squared gradients are raised to 1e-16, but the mixed invariant is passed as
            // it is because it may rightly be negative.
            cscan_u0(1.0, rga, rgb, sa16, sab, sb16, ta, tb, d.ec);
        } else {
            xscan_r1(1.0, ra, sxa, ta, d.vra, d.vgaa, d.vta, d.ex);
            xscan_r1(1.0, rb, sxb, tb, d.vrb, d.vgbb, d.vtb, d.ex);
            guard();
            cscan_u1(1.0, rga, rgb, sa16, sab, sb16, ta, tb, d.vra, d.vrb, d.vgaa, d.vgab, d.vgbb, d.vta,
                     d.vtb, d.ec);
        }
        break;
    }
    case 56: {
        // each channel's call gives the energy of a closed system of twice its density: the mean of the two
        double ea = 0, dra = 0, dga = 0, dta = 0, eb = 0, drb = 0, dgb = 0, dtb = 0;
        revtpssx(2, 1.0, ra, sxa, ta, ea, dra, dga, dta);
        revtpssx(2, 1.0, rb, sxb, tb, eb, drb, dgb, dtb);
        // For equal channels ea and eb agree and the mean is that one value, which matches the
        // closed-shell branch. The derivatives are not halved, since each belongs to its own
        // channel.
        d.ex += 0.5 * (ea + eb);
        guard();
        double c[8];
        revtpssc(2, 1.0, rga, rgb, saa, sab, sbb, ta, tb, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        d.ec += c[0];
        if constexpr (O == 1) {
            d.vra += dra + c[1];
            d.vrb += drb + c[2];
            d.vgaa += dga + c[3];
            d.vgab += c[4];
            d.vgbb += dgb + c[5];
            d.vta += dta + c[6];
            d.vtb += dtb + c[7];
        }
        break;
    }
    case 20: {
        const channel ca = make_channel(ra, std::max(saa, 1e-60)),
                      cb = make_channel(rb, std::max(sbb, 1e-60));
        hybrid_exchange(
            true, a.hybx, a.hybhfx, a.hybnlx,
            [&](xk k, double w) {
                exchange<O>({k, w}, w, ca, d.vra, d.vgaa, d.ex);
                exchange<O>({k, w}, w, cb, d.vrb, d.vgbb, d.ex);
            },
            xtpss);
        // hybc 5 is the kind that calls ctpss, so the guard has to run before it. It also has to
        // precede the lines below, because rho, zeta, x and rs are built from rga and rgb and the
        // PW92 part must see the same densities as TPSS. The other kinds keep the merely floored
        // densities.
        if (a.hybc == 5) {
            guard();
        }
        // the inputs of every kind: LYP the three invariants (the mixed one kept above -(saa + sbb)/2),
        // P86 |grad rho|, the PBE pair sigma raised to 1e-25 and, with derivatives, zeta clamped
        point p;
        p.rho = rga + rgb;
        p.zeta = (rga - rgb) / p.rho;
        // With rga = 10 and rgb = 1e-16 the small density is lost in rounding and zeta is exactly
        // 1; the clamp keeps the derivative kernels just inside the fully polarised limit.
        p.zetac = O == 1 ? std::clamp(p.zeta, -0.99999999999999, 0.99999999999999) : p.zeta;
        p.x = std::pow(four_pi_3 * p.rho, -1.0 / 6.0);
        p.rs = std::pow(four_pi_3 * p.rho, -1.0 / 3.0);
        p.gaa = std::max(saa, 1e-60);
        p.gbb = std::max(sbb, 1e-60);
        // gaa + gbb + 2 gab is the squared gradient of the total density and cannot be negative.
        // The bound preserves that when rounding, or the floors on gaa and gbb, would break it for
        // opposed gradients.
        p.gab = std::max(sab, -0.5 * (p.gaa + p.gbb) + 1e-60);
        p.gnorm = std::sqrt(std::max(saa + sbb + 2.0 * sab, 1e-60));
        p.sigma = std::max(saa + sbb + 2.0 * sab, 1e-25);
        custom_correlation<true, O>(a, p, ctpss, d);
        break;
    }
    default:
        invalid_nfun(a.nfun, a.name);
    }
}

// The library derivatives (spin-polarised variables) as the point's derivatives; closed shell the alpha
// density and tau derivatives are the means of the two channels'.
template <bool U>
void take_derivatives(const double* vrho, const double* vsigma, const double* vtau, mderiv& d) {
    if constexpr (U) {
        d.vra = vrho[0];
        d.vrb = vrho[1];
        d.vta = vtau[0];
        d.vtb = vtau[1];
    } else {
        // A closed-shell point is passed with two equal channels, so averaging returns the common
        // value and evens out rounding differences.
        d.vra = 0.5 * (vrho[0] + vrho[1]);
        d.vta = 0.5 * (vtau[0] + vtau[1]);
    }
    d.vgaa = vsigma[0];
    d.vgab = vsigma[1];
    d.vgbb = vsigma[2];
}

// ---- libxc, one point per call
template <bool U, int O> void libxc_mgga(const dftpar& par, const mscaled& q, mderiv& d) {
    double rho[2], sigma[3], tau[2];
    const double lapl[2] = {0, 0};
    if constexpr (U) {
        rho[0] = std::max(q.ra, 1e-16);
        rho[1] = std::max(q.rb, 1e-16);
        if constexpr (O == 0) {
            sigma[0] = q.saa;
            sigma[1] = q.sab;
            sigma[2] = q.sbb;
            tau[0] = std::max(q.ta, 1e-16);
            tau[1] = std::max(q.tb, 1e-16);
        } else {
            // the mixed invariant keeps its sign: alpha and beta gradients may point apart
            sigma[0] = std::max(q.saa, 1e-60);
            sigma[1] = q.sab;
            sigma[2] = std::max(q.sbb, 1e-60);
            tau[0] = std::max(q.ta, 1e-60);
            tau[1] = std::max(q.tb, 1e-60);
        }
    } else {
        rho[0] = rho[1] = std::max(q.rs, 1e-16);
        // With equal channels the alpha, mixed and beta invariants are all the same number, so one
        // floored value serves all three.
        sigma[0] = sigma[1] = sigma[2] = std::max(q.sig, 1e-60);
        tau[0] = tau[1] = std::max(q.ts, 1e-60);
    }
    double z = 0, vrho[2] = {0, 0}, vsigma[3] = {0, 0, 0}, vtau[2] = {0, 0};
    // Sums the components of a composite functional. The first entry of libxcfun is used even when
    // nlibxc is below 1, so it must exist. The arrays hold two densities and three invariants, so
    // the functionals must be initialised spin-polarised, for closed shell as well.
    for (i64 k = 0; k < std::max<i64>(par.nlibxc, 1); ++k) {
        const xc_func_type* f = par.libxcfun[std::size_t(k)].get();
        double zk = 0, vr[2] = {0, 0}, vs[3] = {0, 0, 0}, vl[2] = {0, 0}, vt[2] = {0, 0};
        if constexpr (O == 0) {
            xc_mgga_exc(f, 1, rho, sigma, lapl, tau, &zk);
        } else {
            xc_mgga_exc_vxc(f, 1, rho, sigma, lapl, tau, &zk, vr, vs, vl, vt);
        }
        z += zk;
        for (int j = 0; j < 2; ++j) {
            vrho[j] += vr[j];
            vtau[j] += vt[j];
        }
        for (int j = 0; j < 3; ++j) {
            vsigma[j] += vs[j];
        }
    }
    // libxc returns the energy per particle, so it is multiplied by the total density to give the
    // energy per volume used by the other routes. The floored densities serve here, the same ones
    // the library saw.
    d.e = (rho[0] + rho[1]) * z;
    take_derivatives<U>(vrho, vsigma, vtau, d);
}

// U selects spin-polarised and O the order, both at compile time. Each point goes through loading,
// one of three routes into the common mderiv, the integrated sums, and then the output for its
// order.
template <bool U, int O> void run_mgga(const mbatch& a) {
    // Leaves before the assignment to exc at the end, so an empty batch changes none of the
    // caller's values.
    if (a.npts < 1) {
        return;
    }
    const dftpar& par = *a.par;
    // uselibxc wins when both flags are set; nfun matters only on the own route.
    enum { own, libxc, xcfun } route = par.uselibxc ? libxc : (par.usexcfun ? xcfun : own);
    const i64 n = a.npts;
    std::vector<double> xin, xout;
    i64 nrow = 0;
    if (route == xcfun) {
        // columns (rho_a, rho_b, s_aa, s_ab, s_bb, tau_a, tau_b)
        xin.resize(std::size_t(7 * n));
        // The floors depend on spin and order: density 1e-25 for closed-shell energies, otherwise
        // 1e-16; tau 1e-60 for closed-shell derivatives, otherwise 1e-16. The spin-polarised
        // invariants are passed unraised. Changing one shifts results at low-density points.
        const double rf = !U && O == 0 ? 1e-25 : 1e-16;
        const double sf = U ? 0.0 : (O == 0 ? 1e-25 : 1e-60);
        const double tf = !U && O == 1 ? 1e-60 : 1e-16;
        for (i64 i = 0; i < n; ++i) {
            const mscaled q = mload<U>(a, i);
            double* c = xin.data() + 7 * i;
            if constexpr (U) {
                c[0] = std::max(q.ra, rf);
                c[1] = std::max(q.rb, rf);
                c[2] = q.saa;
                c[3] = q.sab;
                c[4] = q.sbb;
                c[5] = std::max(q.ta, tf);
                c[6] = std::max(q.tb, tf);
            } else {
                c[0] = c[1] = std::max(q.rs, rf);
                c[2] = c[3] = c[4] = std::max(q.sig, sf);
                c[5] = c[6] = std::max(q.ts, tf);
            }
        }
        // Derivative rows are requested for order 0 too, because take_derivatives below reads
        // entries 1 to 7 of each point in either order.
        nrow = xcfun_batch(true, n, xin, xout);
    }
    for (i64 i = 0; i < n; ++i) {
        const double w = a.wght[i];
        // Loaded again rather than kept from the XCFun loop, as the sums and the potential need
        // the unfloored values.
        const mscaled q = mload<U>(a, i);
        mderiv d;
        if (route == own) {
            if constexpr (U) {
                own_u<O>(a, q, d);
            } else {
                own_r<O>(a, q, d);
            }
            *a.exsum += w * d.ex;
            *a.ecsum += w * d.ec;
            d.e = d.ex + d.ec;
        } else if (route == libxc) {
            libxc_mgga<U, O>(par, q, d);
            *a.exc += w * d.e;
        } else {
            const double* c = xout.data() + nrow * i;
            d.e = c[0];
            // The rows follow the input columns: energy at 0, densities at 1 and 2, invariants at
            // 3 to 5, tau at 6 and 7.
            take_derivatives<U>(c + 1, c + 3, c + 6, d);
            *a.exc += w * d.e;
        }

        if constexpr (U) {
            *a.elec += w * q.r1;
            *a.spin += w * q.r2;
            *a.tkin += w * q.t1;
            *a.tkinspin += w * q.t2;
        } else {
            *a.elec += w * q.rs;
            *a.tkin += w * q.ts;
        }
        if constexpr (O == 0) {
            // Without ieout 1 the output array is never written, so it need not be valid then.
            if (a.ieout == 1) {
                a.out[i] = w * d.e;
            }
        } else if constexpr (U) {
            double* b1 = a.out + 5 * i;
            double* b2 = a.out + 5 * n + 5 * i;
            // The gradient parts are w times the derivative of e by g1 and g2. Since ga = (g1 +
            // g2)/2 and gb = (g1 - g2)/2, the mixed term adds h to both factors of the total
            // block, and enters the spin block as -h for ga and +h for gb.
            const double h = 0.5 * d.vgab;
            // Equal channels reproduce the closed-shell output in block 1 and leave block 2 zero:
            // with w = 1 and vra = vrb = -0.4, b1[0] is -0.2, the same as 0.5 w vra below.
            b1[0] = 0.25 * w * (d.vra + d.vrb);
            b2[0] = 0.25 * w * (d.vra - d.vrb);
            double gsum = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                b1[k + 1] = w * ((d.vgaa + h) * q.ga[k] + (d.vgbb + h) * q.gb[k]);
                b2[k + 1] = w * ((d.vgaa - h) * q.ga[k] + (h - d.vgbb) * q.gb[k]);
                gsum += q.g1[k] * b1[k + 1] + q.g2[k] * b2[k + 1];
            }
            // The density entries carry half, the gradient entries all and the tau entries a
            // quarter of the derivative by their scaled input. The factors 1, 0.5 and 2 in the
            // contraction below bring all three to one half, so they must change together with
            // these prefactors.
            b1[4] = 0.125 * w * (d.vta + d.vtb);
            b2[4] = 0.125 * w * (d.vta - d.vtb);
            *a.rv += q.r1 * b1[0] + q.r2 * b2[0] + 0.5 * gsum + 2.0 * (q.t1 * b1[4] + q.t2 * b2[4]);
        } else {
            double* o = a.out + 5 * i;
            // With both gradients equal to g, the closed-shell form of the two spin-polarised
            // factors collapses to 2 vgaa + vgab; vgbb is not read.
            const double f = w * (2.0 * d.vgaa + d.vgab);
            o[0] = 0.5 * w * d.vra;
            for (std::size_t k = 0; k < 3; ++k) {
                o[k + 1] = f * q.g[k];
            }
            o[4] = 0.25 * w * d.vta;
            *a.rv += q.rs * o[0] + dot3(q.g, {o[1], o[2], o[3]}) + q.ts * o[4];
        }
    }
    // exc is assigned here, not added to. Because exsum and ecsum run on over batches, it holds
    // the total so far after every call. The library routes instead add to exc point by point and
    // leave exsum and ecsum alone.
    if (route == own) {
        *a.exc = a.nfun == 105 ? *a.exsum : *a.exsum + *a.ecsum; // 105: TPSS exchange alone
    }
}

} // namespace

void mgga_r0(const dftpar& par, const i64& nfun, const double* dens, const double* wght, double* eout,
             double& exc, double& tkin, double& elec, const i64& npts, const i64& ieout, double& exsum,
             double& ecsum, const i64& idens, const i64& hybc, const i64& hybx, const double& hybnlc,
             const double& hybnlx, const double& hybhfx) {
    // The null entries stand for rhov, tkinspin and spin, which an order 0 closed-shell run never
    // touches.
    run_mgga<false, 0>({&par, nfun,    idens,  npts,    dens,   wght,     eout,   ieout,
                        &exc, nullptr, &tkin,  nullptr, &elec,  nullptr,  &exsum, &ecsum,
                        hybc, hybx,    hybnlc, hybnlx,  hybhfx, "mgga_r0"});
}

void mgga_r1(const dftpar& par, const i64& nfun, const i64& idens, const double* dens, const double* wght,
             double* vout, double& exc, double& rhov, double& tkin, double& elec, const i64& npts,
             double& exsum, double& ecsum, const i64& hybc, const i64& hybx, const double& hybnlc,
             const double& hybnlx, const double& hybhfx) {
    // ieout is fixed at 0 because order 1 has no per-point energies; vout is filled for every
    // point regardless.
    run_mgga<false, 1>({&par, nfun,  idens,  npts,    dens,   wght,     vout,   0,
                        &exc, &rhov, &tkin,  nullptr, &elec,  nullptr,  &exsum, &ecsum,
                        hybc, hybx,  hybnlc, hybnlx,  hybhfx, "mgga_r1"});
}

void mgga_u0(const dftpar& par, const i64& nfun, const double* dens, const double* wght, double* eout,
             double& exc, double& tkin, double& tkinspin, double& elec, double& spin, const i64& npts,
             const i64& ieout, double& exsum, double& ecsum, const i64& idens, const i64& hybc,
             const i64& hybx, const double& hybnlc, const double& hybnlx, const double& hybhfx) {
    // Only rhov is null here, as there is no potential to contract.
    run_mgga<true, 0>({&par, nfun,    idens,  npts,      dens,   wght,     eout,   ieout,
                       &exc, nullptr, &tkin,  &tkinspin, &elec,  &spin,    &exsum, &ecsum,
                       hybc, hybx,    hybnlc, hybnlx,    hybhfx, "mgga_u0"});
}

void mgga_u1(const dftpar& par, const i64& nfun, const i64& idens, const double* dens, const double* wght,
             double* vout, double& exc, double& rhov, double& tkin, double& tkinspin, double& elec,
             double& spin, const i64& npts, double& exsum, double& ecsum, const i64& hybc, const i64& hybx,
             const double& hybnlc, const double& hybnlx, const double& hybhfx) {
    // The one combination that sets every sum pointer; vout must hold 10 npts values, the total
    // block first and the spin block after it.
    run_mgga<true, 1>({&par, nfun,  idens,  npts,      dens,   wght,     vout,   0,
                       &exc, &rhov, &tkin,  &tkinspin, &elec,  &spin,    &exsum, &ecsum,
                       hybc, hybx,  hybnlc, hybnlx,    hybhfx, "mgga_u1"});
}

} // namespace qx
