// The LDA and GGA dispatchers. One batch routine serves all eight: the family, the spin treatment and the
// order are template parameters, the functional is a short list of weighted exchange and correlation terms
// built once per call from nfun, and each route (own kernels, libxc, XCFun) yields the same per-point
// derivatives, which one output step turns into the dispatcher's per-point values and sums.
#include "dftlib/xc_dispatch.hpp"

#include <xc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "dftlib/xc_dispatch_internal.hpp"
#include "dftlib/xc_kernels.hpp"
#include "dftlib/xcfun_binding.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace xcd {

// Names the rejected number and the dispatcher, and flushes the stream before quit so that the
// message is written out before the run is ended.
void invalid_nfun(std::int64_t nfun, const std::string& name) {
    std::ostream& out = fio::output_stream();
    out << lstr("Invalid value of nfun (", nfun, ") in <" + name + ">!");
    out.flush();
    quit(" abnormal termination");
}

// Evaluates all points in one backend call. The row length is read from the shared module state,
// so the caller has to step through out by the returned value. out is resized and zeroed first,
// and the order set here stays in that state after the call.
std::int64_t xcfun_batch(bool set_order, std::int64_t npts, const std::vector<double>& in,
                         std::vector<double>& out) {
    xcfun::module_state& st = xcfun::state();
    if (set_order) {
        st.xcorder = 1;
    }
    const std::int64_t nrow = st.xcnout;
    out.assign(std::size_t(nrow * npts), 0.0);
    xcfun::current_backend().eval(st.xcfunid, npts, in.data(), out.data());
    return nrow;
}

} // namespace xcd

namespace {

using i64 = std::int64_t;
using namespace xcd;

// Turns an LDA functional number into weighted terms. The negative numbers are fixed combinations;
// 20 takes its exchange weight from hybhfx and accepts only choice 1 for both hybx and hybc.
recipe lda_recipe(i64 nfun, i64 hybc, i64 hybx, double hybhfx, const char* name) {
    recipe r;
    switch (nfun) {
    case -1:
        r.add(xk::slater, 1.0);
        break;
    case -2:
        r.add(xk::slater, 1.0);
        r.add(ck::vwn, 1.0);
        break;
    case -3:
        r.add(ck::vwn, 1.0);
        break;
    case -4:
        r.add(xk::slater, 1.0);
        r.add(ck::pw92, 1.0);
        break;
    case -5:
        r.add(xk::slater, 1.0);
        r.add(ck::gauvwn, 1.0);
        break;
    case 20:
        if (hybx != 1) {
            quit("Exchange functional not implemented!");
        }
        // What hybhfx stands for is taken off the local exchange: 0.25 leaves Slater a weight of
        // 0.75, while the correlation below keeps its full weight.
        r.add(xk::slater, 1.0 - hybhfx);
        if (hybc != 1) {
            quit("Correlation functional not implemented!");
        }
        r.add(ck::vwn, 1.0);
        break;
    default:
        xcd::invalid_nfun(nfun, name);
    }
    return r;
}

// Functionals allowed when igwmode selects the XalphaGW mode. run asks before any recipe is built,
// so the B97 numbers 15 and 33 and the adjustable hybrid 20 do not get as far as gga_recipe in
// that mode.
bool xalphagw_accepts(i64 nfun) {
    for (i64 n : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 13, 29}) {
        if (n == nfun) {
            return true;
        }
    }
    return false;
}

