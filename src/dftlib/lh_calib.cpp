/*
 * Evaluates the calibration functions of local hybrids and the LB94 potential with derivatives
 * obtained by automatic differentiation instead of written-out formulas. The inputs become
 * numbered variables of a derivative number, are combined into reduced quantities, and the result
 * is added to the record slots of the chosen spin. The damping function is the exception: a
 * fourth-order Taylor series in its single argument supplies its derivatives, which the chain rule
 * then joins to the other variables. One body serves all record orders through a common view, and
 * macros generate the public entry points.
 */
#include "dftlib/lh_calib.hpp"

#include "utilib/quit.hpp"

#include <cmath>

namespace qx {

namespace {

// Truncated Taylor series in y to fourth order: exact derivatives of the closed-form damping functions.
struct taylor {
    // c[k] is the k-th derivative divided by k!, which is why out5 multiplies by 1, 1, 2, 6 and
    // 24.
    std::array<double, 5> c{};
};
taylor tconst(double a) { return {{a, 0, 0, 0, 0}}; }
taylor operator+(const taylor& a, const taylor& b) {
    taylor r;
    for (int k = 0; k < 5; ++k) {
        r.c[k] = a.c[k] + b.c[k];
    }
    return r;
}
// Cauchy product; terms beyond fourth order are dropped, which leaves the kept coefficients exact.
taylor operator*(const taylor& a, const taylor& b) {
    taylor r;
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i <= k; ++i) {
            r.c[k] += a.c[i] * b.c[k - i];
        }
    }
    return r;
}
taylor operator*(double s, const taylor& a) {
    taylor r = a;
    for (double& x : r.c) {
        x *= s;
    }
    return r;
}
// Solves a * r = 1 order by order, so a.c[0] must not be zero. For a = 1 + y about 0 the
// coefficients come out as 1, -1, 1, -1, 1.
taylor recip(const taylor& a) {
    taylor r;
    r.c[0] = 1.0 / a.c[0];
    for (int k = 1; k < 5; ++k) {
        double s = 0.0;
        for (int i = 1; i <= k; ++i) {
            s += a.c[i] * r.c[k - i];
        }
        r.c[k] = -s / a.c[0];
    }
    return r;
}
// Solves r * r = a order by order and divides by the root, so a.c[0] must be positive. For a = 1 +
// y about 0 it starts 1, 1/2, -1/8.
taylor tsqrt(const taylor& a) {
    taylor r;
    r.c[0] = std::sqrt(a.c[0]);
    for (int k = 1; k < 5; ++k) {
        double s = a.c[k];
        for (int i = 1; i < k; ++i) {
            s -= r.c[i] * r.c[k - i];
        }
        r.c[k] = s / (2.0 * r.c[0]);
    }
    return r;
}
taylor texp(const taylor& a) { // r' = a' r
    taylor r;
    r.c[0] = std::exp(a.c[0]);
    for (int k = 1; k < 5; ++k) {
        double s = 0.0;
        for (int i = 1; i <= k; ++i) {
            s += i * a.c[i] * r.c[k - i];
        }
        r.c[k] = s / k;
    }
    return r;
}
// Each order subtracts the products already known from a * r' = a'. a.c[0] must be positive; a = 1
// + y about 0 starts 0, 1, -1/2.
taylor tlog(const taylor& a) { // r' = a'/a
    taylor r;
    r.c[0] = std::log(a.c[0]);
    for (int k = 1; k < 5; ++k) {
        double s = k * a.c[k];
        for (int i = 1; i < k; ++i) {
            s -= i * r.c[i] * a.c[k - i];
        }
        r.c[k] = s / (k * a.c[0]);
    }
    return r;
}
// The expansion variable itself: value y and slope 1, so all series built from it are expansions
// about y.
taylor tvar(double y) { return {{y, 1.0, 0, 0, 0}}; }
void out5(const taylor& t, double& d0, double& d1, double& d2, double& d3, double& d4) {
    d0 = t.c[0];
    d1 = t.c[1];
    d2 = 2.0 * t.c[2];
    d3 = 6.0 * t.c[3];
    d4 = 24.0 * t.c[4];
}

