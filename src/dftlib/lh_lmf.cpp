/*
 * Evaluates the mixing function of local hybrids at one point together with its first and second
 * derivatives. The exported wrappers at the end pack their scalar arguments into one array of
 * variables and call the evaluator, which reduces them to five local variables, either of one spin
 * or of the spin totals. Arithmetic on the number type then carries value, gradient and Hessian
 * through the chosen formula at once. As a last step the derivatives are spread from the local
 * variables back to the slots of the full variable list. No state is kept between calls.
 */
#include "dftlib/lh_lmf.hpp"

#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

namespace {

using lhd::num;
using lhd::one;
using lhd::slot_map;
using N5 = num<5>; // local variables rho, gamma, tau, l, q

// q/gamma whose derivatives divide by max(gamma, 1e-16): the g family guards only its derivative
// denominators, the value uses gamma as it is.
N5 guarded_ratio(const N5& q, const N5& g) {
    const double gm = std::max(g.v, 1e-16);
    const double r = q.v / g.v;
    // Partial derivatives of r = q/g: 1/g, -q/g^2, -1/g^2 and 2q/g^3, with the q powers folded
    // into r. For q = 6 and g = 2 this gives r = 3, rq = 0.5, rg = -1.5, rqg = -0.25 and rgg =
    // 1.5. The second derivative in q is zero, so the Hessian sum below has no such term.
    const double rq = 1.0 / gm, rg = -r / gm, rqg = -1.0 / (gm * gm), rgg = 2.0 * r / (gm * gm);
    N5 o(r);
    for (int i = 0; i < 5; ++i) {
        o.g[i] = rq * q.g[i] + rg * g.g[i];
    }
    // p walks the upper triangle row by row, so (0,0) is 0, (1,1) is 5 and (4,4) is 14. This must
    // stay the packing order of h in the number type.
    for (int i = 0, p = 0; i < 5; ++i) {
        for (int j = i; j < 5; ++j, ++p) {
            o.h[p] = rq * q.h[p] + rg * g.h[p] + rqg * (q.g[i] * g.g[j] + g.g[i] * q.g[j]) + rgg * g.g[i] * g.g[j];
        }
    }
    return o;
}

// Ratio of gamma/(8 rho) to tau, scaled by lam1. With rho = 0.5, gamma = 0.4 and tau = 0.2 it is
// 0.5 lam1. Nothing is floored here, so rho and tau must be nonzero.
N5 t_value(double lam1, const N5& rho, const N5& gam, const N5& tau) { return lam1 * gam / (8.0 * rho * tau); }

N5 g_value(const double* lam, bool common, const N5& rho, const N5& gam, const N5& l, const N5& q) {
    // c_g = 1/(4 (6 pi^2)^(2/3)) per spin, 1/(4 (3 pi^2)^(2/3)) for the totals.
    const double cg = common ? 0.026121172985233605 : 0.01645530784602056;
    // The square of cg, because the l and q/gamma terms enter z squared.
    const double cg2 = common ? 0.0006823156781244978 : 0.00027077715630730584;
    const N5 r = guarded_ratio(q, gam);
    // The powers of rho make each term dimensionless: gamma scales as rho^(8/3), while l and
    // q/gamma both scale as rho^(5/3) and are squared.
    const N5 z = lam[0] + lam[1] * cg * gam * pow(rho, -8.0 / 3.0) +
                 (lam[2] * cg2 * l * l + lam[3] * cg2 * r * r) * pow(rho, -10.0 / 3.0);
    // Maps z from 0 upwards onto 0 up to lam[4], approached but not reached: z = 1 gives half of
    // lam[4], z = 3 three quarters.
    return lam[4] * z / (1.0 + z);
}

} // namespace