// Builds the list that own_kernels walks at each point. A functional is either a set of weighted
// exchange and correlation terms or a nonzero b97 flag, which comes with no terms and selects a
// joint kernel instead.
recipe gga_recipe(i64 nfun, int order, double hfscal, double bscal, i64 hybc, i64 hybx, double hybnlc,
                  double hybnlx, double hybhfx, bool gw, const char* name) {
    recipe r;
    switch (nfun) {
    case 1:
        r.add(xk::b88, 1.0);
        break;
    case 2:
        r.add(xk::b88, 1.0);
        r.add(ck::lyp, 1.0);
        break;
    case 3:
        r.add(xk::b88, 1.0);
        r.add(ck::vwn, 1.0);
        break;
    case 4:
        r.add(ck::lyp, 1.0);
        break;
    case 6:
        r.add(xk::pbe, 1.0);
        r.add(ck::pbe, 1.0);
        break;
    case 7:
        r.add(xk::b88, 1.0);
        r.add(ck::vwn, 1.0);
        r.add(ck::p86, 1.0);
        break;
    case 8:
        r.add(xk::b88, 0.5);
        r.add(ck::lyp, 1.0);
        break;
    case 9:
        r.add(xk::b88, 0.72);
        r.add(xk::slater, 0.08);
        r.add(ck::vwn, 0.19);
        r.add(ck::lyp, 0.81);
        break;
    case 10:
        r.add(xk::pbe, 0.75);
        r.add(ck::pbe, 1.0);
        break;
    case 11:
        r.add(xk::b88, 0.72);
        r.add(xk::slater, 0.08);
        r.add(ck::gauvwn, 0.19);
        r.add(ck::lyp, 0.81);
        break;
    case 13:
        // The B88 and Slater weights add up to 1 - hfscal. With hfscal 0.2 and bscal 1 they are
        // 0.72 and 0.08, the same as for functional 9; a smaller bscal moves weight from B88 to
        // Slater.
        r.add(xk::b88, 0.72 * bscal);
        r.add(xk::slater, 1.0 - hfscal - 0.72 * bscal);
        r.add(ck::vwn, 0.19);
        r.add(ck::lyp, 0.81);
        break;
    case 14:
        r.add(xk::b88, 0.47);
        r.add(ck::lyp, 0.73);
        break;
    case 15:
        r.b97 = 1;
        break;
    case 16:
        r.add(xk::revpbe, 1.0);
        r.add(ck::pbe, 1.0);
        break;
    case 19:
        r.add(xk::b88, 0.2107);
        r.add(xk::slater, -0.014);
        r.add(ck::lyp, 0.6789);
        break;
    case 20: {
        const auto add = [&r](auto k, double w) { r.add(k, w); };
        // Fills the place of a callback this recipe has no use for; only what goes through add
        // ends up in the list.
        const auto none = [](double) {};
        hybrid_exchange(false, hybx, hybhfx, hybnlx, add, none);
        hybrid_correlation(false, hybc, hybnlc, add, none);
        break;
    }
    case 29:
        r.add(xk::pbeh3c, 0.58);
        r.add(ck::pbesol, 1.0);
        break;
    case 33:
        r.b97 = 2;
        break;
    case 66:
        // Order 0 stops here, so this combination can be used only through gga_r1 and gga_u1. Its
        // exchange is the full PBE term less a quarter of the hse term.
        if (order == 0) {
            xcd::invalid_nfun(nfun, name);
        }
        r.add(xk::hse, -0.25);
        r.add(xk::pbe, 1.0);
        r.add(ck::pbe, 1.0);
        break;
    // nfun + 100: the exchange part alone of functional nfun, with the functional's own weights (the
    // GL2 singles compare it with exact exchange)
    case 106:
        r.add(xk::pbe, 1.0);
        break;
    case 107:
        r.add(xk::b88, 1.0);
        break;
    case 109:
        r.add(xk::b88, 0.72);
        r.add(xk::slater, 0.08);
        break;
    case 110:
        r.add(xk::pbe, 0.75);
        break;
    default:
        xcd::invalid_nfun(nfun, name);
    }
    // Functional 29 keeps its correlation in this mode. For the others both members are cleared:
    // the count stops own_kernels from evaluating the terms, and the flag keeps run from adding to
    // ecsum and from counting it in exc. Functional 4, which is correlation alone, is left with
    // nothing to evaluate.
    if (gw && nfun != 29) {
        // exchange only: the correlation terms are dropped, and with them the correlation energy
        r.nc = 0;
        r.has_c = false;
    }
    return r;
}