constexpr double kf = 7.795554179441507; // 2 (6 pi^2)^(1/3)
constexpr double cx = 0.9305257363491002; // (3/4)(6/pi)^(1/3)
constexpr double c1 = 0.1282782438530422; // 1/(2 (6 pi^2)^(1/3))
// c1 squared, and c2sq is c2 squared; this makes s2 in reduce equal to s * s.
constexpr double c2 = 0.01645530784602056;
constexpr double c2sq = 0.00027077715630730584;

using N6 = lhd::num<6>; // rho, gamma, l, q, tau, j

// D(y), D'(y) and D''(y) of the damping as derivative numbers, from D..D'''' at y's value.
struct damp3 {
    N6 d0, d1, d2;
};
// chain takes a value with its first two derivatives, so D'' as a derivative number needs D''' and
// D'''' as well. That is why the damping routines go to fourth order.
damp3 damp_of(std::int64_t idamp, const double* pdamp, const N6& y) {
    const auto d = damping(idamp, pdamp, y.v);
    return {lhd::chain(y, d[0], d[1], d[2]), lhd::chain(y, d[1], d[2], d[3]), lhd::chain(y, d[2], d[3], d[4])};
}

struct reduced {
    N6 r43, s, s2, lam, eta;
};
// rho and gam must be positive: gam is a divisor in eta and stands under a square root whose
// derivative is infinite at zero.
reduced reduce(const N6& rho, const N6& gam, const N6& lap, const N6& q) {
    const N6 r53 = pow(rho, 5.0 / 3.0);
    return {pow(rho, 4.0 / 3.0), c1 * sqrt(gam) / pow(rho, 4.0 / 3.0), c2 * gam / pow(rho, 8.0 / 3.0),
            c2 * lap / r53, c2 * q / (gam * r53)};
}

// Divergence of f1 * c2 * D(s) * rho^(-1/3) * grad rho, with q as grad rho contracted twice with
// the Hessian. The D term comes from the divergence of rho^(-1/3) * grad rho, the D' term from the
// gradient of s.
N6 g1_value(std::int64_t idamp, const double* pdamp, double f1, const reduced& r) {
    const damp3 d = damp_of(idamp, pdamp, r.s);
    return f1 * r.r43 * (d.d0 * (r.lam - r.s2 / 3.0) + r.s * d.d1 * (r.eta - (4.0 / 3.0) * r.s2));
}
// The expression of g1_value with D replaced by s * D' and scaled by f2. Since s * (s * D')' = s *
// D' + s2 * D'', the s2 factors 1/3 and 4/3 add up to the 5/3 here.
N6 g2_extra(std::int64_t idamp, const double* pdamp, double f1, double f2, const reduced& r) {
    const damp3 d = damp_of(idamp, pdamp, r.s);
    return f1 * f2 * r.r43 *
           (r.s * d.d1 * (r.eta + r.lam - (5.0 / 3.0) * r.s2) + r.s2 * d.d2 * (r.eta - (4.0 / 3.0) * r.s2));
}

// Gives the record slots, counted from 1, in the variable order of N6. Without tau the last two
// variables get empty maps, as pig never seeds them.
std::array<lhd::slot_map, 6> spin_map(bool flag, bool with_tau) {
    using lhd::one;
    std::array<lhd::slot_map, 6> m{};
    if (flag) {
        m = {one(2), one(5), one(9), one(11), one(7), one(19)};
    } else {
        m = {one(1), one(3), one(8), one(10), one(6), one(16)};
    }
    if (!with_tau) {
        m[4] = m[5] = lhd::slot_map{};
    }
    return m;
}

void pig(bool two, std::int64_t idamp, const double* pdamp, double f1, double f2, double rho, double gam,
         double lap, double q, fdtypes::fd_view out, bool flag) {
    const reduced r = reduce(N6::var(rho, 0), N6::var(gam, 1), N6::var(lap, 2), N6::var(q, 3));
    const auto map = spin_map(flag, false);
    lhd::put(g1_value(idamp, pdamp, f1, r), map, out, false);
    if (two) {
        lhd::put(g2_extra(idamp, pdamp, f1, f2, r), map, out, false);
    }
}