// v is indexed from 0 while the slot maps count variables from 1, so variable k is v[k-1]. The
// spin flag picks beta when true and is read only if common is false.
void lmf_eval(lmf_kind kind, bool common, const double* lam, const std::array<double, fdtypes::nvar>& v,
              bool spin, fdtypes::fd_view out) {
    // Only the value is written, so the derivatives in out keep what the caller put there.
    if (kind == lmf_kind::c) {
        *out.f = lam[0];
        return;
    }
    // For each local variable, the full variables it is built from and its derivative with respect
    // to each of them.
    std::array<slot_map, 5> map{};
    double x[5];
    if (common) {
        x[0] = v[0] + v[1];
        // Squared gradient of the total density, hence the doubled mixed term. The same factor 2
        // returns as the weight of slot 4 in the map below, and the two must agree.
        x[1] = v[2] + 2.0 * v[3] + v[4];
        x[2] = v[5] + v[6];
        x[3] = v[7] + v[8];
        // Q = h1 + 2 h2 + h3 + h4 + 2 h5 + h6 over the variables 10, 12, 13, 15, 14, 11.
        x[4] = v[9] + 2.0 * v[11] + v[12] + v[14] + 2.0 * v[13] + v[10];
        map = {slot_map{{1, 2}, {1.0, 1.0}}, slot_map{{3, 4, 5}, {1.0, 2.0, 1.0}}, slot_map{{6, 7}, {1.0, 1.0}},
               slot_map{{8, 9}, {1.0, 1.0}}, slot_map{{10, 11, 13, 15, 12, 14}, {1.0, 1.0, 1.0, 1.0, 2.0, 2.0}}};
    } else {
        // Same-spin variables only: the mixed ones, 4 and 12 to 15, do not enter a per-spin mixing
        // function. Each local variable is then a plain copy, so its map has a single slot.
        const std::array<int, 5> sl = spin ? std::array<int, 5>{2, 5, 7, 9, 11} : std::array<int, 5>{1, 3, 6, 8, 10};
        for (int k = 0; k < 5; ++k) {
            x[k] = v[sl[k] - 1];
            map[k] = one(sl[k]);
        }
    }
    // Each variable is seeded with its own derivative direction, and that index must match its
    // position in map.
    const N5 rho = N5::var(x[0], 0), gam = N5::var(x[1], 1), tau = N5::var(x[2], 2), l = N5::var(x[3], 3),
             q = N5::var(x[4], 4);
    N5 a;
    switch (kind) {
    case lmf_kind::t:
        a = t_value(lam[0], rho, gam, tau);
        // The formula does not depend on l or q, so their maps are reset; the other cases do the
        // same for the variables they leave out.
        map[3] = map[4] = slot_map{};
        break;
    case lmf_kind::s: {
        // These are the square roots of the cg values in g_value, since sqrt(gamma) enters here
        // instead of gamma.
        const double cs = common ? 0.1616204596739955 : 0.1282782438530422;
        a = erf(lam[0] * 1.2599210498948732 * cs * sqrt(gam) / pow(rho, 4.0 / 3.0));
        map[2] = map[3] = map[4] = slot_map{};
        break;
    }
    case lmf_kind::g:
        a = g_value(lam, common, rho, gam, l, q);
        map[2] = slot_map{};
        break;
    // lam[0] is already the constant term of z, so the t factor must not apply it again.
    default: // gt: the t factor with unit prefactor
        a = g_value(lam, common, rho, gam, l, q) * t_value(1.0, rho, gam, tau);
        break;
    }
    lhd::put(a, map, out, true);
}

// Translates the number from the settings. The order is not that of growing complexity: 3 is the
// product form gt and 4 is plain g. The default branch returns no value and relies on quit ending
// the run.
lmf_kind lmf_kind_of(std::int64_t ilmf) {
    switch (ilmf) {
    case 0:
        return lmf_kind::c;
    case 1:
        return lmf_kind::t;
    case 2:
        return lmf_kind::s;
    case 3:
        return lmf_kind::gt;
    case 4:
        return lmf_kind::g;
    default:
        quit("Requested LMF not implemented!");
    }
}

// The constant variants set the value alone at every order and ignore the spin flag.
void c_lmf_r0(const double& lam1, fdtypes::fd0& out, const bool&) { out.f = lam1; }
void c_lmf_r1(const double& lam1, fdtypes::fd1& out, const bool&) { out.f = lam1; }
void c_lmf_r2(const double& lam1, fdtypes::fd2& out, const bool&) { out.f = lam1; }

namespace {
// Builds the variable array in the order the slot maps expect. h1 and h6 land in variables 10 and
// 11, which the per-spin path reads as q of alpha and beta; the four between them are used only
// for the totals.
std::array<double, fdtypes::nvar> pack(double ra, double rb, double gaa, double gab, double gbb, double ta,
                                       double tb, double la, double lb, const double* h) {
    std::array<double, fdtypes::nvar> v{};
    v[0] = ra;
    v[1] = rb;
    v[2] = gaa;
    v[3] = gab;
    v[4] = gbb;
    v[5] = ta;
    v[6] = tb;
    v[7] = la;
    v[8] = lb;
    // contraction order h1..h6 -> variables 10, 12, 13, 15, 14, 11
    v[9] = h[0];
    v[11] = h[1];
    v[12] = h[2];
    v[14] = h[3];
    v[13] = h[4];
    v[10] = h[5];
    return v;
}
constexpr double no_h[6] = {0, 0, 0, 0, 0, 0};
} // namespace