// The own kernels of a point. Exchange is a one-channel kernel: closed shell it runs once and counts for
// both spins (order 0 with doubled weights, order 1 doubling e_x afterwards, its potential undoubled).
template <bool U, int O> void own_kernels(const recipe& r, point& p) {
    // The joint kernels deliver the energy, its two parts and the derivatives in one call, hence
    // the return before the term loops. A closed shell hands over its single channel as both
    // spins.
    if (r.b97 != 0) {
        double rhob = U ? p.b.rho : p.a.rho;
        double gbb = U ? p.gbb : p.gaa;
        const double gab = U ? p.gab : 0.0;
        double d_gab = 0;
        if (r.b97 == 1) {
            b97(1.0, 1.0, p.a.rho, rhob, p.gaa, gbb, gab, p.e, p.vra, p.vrb, p.vgaa, p.vgbb, d_gab, p.ex,
                p.ec);
        } else {
            b97_3c(1.0, 1.0, p.a.rho, rhob, p.gaa, gbb, gab, p.e, p.vra, p.vrb, p.vgaa, p.vgbb, d_gab, p.ex,
                   p.ec);
        }
        p.vgab = d_gab;
        return;
    }
    for (int k = 0; k < r.nx; ++k) {
        const xterm& t = r.x[std::size_t(k)];
        if constexpr (U) {
            // the screened exchange of a nearly empty spin channel is left out
            if (t.k != xk::hse || p.a.rho > 1e-10) {
                exchange<O>(t, t.w, p.a, p.vra, p.vgaa, p.ex);
            }
            // own_inputs raises an empty GGA channel to 1e-16, well below this limit, so such a
            // channel fails the test here and gets no hse contribution.
            if (t.k != xk::hse || p.b.rho > 1e-10) {
                exchange<O>(t, t.w, p.b, p.vrb, p.vgbb, p.ex);
            }
        } else {
            exchange<O>(t, O == 0 ? 2.0 * t.w : t.w, p.a, p.vra, p.vgaa, p.ex);
        }
    }
    if constexpr (!U && O == 1) {
        // One doubling after the loop covers every term; inside the loop the terms already summed
        // would be doubled again. Two terms of -0.3 and -0.1 per spin end as -0.8.
        p.ex *= 2.0;
    }
    for (int k = 0; k < r.nc; ++k) {
        if constexpr (U) {
            correlation_u<O>(r.c[std::size_t(k)], p);
        } else {
            correlation_r<O>(r.c[std::size_t(k)], p);
        }
    }
}

enum class family { lda, gga };

// Everything a dispatcher call carries; null pointers stand for the sums a dispatcher does not have.
struct batch {
    // The dispatchers at the end of the file fill this struct by position. A member added, removed
    // or moved here means changing all of their brace lists, and since many neighbours share a
    // type, a mix-up can compile unnoticed.
    const dftpar* par;
    i64 nfun, idens, npts;
    const double *dens, *wght;
    double* out; // vout or eout
    i64 ieout;
    double *exc, *rv, *elec, *spin, *exsum, *ecsum; // rv: rhov or gradv
    i64 hybc, hybx;
    double hybnlc, hybnlx, hybhfx, hfscal, bscal;
    i64 igwmode;
    const char* name;
    // Last and defaulted, so a brace list that leaves it out gets false; only gga_u1 passes a
    // value.
    bool spin_cutoff = false;
};

// The scaled (unfloored) density quantities of a point.
struct scaled {
    double rs = 0;                  // closed shell: rho_s
    std::array<double, 3> gs{};     // closed shell: grad rho_s
    std::array<double, 4> s{}, t{}; // spin-polarised: total and spin blocks
    double ra = 0, rb = 0;
    std::array<double, 3> ga{}, gb{};
};