void tpig(std::int64_t idamp, const double* pdamp, double f1, double rho, double gam, double lap, double q,
          double tau, double j, fdtypes::fd_view out, bool flag) {
    const N6 vr = N6::var(rho, 0), vt = N6::var(tau, 4), vj = N6::var(j, 5);
    const reduced r = reduce(vr, N6::var(gam, 1), N6::var(lap, 2), N6::var(q, 3));
    const N6 r53 = pow(vr, 5.0 / 3.0);
    const N6 theta = c2 * vt / (0.075 * r53);
    const N6 xi = c2sq * vj / pow(vr, 10.0 / 3.0);
    // Unlike in pig, the damping argument is u, which mixes theta and s2 and can be negative:
    // theta = 0.5 with s2 = 0 gives -0.25.
    const N6 u = 0.5 * (theta - 1.0 + (25.0 / 9.0) * r.s2);
    const damp3 d = damp_of(idamp, pdamp, u);
    // Same field as in g1_value but with D(u), so the D' term collects the gradients of s2, rho
    // and tau. The xi factor follows from u and theta: 0.5 / 0.075 = 20/3 = (10/3) * 2. The
    // leading minus cancels against the reversed signs inside.
    const N6 g3 = -f1 * r.r43 *
                  (d.d0 * (r.s2 / 3.0 - r.lam) +
                   (10.0 / 3.0) * d.d1 *
                       (r.s2 * ((10.0 / 9.0) * r.s2 - (5.0 / 6.0) * r.eta + theta / 4.0) - 2.0 * xi));
    lhd::put(g3, spin_map(flag, true), out, false);
}

} // namespace

void no_damp(const double&, double& d0, double& d1, double& d2, double& d3, double& d4) {
    d0 = 1.0;
    d1 = d2 = d3 = d4 = 0.0;
}
void b88_damp(const double& y, const double& p1, double& d0, double& d1, double& d2, double& d3, double& d4) {
    const taylor z = kf * tvar(y);
    const taylor asinh = tlog(z + tsqrt(tconst(1.0) + z * z));
    out5((p1 * kf * kf) * recip(tconst(1.0) + (6.0 * p1) * (z * asinh)), d0, d1, d2, d3, d4);
}
void pbe_damp(const double& y, const double& p1, const double& p2, double& d0, double& d1, double& d2,
              double& d3, double& d4) {
    const taylor t = tvar(y);
    out5((cx * p1 * p2) * recip(p1 * (t * t) + tconst(p2)), d0, d1, d2, d3, d4);
}
void gauss_damp(const double& y, const double& p1, double& d0, double& d1, double& d2, double& d3, double& d4) {
    const taylor t = tvar(y);
    out5(texp(-p1 * (t * t)), d0, d1, d2, d3, d4);
}
void b98_damp(const double& y, const double& p1, double& d0, double& d1, double& d2, double& d3, double& d4) {
    const taylor t = tvar(y);
    out5(p1 * recip(tsqrt(tconst(1.0) + (p1 * p1) * (t * t))), d0, d1, d2, d3, d4);
}

// pdamp[1] is read for choice 2 alone, and choice 0 reads no parameter.
std::array<double, 5> damping(std::int64_t idamp, const double* pdamp, double y) {
    std::array<double, 5> d{};
    switch (idamp) {
    case 0:
        no_damp(y, d[0], d[1], d[2], d[3], d[4]);
        break;
    case 1:
        b88_damp(y, pdamp[0], d[0], d[1], d[2], d[3], d[4]);
        break;
    case 2:
        pbe_damp(y, pdamp[0], pdamp[1], d[0], d[1], d[2], d[3], d[4]);
        break;
    case 3:
        gauss_damp(y, pdamp[0], d[0], d[1], d[2], d[3], d[4]);
        break;
    case 4:
        b98_damp(y, pdamp[0], d[0], d[1], d[2], d[3], d[4]);
        break;
    default:
        quit("Damping function is not known!");
    }
    return d;
}

// The third integer argument stays unnamed because the result does not depend on it; it keeps the
// signature uniform. f2 is passed as 0.0 and not used when the first argument of pig is false.
#define QX_DEF_PIG1(name, rec)                                                                             \
    void name(const std::int64_t& idamp, const double* pdamp, const std::int64_t&, const double& f1,         \
              const double& rho, const double& gam, const double& lap, const double& q, rec& out,            \
              const bool& flag) {                                                                            \
        pig(false, idamp, pdamp, f1, 0.0, rho, gam, lap, q, fdtypes::view(out), flag);                       \
    }
