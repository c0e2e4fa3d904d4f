#pragma once
// What the LDA, GGA and meta-GGA dispatchers share besides the kernels: the constants of the derived
// density variables, the stop on a functional number without a case and the XCFun batch evaluation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dftlib/dftpar.hpp"
#include "dftlib/xc_kernels.hpp"
#include "utilib/quit.hpp"

namespace qx::xcd {

inline constexpr double four_pi_3 = 4.18879020478639; // 4 pi / 3
inline constexpr double s_factor = 0.260530880598924; // 1 / (2 (9 pi / 4)^(1/3)) of the reduced gradient
inline constexpr double two_m16 = 0.8908987181403393; // 2^(-1/6)
inline constexpr double two_m13 = 0.7937005259840997; // 2^(-1/3)

// Wigner-Seitz radius (4 pi / 3 n)^(-1/3).
inline double rs_of(double n) {
    return std::pow(four_pi_3 * n, -1.0 / 3.0);
}

// "Invalid value of nfun (" nfun ") in <name>!" on standard output, then the stop.
[[noreturn]] void invalid_nfun(std::int64_t nfun, const std::string& name);

// Evaluates the XCFun functional of the binding on a whole batch (XC_EVAL): in holds the variables of each
// point one after the other, out receives the output rows per point (energy density, then the first
// derivatives in input order); returns the number of rows. set_order lowers the binding's derivative order
// to 1 first, as every dispatcher but the energy-only closed-shell GGA one does.
std::int64_t xcfun_batch(bool set_order, std::int64_t npts, const std::vector<double>& in,
                         std::vector<double>& out);

// ---- the functional as weighted terms of the LDA and GGA kernels (the custom meta-GGA hybrids use them too)

enum class xk { slater, b88, pbe, revpbe, pbeh3c, hse };
// pw92p: PW92 fed with the raised inputs of the PBE-type kernels (the custom PW92 plus PBE pair)
enum class ck { vwn, gauvwn, pw92, pw92p, lyp, p86, pbe, pbesol };

struct xterm {
    xk k;
    double w;
};
struct cterm {
    ck k;
    double w;
};

// The functional of one call: at most two exchange and two correlation terms, or a whole B97-type kernel.
struct recipe {
    std::array<xterm, 2> x{};
    std::array<cterm, 2> c{};
    int nx = 0, nc = 0;
    int b97 = 0; // 1 B97-D, 2 B97-3c
    bool has_x = false, has_c = false;
    void add(xk k, double w) {
        x[std::size_t(nx++)] = {k, w};
        has_x = true;
    }
    void add(ck k, double w) {
        c[std::size_t(nc++)] = {k, w};
        has_c = true;
    }
};

// The custom hybrid's terms by kind. Exchange (hybx): X(kind, weight) takes an LDA or GGA term and the
// Slater remainder, meta(weight) the TPSS exchange of kind 4; correlation (hybc): C(kind, weight) and
// meta(weight) the TPSS correlation of kind 5. The TPSS kinds exist for the meta-GGA dispatchers only.
template <class Xf, class Mf>
void hybrid_exchange(bool mgga, std::int64_t hybx, double hybhfx, double hybnlx, Xf&& X, Mf&& meta) {
    switch (hybx) {
    case 1:
        X(xk::slater, 1.0 - hybhfx);
        return;
    case 2:
        X(xk::b88, hybnlx);
        break;
    case 3:
        X(xk::pbe, hybnlx);
        break;
    case 4:
        if (!mgga) {
            quit("Exchange functional not implemented!");
        }
        meta(hybnlx);
        break;
    default:
        quit("Exchange functional not implemented!");
    }
    X(xk::slater, 1.0 - hybhfx - hybnlx);
}

template <class Cf, class Mf>
void hybrid_correlation(bool mgga, std::int64_t hybc, double hybnlc, Cf&& C, Mf&& meta) {
    switch (hybc) {
    case 1:
        C(ck::vwn, 1.0);
        break;
    case 2:
        C(ck::vwn, 1.0 - hybnlc);
        C(ck::lyp, hybnlc);
        break;
    case 3:
        C(ck::vwn, 1.0);
        C(ck::p86, hybnlc);
        break;
    case 4:
        C(ck::pw92p, 1.0 - hybnlc);
        C(ck::pbe, hybnlc);
        break;
    case 5:
        if (!mgga) {
            quit("Correlation functional not implemented!");
        }
        C(ck::pw92, 1.0 - hybnlc);
        meta(hybnlc);
        break;
    default:
        quit("Correlation functional not implemented!");
    }
}

// one spin channel as the exchange kernels see it
struct channel {
    double rho = 0, rs = 0, s = 0, gn = 0;
};

// The kernel inputs of a point (floored) and its derivatives; closed shell uses channel a and the a slots.
struct point {
    channel a, b;
    double rho = 0, x = 0, rs = 0, zeta = 0, zetac = 0, sigma = 0, gnorm = 0;
    double gaa = 0, gab = 0, gbb = 0;
    double rho25 = 0, x25 = 0, sigma25 = 0; // raised inputs of the PBE-type correlation kernels
    double ex = 0, ec = 0, e = 0;           // e: the whole energy density (libxc, XCFun, B97)
    double vra = 0, vrb = 0, vgaa = 0, vgab = 0, vgbb = 0;
};

template <int O>
void exchange(const xterm& t, double w, const channel& c, double& vr, double& vg, double& ex) {
    switch (t.k) {
    case xk::slater:
        if constexpr (O == 0) {
            xds_r0(w, c.rho, c.rs, ex);
        } else {
            xds_r1(w, c.rho, c.rs, vr, ex);
        }
        break;
    case xk::b88:
        if constexpr (O == 0) {
            xbecke_r0(w, c.rho, c.rs, c.s, ex);
        } else {
            xbecke_r1(w, c.rho, c.rs, c.s, vr, vg, ex);
        }
        break;
    case xk::pbe:
        if constexpr (O == 0) {
            xpbe_r0(w, c.rho, c.rs, c.s, ex);
        } else {
            xpbe_r1(w, c.rho, c.rs, c.s, vr, vg, ex);
        }
        break;
    case xk::revpbe:
    case xk::pbeh3c: {
        const double kappa = t.k == xk::revpbe ? 1.245 : 1.0245;
        const double mu = t.k == xk::revpbe ? 0.2195149727645171 : 0.12345679;
        if constexpr (O == 0) {
            xpbesol_r0(w, kappa, mu, c.rho, c.rs, c.s, ex);
        } else {
            xpbesol_r1(w, kappa, mu, c.rho, c.rs, c.s, vr, vg, ex);
        }
        break;
    }
    case xk::hse:
        if constexpr (O == 1) {
            xhsepbe(w, 0.11, c.rho, c.rs, c.s, c.gn, vr, vg, ex);
        }
        break;
    }
}

template <int O> void correlation_r(const cterm& t, point& p) {
    const double w = t.w;
    switch (t.k) {
    case ck::vwn:
        if constexpr (O == 0) {
            cvwn_r0(w, p.rho, p.x, p.ec);
        } else {
            cvwn_r1(w, p.rho, p.x, p.vra, p.ec);
        }
        break;
    case ck::gauvwn:
        if constexpr (O == 0) {
            gauvwn_r0(w, p.rho, p.x, p.ec);
        } else {
            gauvwn_r1(w, p.rho, p.x, p.vra, p.ec);
        }
        break;
    case ck::pw92:
        if constexpr (O == 0) {
            cpwlda_r0(w, p.rho, p.x, p.ec);
        } else {
            cpwlda_r1(w, p.rho, p.x, p.vra, p.ec);
        }
        break;
    case ck::pw92p:
        if constexpr (O == 0) {
            cpwlda_r0(w, p.rho25, p.x25, p.ec);
        } else {
            cpwlda_r1(w, p.rho25, p.x25, p.vra, p.ec);
        }
        break;
    case ck::lyp:
        if constexpr (O == 0) {
            clyp_r0(w, p.rho, p.rs, p.sigma, p.ec);
        } else {
            clyp_r1(w, p.rho, p.rs, p.sigma, p.vra, p.vgaa, p.vgab, p.ec);
        }
        break;
    case ck::p86:
        if constexpr (O == 0) {
            cp86_r0(w, p.rho, p.rs, p.x, p.gnorm, p.ec);
        } else {
            cp86_r1(w, p.rho, p.rs, p.x, p.gnorm, p.vra, p.vgaa, p.vgab, p.ec);
        }
        break;
    case ck::pbe:
        if constexpr (O == 0) {
            cpbe_r0(w, p.rho25, p.x25, p.sigma25, p.ec);
        } else {
            cpbe_r1(w, p.rho25, p.x25, p.sigma25, p.vra, p.vgaa, p.vgab, p.ec);
        }
        break;
    case ck::pbesol:
        if constexpr (O == 0) {
            cpbesol_r0(w, 0.03, p.rho25, p.x25, p.sigma25, p.ec);
        } else {
            cpbesol_r1(w, 0.03, p.rho25, p.x25, p.sigma25, p.vra, p.vgaa, p.vgab, p.ec);
        }
        break;
    }
}

template <int O> void correlation_u(const cterm& t, point& p) {
    const double w = t.w;
    switch (t.k) {
    case ck::vwn:
        if constexpr (O == 0) {
            cvwn_u0(w, p.rho, p.x, p.zeta, p.ec);
        } else {
            cvwn_u1(w, p.rho, p.x, p.zeta, p.vra, p.vrb, p.ec);
        }
        break;
    case ck::gauvwn:
        if constexpr (O == 0) {
            gauvwn_u0(w, p.rho, p.x, p.zeta, p.ec);
        } else {
            gauvwn_u1(w, p.rho, p.x, p.zeta, p.vra, p.vrb, p.ec);
        }
        break;
    case ck::pw92:
        if constexpr (O == 0) {
            cpwlda_u0(w, p.rho, p.x, p.zeta, p.ec);
        } else {
            cpwlda_u1(w, p.rho, p.x, p.zeta, p.vra, p.vrb, p.ec);
        }
        break;
    case ck::pw92p:
        if constexpr (O == 0) {
            cpwlda_u0(w, p.rho, p.x, p.zeta, p.ec);
        } else {
            cpwlda_u1(w, p.rho, p.x, p.zetac, p.vra, p.vrb, p.ec);
        }
        break;
    case ck::lyp:
        if constexpr (O == 0) {
            clyp_u0(w, p.rho, p.rs, p.zeta, p.gaa, p.gab, p.gbb, p.ec);
        } else {
            clyp_u1(w, p.rho, p.rs, p.zeta, p.gaa, p.gab, p.gbb, p.vra, p.vrb, p.vgaa, p.vgab, p.vgbb, p.ec);
        }
        break;
    case ck::p86:
        if constexpr (O == 0) {
            cp86_u0(w, p.rho, p.rs, p.x, p.zeta, p.gnorm, p.ec);
        } else {
            cp86_u1(w, p.rho, p.rs, p.x, p.zeta, p.gnorm, p.vra, p.vrb, p.vgaa, p.vgab, p.vgbb, p.ec);
        }
        break;
    case ck::pbe:
        if constexpr (O == 0) {
            cpbe_u0(w, p.rho, p.x, p.zeta, p.sigma, p.ec);
        } else {
            cpbe_u1(w, p.rho, p.x, p.zetac, p.sigma, p.vra, p.vrb, p.vgaa, p.vgab, p.vgbb, p.ec);
        }
        break;
    case ck::pbesol:
        if constexpr (O == 0) {
            cpbesol_u0(w, 0.03, p.rho, p.x, p.zeta, p.sigma, p.ec);
        } else {
            cpbesol_u1(w, 0.03, p.rho, p.x, p.zetac, p.sigma, p.vra, p.vrb, p.vgaa, p.vgab, p.vgbb, p.ec);
        }
        break;
    }
}

inline double dot3(const std::array<double, 3>& x, const std::array<double, 3>& y) {
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
}

inline channel make_channel(double rho, double g) {
    channel c;
    c.rho = rho;
    c.rs = rs_of(rho);
    c.s = s_factor * c.rs * std::sqrt(g) / rho;
    c.gn = std::sqrt(g);
    return c;
}

} // namespace qx::xcd