// Brings the input to one scale whatever idens is. rs is the density of one spin: with idens 1, a
// value of 4 gives rs 1 in a closed shell, and s 2 with ra and rb 1 in a polarised one whose spin
// block is 0. Other idens values use factors four times as large. Nothing is floored here, so the
// electron counts see the density as it came.
template <family F, bool U> scaled load(const batch& a, i64 i) {
    scaled q;
    const bool quarter = a.idens == 1;
    if constexpr (F == family::lda) {
        if constexpr (U) {
            const double f = quarter ? 0.5 : 2.0;
            q.s[0] = f * a.dens[i];
            q.t[0] = f * a.dens[a.npts + i];
        } else {
            q.rs = (quarter ? 0.25 : 1.0) * a.dens[i];
        }
    } else {
        if constexpr (U) {
            // The gradient factors are twice the density factors because the input carries half
            // the gradient, the form in which ondes_2 delivers it. The spin block starts after the
            // 4 * npts values of the total block.
            const double fr = quarter ? 0.5 : 2.0, fg = quarter ? 1.0 : 4.0;
            const double* s = a.dens + 4 * i;
            const double* t = a.dens + 4 * a.npts + 4 * i;
            for (int k = 0; k < 4; ++k) {
                const double f = k == 0 ? fr : fg;
                q.s[std::size_t(k)] = f * s[k];
                q.t[std::size_t(k)] = f * t[k];
            }
            for (std::size_t k = 0; k < 3; ++k) {
                q.ga[k] = 0.5 * (q.s[k + 1] + q.t[k + 1]);
                q.gb[k] = 0.5 * (q.s[k + 1] - q.t[k + 1]);
            }
        } else {
            const double fr = quarter ? 0.25 : 1.0, fg = quarter ? 0.5 : 2.0;
            q.rs = fr * a.dens[4 * i];
            for (std::size_t k = 0; k < 3; ++k) {
                q.gs[k] = fg * a.dens[4 * i + 1 + i64(k)];
            }
        }
    }
    if constexpr (U) {
        // A total of 2 and a spin density of 1 give 1.5 and 0.5. Rounding can leave the smaller
        // one slightly negative, which the floors applied later take care of.
        q.ra = 0.5 * (q.s[0] + q.t[0]);
        q.rb = 0.5 * (q.s[0] - q.t[0]);
    }
    return q;
}

// The floored kernel inputs of the own-kernel route.
template <family F, bool U, int O> point own_inputs(const scaled& q) {
    point p;
    // The floors keep the negative powers and the division by the density finite at an empty
    // point. LDA follows the density down to 1e-100, GGA stops at 1e-16.
    const double rfloor = F == family::lda ? 1e-100 : 1e-16;
    if constexpr (U) {
        const double ra = std::max(q.ra, rfloor), rb = std::max(q.rb, rfloor);
        if constexpr (F == family::gga) {
            p.gaa = std::max(dot3(q.ga, q.ga), 1e-60);
            p.gbb = std::max(dot3(q.gb, q.gb), 1e-60);
            p.gab = dot3(q.ga, q.gb);
        }
        p.a = make_channel(ra, p.gaa);
        p.b = make_channel(rb, p.gbb);
        p.rho = ra + rb;
        p.zeta = (ra - rb) / p.rho;
        // Order 1 keeps 1 - zetac and 1 + zetac away from zero. With ra 1 and rb at its floor zeta
        // is practically 1, and zetac becomes 0.99999999999999; order 0 uses zeta as it is.
        p.zetac = O == 1 ? std::clamp(p.zeta, -0.99999999999999, 0.99999999999999) : p.zeta;
        p.x = std::pow(four_pi_3 * p.rho, -1.0 / 6.0);
        p.rs = std::pow(four_pi_3 * p.rho, -1.0 / 3.0);
        // The squared total gradient. Opposed spin gradients can cancel, and rounding may even
        // push the sum below zero, so the floor keeps the root below defined.
        p.sigma = std::max(p.gaa + p.gbb + 2.0 * p.gab, 1e-25);
        p.gnorm = std::sqrt(p.sigma);
    } else {
        const double rs = std::max(q.rs, rfloor);
        if constexpr (F == family::gga) {
            p.gaa = std::max(dot3(q.gs, q.gs), 1e-60);
        }
        p.a = make_channel(rs, p.gaa);
        p.rho = 2.0 * rs;
        // The total gradient is twice that of one spin, so its square is four times gaa.
        p.sigma = 4.0 * p.gaa;
        // Doubling a density multiplies its inverse cube root by 2^(-1/3) and its inverse sixth
        // root by 2^(-1/6), so the channel's value is rescaled here and no further power is taken.
        p.rs = xcd::two_m13 * p.a.rs;
        p.x = xcd::two_m16 * std::sqrt(p.a.rs);
        p.gnorm = 2.0 * std::sqrt(p.gaa);
        // A second set of inputs with a higher floor. In GGA rho is already at least 2e-16, so
        // there only sigma25 can be raised; in LDA rho itself may be far below 1e-25.
        p.rho25 = std::max(p.rho, 1e-25);
        p.sigma25 = std::max(p.sigma, 1e-25);
        p.x25 = std::pow(four_pi_3 * p.rho25, -1.0 / 6.0);
    }
    return p;
}