// Per-spin wrapper for forms without l and q, which are passed as zero. The flag selects the spin,
// and unused lam entries are padded with zeros.
#define QX_DEF_T(name, rec, kind, com)                                                                     \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub, rec& out,        \
              const bool& flag) {                                                                            \
        const double lam[5] = {lam1, 0, 0, 0, 0};                                                           \
        lmf_eval(kind, com, lam, pack(rhoa, rhob, gaa, gab, gbb, taua, taub, 0, 0, no_h), flag,              \
                 fdtypes::view(out));                                                                        \
    }
// Spin-total counterpart: it has no flag, and the false passed on is not read when com is true.
#define QX_DEF_CT(name, rec, kind, com)                                                                    \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub, rec& out) {      \
        const double lam[5] = {lam1, 0, 0, 0, 0};                                                           \
        lmf_eval(kind, com, lam, pack(rhoa, rhob, gaa, gab, gbb, taua, taub, 0, 0, no_h), false,             \
                 fdtypes::view(out));                                                                        \
    }
// The form takes no tau, so 1 is passed as a placeholder that does not affect the result.
#define QX_DEF_S(name, rec, kind, com)                                                                     \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, rec& out, const bool& flag) {                            \
        const double lam[5] = {lam1, 0, 0, 0, 0};                                                           \
        lmf_eval(kind, com, lam, pack(rhoa, rhob, gaa, gab, gbb, 1, 1, 0, 0, no_h), flag, fdtypes::view(out)); \
    }
#define QX_DEF_CS(name, rec, kind, com)                                                                    \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, rec& out) {                                              \
        const double lam[5] = {lam1, 0, 0, 0, 0};                                                           \
        lmf_eval(kind, com, lam, pack(rhoa, rhob, gaa, gab, gbb, 1, 1, 0, 0, no_h), false, fdtypes::view(out)); \
    }
// Full argument list, shared by g and gt because both need all five lam values and the
// second-derivative contractions.
#define QX_DEF_G(name, rec, kind, com)                                                                     \
    void name(const double& lam1, const double& lam2, const double& lam3, const double& lam4,                \
              const double& lam5, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub,                  \
              const double& la, const double& lb, const double& h1, const double& h2, const double& h3,      \
              const double& h4, const double& h5, const double& h6, rec& out, const bool& flag) {            \
        const double lam[5] = {lam1, lam2, lam3, lam4, lam5};                                               \
        const double h[6] = {h1, h2, h3, h4, h5, h6};                                                       \
        lmf_eval(kind, com, lam, pack(rhoa, rhob, gaa, gab, gbb, taua, taub, la, lb, h), flag,               \
                 fdtypes::view(out));                                                                        \
    }
#define QX_DEF_CG(name, rec, kind, com)                                                                    \
    void name(const double& lam1, const double& lam2, const double& lam3, const double& lam4,                \
              const double& lam5, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub,                  \
              const double& la, const double& lb, const double& h1, const double& h2, const double& h3,      \
              const double& h4, const double& h5, const double& h6, rec& out) {                              \
        const double lam[5] = {lam1, lam2, lam3, lam4, lam5};                                               \
        const double h[6] = {h1, h2, h3, h4, h5, h6};                                                       \
        lmf_eval(kind, com, lam, pack(rhoa, rhob, gaa, gab, gbb, taua, taub, la, lb, h), false,              \
                 fdtypes::view(out));                                                                        \
    }
// Defines the three orders of one function. They differ only in the record type; the evaluator
// computes through second order whichever is asked for.
#define QX_DEF_ORDERS(macro, base, kind, com)                                                              \
    macro(base##_r0, fdtypes::fd0, kind, com) macro(base##_r1, fdtypes::fd1, kind, com)                      \
        macro(base##_r2, fdtypes::fd2, kind, com)

// The com argument must fit the macro: false with those that take a spin flag, true with the C
// variants.
QX_DEF_ORDERS(QX_DEF_T, t_lmf, lmf_kind::t, false)
QX_DEF_ORDERS(QX_DEF_CT, ct_lmf, lmf_kind::t, true)
QX_DEF_ORDERS(QX_DEF_S, s_lmf, lmf_kind::s, false)
QX_DEF_ORDERS(QX_DEF_CS, cs_lmf, lmf_kind::s, true)
QX_DEF_ORDERS(QX_DEF_G, g_lmf, lmf_kind::g, false)
QX_DEF_ORDERS(QX_DEF_CG, cg_lmf, lmf_kind::g, true)
QX_DEF_ORDERS(QX_DEF_G, gt_lmf, lmf_kind::gt, false)
QX_DEF_ORDERS(QX_DEF_CG, cgt_lmf, lmf_kind::gt, true)

} // namespace qx