#define QX_DEF_PIG2(name, rec)                                                                             \
    void name(const std::int64_t& idamp, const double* pdamp, const std::int64_t&, const double& f1,         \
              const double& f2, const double& rho, const double& gam, const double& lap, const double& q,    \
              rec& out, const bool& flag) {                                                                  \
        pig(true, idamp, pdamp, f1, f2, rho, gam, lap, q, fdtypes::view(out), flag);                         \
    }
#define QX_DEF_TPIG1(name, rec)                                                                            \
    void name(const std::int64_t& idamp, const double* pdamp, const std::int64_t&, const double& f1,         \
              const double& rho, const double& gam, const double& lap, const double& q, const double& tau,   \
              const double& j, rec& out, const bool& flag) {                                                 \
        tpig(idamp, pdamp, f1, rho, gam, lap, q, tau, j, fdtypes::view(out), flag);                          \
    }
QX_DEF_PIG1(pig1_r0, fdtypes::fd0)
QX_DEF_PIG1(pig1_r1, fdtypes::fd1)
QX_DEF_PIG1(pig1_r2, fdtypes::fd2)
QX_DEF_PIG2(pig2_r0, fdtypes::fd0)
QX_DEF_PIG2(pig2_r1, fdtypes::fd1)
QX_DEF_PIG2(pig2_r2, fdtypes::fd2)
QX_DEF_TPIG1(tpig1_r0, fdtypes::fd0)
QX_DEF_TPIG1(tpig1_r1, fdtypes::fd1)

namespace {
// x asinh(x) as a function of w = x^2 with its first two derivatives; a series near w = 0 keeps the
// derivatives finite where the gradient vanishes.
std::array<double, 3> xasinhx_of_w(double w) {
    // The closed form divides by x and w, which fails at w = 0. The first term left out of the
    // value is of order w^4, about 1e-24 at the switch.
    if (w < 1e-6) {
        return {w - w * w / 6.0 + 3.0 * w * w * w / 40.0, 1.0 - w / 3.0 + 9.0 * w * w / 40.0, -1.0 / 3.0 + 9.0 * w / 20.0};
    }
    const double x = std::sqrt(w), s = std::sqrt(1.0 + w), a = std::log(x + s);
    // d/dx of x * asinh(x) is a + x / s; dividing by dw/dx = 2x gives the derivative with respect
    // to w. The second derivative repeats that division.
    const double h1 = a / (2.0 * x) + 1.0 / (2.0 * s);
    const double dh1dx = (1.0 / s) / (2.0 * x) - a / (2.0 * w) - x / (2.0 * s * s * s);
    return {x * a, h1, dh1dx / (2.0 * x)};
}

// v goes directly into the first-derivative slot of the density, and its own derivatives into the
// second-derivative slots, as if v came from an energy; no energy value is added. rho must be
// positive. The slots match those of spin_map for rho and gamma.
void lb94(double rho, double gam, fdtypes::fd_view out, bool flag) {
    using N2 = lhd::num<2>;
    const N2 r = N2::var(rho, 0), g = N2::var(gam, 1);
    const N2 w = g / pow(r, 8.0 / 3.0); // x^2
    const auto h = xasinhx_of_w(w.v);
    const N2 v = -0.05 * pow(r, 1.0 / 3.0) * w / (1.0 + 0.15 * lhd::chain(w, h[0], h[1], h[2]));
    const int sr = flag ? 2 : 1, sg = flag ? 5 : 3;
    out.d[sr - 1] += v.v;
    if (out.order >= 2) {
        out.dd[fdtypes::dd_index(sr, sr) - 1] += v.g[0];
        out.dd[fdtypes::dd_index(sr, sg) - 1] += v.g[1];
    }
}
} // namespace

// An order-0 call adds nothing, because LB94 contributes no energy value.
void lb94_r0(const double&, const double&, fdtypes::fd0&, const bool&) {}
void lb94_r1(const double& rho, const double& gam, fdtypes::fd1& out, const bool& flag) {
    lb94(rho, gam, fdtypes::view(out), flag);
}
void lb94_r2(const double& rho, const double& gam, fdtypes::fd2& out, const bool& flag) {
    lb94(rho, gam, fdtypes::view(out), flag);
}

} // namespace qx