// libxc, one point per call; every functional of the combination on the same input.
template <family F, bool U, int O> void libxc_point(const dftpar& par, const scaled& q, point& p, bool r1) {
    // The arrays have libxc's spin-polarised shape, two densities and the invariants aa, ab, bb,
    // for a closed shell as well. The functionals in par therefore have to be initialised as
    // polarised.
    const double rfloor = F == family::lda ? 1e-100 : 1e-16;
    double rho[2], sigma[3] = {0, 0, 0};
    if constexpr (U) {
        rho[0] = std::max(q.ra, rfloor);
        rho[1] = std::max(q.rb, rfloor);
        if constexpr (F == family::gga) {
            // the mixed invariant keeps its sign: alpha and beta gradients may point apart
            sigma[0] = std::max(dot3(q.ga, q.ga), 1e-60);
            sigma[1] = dot3(q.ga, q.gb);
            sigma[2] = std::max(dot3(q.gb, q.gb), 1e-60);
        }
    } else {
        rho[0] = rho[1] = std::max(q.rs, rfloor);
        if constexpr (F == family::gga) {
            // Equal spins share one gradient, so all three invariants are the same. The
            // closed-shell order 1 call has the higher floor, and a flat density enters it with
            // 1e-25 instead of 1e-60.
            const double g = std::max(dot3(q.gs, q.gs), r1 ? 1e-25 : 1e-60);
            sigma[0] = sigma[1] = sigma[2] = g;
        }
    }
    double z = 0;
    // One functional is evaluated even if nlibxc is 0, so the first entry of libxcfun has to be
    // set up whenever this route is taken.
    for (i64 k = 0; k < std::max<i64>(par.nlibxc, 1); ++k) {
        const xc_func_type* f = par.libxcfun[std::size_t(k)].get();
        double zk = 0, vrho[2] = {0, 0}, vsigma[3] = {0, 0, 0};
        if constexpr (F == family::lda) {
            if constexpr (O == 0) {
                xc_lda_exc(f, 1, rho, &zk);
            } else {
                xc_lda_exc_vxc(f, 1, rho, &zk, vrho);
            }
        } else {
            if constexpr (O == 0) {
                xc_gga_exc(f, 1, rho, sigma, &zk);
            } else {
                xc_gga_exc_vxc(f, 1, rho, sigma, &zk, vrho, vsigma);
            }
        }
        z += zk;
        p.vra += vrho[0];
        p.vrb += vrho[1];
        p.vgaa += vsigma[0];
        p.vgab += vsigma[1];
        p.vgbb += vsigma[2];
    }
    // libxc returns the energy per particle, while p.e is per volume: densities 0.3 and 0.1 with z
    // = -0.5 give -0.2. The floored densities are used, matching the input of the calls.
    p.e = (rho[0] + rho[1]) * z;
}

template <family F, bool U, int O> void run(const batch& a) {
    const bool gw = F == family::gga && a.igwmode == xalphagw_mode;
    // These checks come before the test for an empty batch, so a wrong mode or functional ends the
    // run even with no points.
    if (gw) {
        if constexpr (O == 0) {
            std::ostream& out = fio::output_stream();
            out << fstr("(a)", "Programming error: XalphaGW");
            out.flush();
            quit(" abnormal termination");
        } else {
            if (!xalphagw_accepts(a.nfun)) {
                xcd::invalid_nfun(a.nfun, std::string(a.name) + "/XalphaGW");
            }
        }
    }
    if (a.npts < 1) {
        return;
    }
    const dftpar& par = *a.par;
    // libxc wins if both libraries are switched on, and XCFun is considered for GGA only, so an
    // LDA call with usexcfun alone uses the own kernels.
    enum {
        own,
        libxc,
        xcfun
    } route = par.uselibxc ? libxc : (F == family::gga && par.usexcfun ? xcfun : own);

    recipe r;
    // Only the own kernels look up nfun here; the libraries use the functionals set up in par or
    // in the XCFun state. An unknown number is caught before any sum has been changed.
    if (route == own) {
        r = F == family::lda ? lda_recipe(a.nfun, a.hybc, a.hybx, a.hybhfx, a.name)
                             : gga_recipe(a.nfun, O, a.hfscal, a.bscal, a.hybc, a.hybx, a.hybnlc, a.hybnlx,
                                          a.hybhfx, gw, a.name);
    }
    // XCFun evaluates the whole batch before the point loop: columns (rho_a, rho_b, s_aa, s_ab, s_bb)
    std::vector<double> xin, xout;
    i64 nrow = 0;
    if (route == xcfun) {
        xin.resize(std::size_t(5 * a.npts));
        for (i64 i = 0; i < a.npts; ++i) {
            const scaled q = load<F, U>(a, i);
            double* c = xin.data() + 5 * i;
            if constexpr (U) {
                c[0] = std::max(q.ra, 1e-16);
                c[1] = std::max(q.rb, 1e-16);
                c[2] = std::max(dot3(q.ga, q.ga), 1e-60);
                c[3] = dot3(q.ga, q.gb); // signed, as on the libxc route
                c[4] = std::max(dot3(q.gb, q.gb), 1e-60);
            } else {
                c[0] = c[1] = std::max(q.rs, 1e-16);
                c[2] = c[3] = c[4] = std::max(dot3(q.gs, q.gs), 1e-60);
            }
        }
        nrow = xcd::xcfun_batch(O == 1 || U, a.npts, xin, xout);
    }

    const i64 n = a.npts;
    for (i64 i = 0; i < n; ++i) {
        const double w = a.wght[i];
        const scaled q = load<F, U>(a, i);
        point p;
        if (route == own) {
            p = own_inputs<F, U, O>(q);
            own_kernels<U, O>(r, p);
            // A joint kernel adds its energy to exc directly, because the assignment after the
            // loop leaves B97 functionals out.
            if (r.b97 != 0) {
                *a.exc += w * p.e;
                *a.exsum += w * p.ex;
                *a.ecsum += w * p.ec;
            } else {
                if (r.has_x) {
                    *a.exsum += w * p.ex;
                }
                if (r.has_c) {
                    *a.ecsum += w * p.ec;
                }
                p.e = p.ex + p.ec;
            }
        } else if (route == libxc) {
            // The library gives one combined energy, so only exc grows; exsum and ecsum keep their
            // values on this route and on the XCFun one.
            libxc_point<F, U, O>(par, q, p, !U && O == 1);
            *a.exc += w * p.e;
        } else {
            // A row holds the energy followed by the derivatives in the order of the input
            // columns. This energy is already per volume and, unlike libxc's, is not multiplied by
            // the density.
            const double* c = xout.data() + nrow * i;
            p.e = c[0];
            p.vra = c[1];
            p.vrb = c[2];
            p.vgaa = c[3];
            p.vgab = c[4];
            p.vgbb = c[5];
            *a.exc += w * p.e;
        }
        // closed shell: the derivative with respect to the alpha density
        if constexpr (!U) {
            // For equal spin densities the two derivatives agree up to rounding, and the mean
            // treats both alike.
            if (route == xcfun) {
                p.vra = 0.5 * (p.vra + p.vrb);
            }
        }

        // The polarised case adds the total density and the closed shell that of one spin: for the
        // same unpolarised point the first adds 2 w where the second adds 1 w.
        if constexpr (U) {
            *a.elec += w * q.s[0];
            *a.spin += w * q.t[0];
        } else {
            *a.elec += w * q.rs;
        }
        if constexpr (O == 0) {
            // With any other ieout the energy goes only into the sums and the output array is not
            // touched.
            if (a.ieout == 1) {
                a.out[i] = w * p.e;
            }
        } else if constexpr (F == family::lda) {
            if constexpr (U) {
                // Total and spin parts of the potential, weight included: derivatives -0.6 and
                // -0.4 give -0.25 w and -0.05 w. For equal spins the first is the closed shell's
                // 0.5 w vra and the second is zero.
                a.out[i] = 0.25 * w * (p.vra + p.vrb);
                a.out[n + i] = 0.25 * w * (p.vra - p.vrb);
                *a.rv += q.s[0] * a.out[i] + q.t[0] * a.out[n + i];
            } else {
                a.out[i] = 0.5 * w * p.vra;
                *a.rv += q.rs * w * p.vra;
            }
        } else {
            if constexpr (U) {
                double* o1 = a.out + 4 * i;
                double* o2 = a.out + 4 * n + 4 * i;
                // The cutoff looks at the unfloored density and removes the channel's own
                // derivatives, but not the mixed one in h. Written as a negated comparison, it
                // also treats a NaN density as empty.
                const double ca = a.spin_cutoff && !(q.ra > 1e-25) ? 0.0 : 1.0;
                const double cb = a.spin_cutoff && !(q.rb > 1e-25) ? 0.0 : 1.0;
                o1[0] = 0.25 * w * (ca * p.vra + cb * p.vrb);
                o2[0] = 0.25 * w * (ca * p.vra - cb * p.vrb);
                const double h = 0.5 * p.vgab;
                double g = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    // The derivative with respect to grad rho_a is 2 vgaa ga + vgab gb, and
                    // likewise for beta. o1 is half the sum of the two and o2 half the difference,
                    // while the density entries above carry a quarter; onf_2 doubles its w0 but
                    // not g, which evens this out.
                    o1[k + 1] = w * ((ca * p.vgaa + h) * q.ga[k] + (cb * p.vgbb + h) * q.gb[k]);
                    o2[k + 1] = w * ((ca * p.vgaa - h) * q.ga[k] - (cb * p.vgbb - h) * q.gb[k]);
                    // Without a cutoff, half of the summed g is w (vgaa gaa + vgab gab + vgbb
                    // gbb), the gradient counterpart of the density terms in rv.
                    g += q.s[k + 1] * o1[k + 1] + q.t[k + 1] * o2[k + 1];
                }
                *a.rv += q.s[0] * o1[0] + q.t[0] * o2[0] + 0.5 * g;
            } else {
                double* o = a.out + 4 * i;
                o[0] = 0.5 * w * p.vra;
                // With ga = gb and vgbb = vgaa the polarised expression for o1 reduces to this one
                // factor, so both variants agree for an unpolarised density.
                const double gg = w * (2.0 * p.vgaa + p.vgab);
                for (std::size_t k = 0; k < 3; ++k) {
                    o[k + 1] = gg * q.gs[k];
                }
                *a.rv += q.rs * w * p.vra + gg * dot3(q.gs, q.gs);
            }
        }
    }
    // exc is assigned, not added to, so exsum and ecsum must be carried from batch to batch along
    // with it. For an exchange-only functional, -3 from earlier batches and -1 from this one set
    // exc to -4, whatever ecsum holds.
    if (route == own && r.b97 == 0) {
        // the own kernels' total is the sum of the families the functional has
        *a.exc = r.has_x && !r.has_c ? *a.exsum : (!r.has_x && r.has_c ? *a.ecsum : *a.exsum + *a.ecsum);
    }
}

} // namespace

// The null passed for spin is not read, since run touches that sum only in its polarised branches.
// The constants stand in the places of GGA parameters, which lda_recipe does not take.
void lda_r1(const dftpar& par, const i64& nfun, const i64& idens, const double* dens, const double* wght,
            double* vout, double& exc, double& rhov, double& elec, const i64& npts, double& exsum,
            double& ecsum, const i64& hybc, const i64& hybx, const double& hybhfx) {
    run<family::lda, false, 1>({&par, nfun,  idens,  npts,    dens,   wght,   vout,    0,
                                &exc, &rhov, &elec,  nullptr, &exsum, &ecsum, hybc,    hybx,
                                1.0,  1.0,   hybhfx, 0.0,     0.0,    0,      "lda_r1"});
}

// dens holds npts total densities followed by npts spin densities, and vout is filled in the same
// layout.
void lda_u1(const dftpar& par, const i64& nfun, const i64& idens, const double* dens, const double* wght,
            double* vout, double& exc, double& rhov, double& elec, double& spin, const i64& npts,
            double& exsum, double& ecsum, const i64& hybc, const i64& hybx, const double& hybhfx) {
    run<family::lda, true, 1>({&par, nfun,  idens,  npts,  dens,   wght,   vout,    0,
                               &exc, &rhov, &elec,  &spin, &exsum, &ecsum, hybc,    hybx,
                               1.0,  1.0,   hybhfx, 0.0,   0.0,    0,      "lda_u1"});
}

// rhov has no counterpart here: its place in the batch is null, and run writes it only at order 1.
void lda_r0(const dftpar& par, const i64& nfun, const double* dens, const double* wght, double* eout,
            double& exc, double& elec, const i64& npts, const i64& ieout, double& exsum, double& ecsum,
            const i64& idens, const i64& hybc, const i64& hybx, const double& hybhfx) {
    run<family::lda, false, 0>({&par, nfun,    idens,  npts,    dens,   wght,   eout,    ieout,
                                &exc, nullptr, &elec,  nullptr, &exsum, &ecsum, hybc,    hybx,
                                1.0,  1.0,     hybhfx, 0.0,     0.0,    0,      "lda_r0"});
}

void lda_u0(const dftpar& par, const i64& nfun, const double* dens, const double* wght, double* eout,
            double& exc, double& elec, double& spin, const i64& npts, const i64& ieout, double& exsum,
            double& ecsum, const i64& idens, const i64& hybc, const i64& hybx, const double& hybhfx) {
    run<family::lda, true, 0>({&par, nfun,    idens,  npts,  dens,   wght,   eout,    ieout,
                               &exc, nullptr, &elec,  &spin, &exsum, &ecsum, hybc,    hybx,
                               1.0,  1.0,     hybhfx, 0.0,   0.0,    0,      "lda_u0"});
}

// On the own-kernel route hfscal and bscal matter to functional 13 alone, and the hyb parameters
// to functional 20 alone.
void gga_r1(const dftpar& par, const i64& nfun, const i64& idens, const double& hfscal, const double& bscal,
            const double* dens, const double* wght, double* vout, double& exc, double& gradv, double& elec,
            const i64& npts, double& exsum, double& ecsum, const i64& hybc, const i64& hybx,
            const double& hybnlc, const double& hybnlx, const double& hybhfx, const i64& igwmode) {
    run<family::gga, false, 1>({&par,   nfun,   idens,  npts,    dens,   wght,    vout,    0,
                                &exc,   &gradv, &elec,  nullptr, &exsum, &ecsum,  hybc,    hybx,
                                hybnlc, hybnlx, hybhfx, hfscal,  bscal,  igwmode, "gga_r1"});
}

// The ieout place is given 0 because run reads it only at order 0; whatever in.ieout holds has no
// effect.
void gga_u1(const gga_u_call& in, const gga_u_sums& o) {
    run<family::gga, true, 1>({in.par,    in.nfun,   in.idens, in.npts,    in.dens,   in.wght,
                               o.out,     0,         o.exc,    o.gradv,    o.elec,    o.spin,
                               o.exsum,   o.ecsum,   in.hybc,  in.hybx,    in.hybnlc, in.hybnlx,
                               in.hybhfx, in.hfscal, in.bscal, in.igwmode, "gga_u1",  in.spin_cutoff});
}

// An igwmode that selects the XalphaGW mode ends the run, as order 0 does not support it.
void gga_r0(const dftpar& par, const i64& nfun, const double* dens, const double* wght, double* eout,
            double& exc, double& elec, const i64& npts, const i64& ieout, double& exsum, double& ecsum,
            const i64& idens, const double& hfscal, const double& bscal, const i64& hybc, const i64& hybx,
            const double& hybnlc, const double& hybnlx, const double& hybhfx, const i64& igwmode) {
    run<family::gga, false, 0>({&par,   nfun,    idens,  npts,    dens,   wght,    eout,    ieout,
                                &exc,   nullptr, &elec,  nullptr, &exsum, &ecsum,  hybc,    hybx,
                                hybnlc, hybnlx,  hybhfx, hfscal,  bscal,  igwmode, "gga_r0"});
}

// spin_cutoff is not passed on, since it acts only on the potential and order 0 computes none.
void gga_u0(const gga_u_call& in, const gga_u_sums& o) {
    run<family::gga, true, 0>({in.par,    in.nfun,   in.idens, in.npts,    in.dens,   in.wght,
                               o.out,     in.ieout,  o.exc,    nullptr,    o.elec,    o.spin,
                               o.exsum,   o.ecsum,   in.hybc,  in.hybx,    in.hybnlc, in.hybnlx,
                               in.hybhfx, in.hfscal, in.bscal, in.igwmode, "gga_u0"});
}

} // namespace qx
