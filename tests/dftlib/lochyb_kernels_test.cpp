// Per-point kernels of the local hybrids: records, mixing functions, calibration and damping, LB94,
// short-range and self-interaction-corrected LDA correlation.
#include "dftlib/lh_calib.hpp"
#include "dftlib/lh_fdtypes.hpp"
#include "dftlib/lh_kernels.hpp"
#include "dftlib/lh_lmf.hpp"
#include "dftlib/lh_sic.hpp"
#include "dftlib/lochyb_input.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace {

using namespace qx;
using fdtypes::fd0;
using fdtypes::fd1;
using fdtypes::fd2;
using vars = std::array<double, fdtypes::nvar>;

// A point with distinct, positive values for every variable (contractions and Laplacians of both signs
// appear in the second point).
constexpr vars base_point{0.37, 0.23, 0.21, 0.07, 0.11, 0.4, 0.29, -0.8, 0.35, 0.05, 0.03,
                          0.02, 0.015, 0.025, 0.04, 0.03, 0.01, 0.02, 0.012};
// Slot 4, the product of the two spin gradients, is negative here, as a dot product may be. The
// last four slots are zero, where a purely relative step would vanish; the floor in h_of gives
// them a step of 5e-8.
constexpr vars second_point{0.9, 0.061, 0.5, -0.02, 0.004, 2.1, 0.03, 1.3, -0.05, -0.4, 0.001,
                            0.07, -0.003, 0.002, -0.2, 0.0, 0.0, 0.0, 0.0};

// Relative step 1e-6, with a floor so that small variables do not drown the difference in rounding.
double h_of(const vars& v, int k) { return 1e-6 * std::max(std::abs(v[k]), 0.05); }

// A kernel as a function of the 19 variables at a given order (0, 1, 2) into a zeroed fd2 record.
using kernel = std::function<void(const vars&, int, fd2&)>;

// Each call starts from a new zeroed record, so members that add to their record and members that
// assign give the same result here, and derivatives above the asked order stay zero.
fd2 eval(const kernel& k, const vars& v, int order) {
    fd2 r;
    k(v, order, r);
    return r;
}

// floor: the size below which a value counts as small (differences of it are rounding-limited).
void expect_rel(double got, double want, double rel, const std::string& what, double floor = 1e-8) {
    // The tolerance is relative down to the floor and absolute below it: with rel 1e-6 and floor
    // 1e-8 an expected 0 still allows a deviation of 1e-14.
    EXPECT_NEAR(got, want, rel * std::max(std::abs(want), floor)) << what;
}

// The largest magnitude among the value and the first derivatives. Second derivatives are left
// out, so that one huge entry among them cannot loosen the tolerance.
double scale_of(const fd2& r) {
    double s = std::abs(r.f);
    for (double d : r.d) {
        s = std::max(s, std::abs(d));
    }
    return s;
}

// Order 1 against central differences of order 0 (slots in `slots1`), order 2 against central
// differences of order 1 (every pair of those slots, derivative of the first slot along the second).
void check_derivatives(const std::string& name, const kernel& k, const vars& v, const std::set<int>& slots1,
                       bool order1 = true) {
    // The same point at all three orders. The value and the first derivatives are compared exactly
    // below, so a change to the arithmetic of one order must be made in the others too.
    const fd2 r1 = eval(k, v, 1), r2 = eval(k, v, 2), r0 = eval(k, v, 0);
    // A difference quotient loses digits in proportion to the size of the whole record. With a
    // scale of 5 the floor is 0.05, and small entries are then held to 5e-8 instead of to an
    // unreachable relative limit.
    const double floor = std::max(1e-8, 1e-2 * scale_of(r1));
    EXPECT_EQ(r0.f, r1.f) << name;
    EXPECT_EQ(r1.f, r2.f) << name;
    // The loop covers all 19 slots and not just slots1, so a kernel that writes a derivative for a
    // variable it should not depend on is caught. Slots count from 1, array entries from 0.
    for (int s = 1; s <= fdtypes::nvar; ++s) {
        EXPECT_EQ(r1.d[s - 1], r2.d[s - 1]) << name << " slot " << s;
        vars p = v, m = v;
        const double h = h_of(v, s - 1);
        p[s - 1] += h;
        m[s - 1] -= h;
        // Switched off for kernels whose first-derivative entries are not the derivative of f,
        // such as lb94, which stores a potential there. The comparison of order 2 with order 1
        // below still holds for them.
        if (order1) {
            const double fd = (eval(k, p, 0).f - eval(k, m, 0).f) / (2 * h);
            if (slots1.count(s) != 0) {
                expect_rel(r1.d[s - 1], fd, 1e-6, name + " d" + std::to_string(s), floor);
            } else {
                EXPECT_EQ(r1.d[s - 1], 0.0) << name << " untouched slot " << s;
            }
        }
        const fd2 rp = eval(k, p, 1), rm = eval(k, m, 1);
        for (int i : slots1) {
            if (fdtypes::dd_index(i, s) != fdtypes::dd_index(std::min(i, s), std::max(i, s))) {
                continue;
            }
            // dd_pairs gives the two variables of a place in their stored order. Only the order
            // that starts with i is compared; when both variables are in slots1, the swapped visit
            // is passed over here and the pair is met once with the roles exchanged.
            const auto& pr = fdtypes::dd_pairs()[fdtypes::dd_index(i, s) - 1];
            if (pr[0] != i) {
                continue; // each pair checked along the second of its variables
            }
            const double fd = (rp.d[i - 1] - rm.d[i - 1]) / (2 * h);
            expect_rel(r2.dd[fdtypes::dd_index(i, s) - 1], fd, 1e-6,
                       name + " dd(" + std::to_string(i) + "," + std::to_string(s) + ")", floor);
        }
    }
}

// Copies a record of any order into the common fd2 form. The requires tests drop the copy of d or
// dd at compile time where the record has no such member, which is what lets fd0 and fd1 pass
// through the same template.
template <class R> void to(fd2& r, const R& x, int order) {
    r.f = x.f;
    if constexpr (requires { x.d; }) {
        if (order >= 1) {
            r.d = x.d;
        }
    }
    if constexpr (requires { x.dd; }) {
        if (order >= 2) {
            r.dd = x.dd;
        }
    }
}

// Runs member r0, r1 or r2 by order.
#define QX_BY_ORDER(call0, call1, call2)                                                                   \
    [=](const vars& v, int order, fd2& out) {                                                              \
        (void)v;                                                                                           \
        if (order == 0) {                                                                                  \
            fd0 o;                                                                                         \
            call0;                                                                                         \
            to(out, o, 0);                                                                                 \
        } else if (order == 1) {                                                                           \
            fd1 o;                                                                                         \
            call1;                                                                                         \
            to(out, o, 1);                                                                                 \
        } else {                                                                                           \
            fd2 o;                                                                                         \
            call2;                                                                                         \
            to(out, o, 2);                                                                                 \
        }                                                                                                  \
    }

// h1..h6 of a variable set in contraction order.
#define QX_H(v) v[9], v[11], v[12], v[14], v[13], v[10]
// The argument list of the g and gt members before the record: five parameters, then the variables.
#define QX_GARGS g[0], g[1], g[2], g[3], g[4], v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], QX_H(v)

TEST(LochybRecords, ZeroingAndSecondDerivativeLayout) {
    fd2 r;
    r.f = 1;
    r.d.fill(2);
    r.dd.fill(3);
    fdtypes::fd2_def(r);
    EXPECT_EQ(r.f, 0.0);
    for (double x : r.dd) {
        EXPECT_EQ(x, 0.0);
        // A negative zero would pass the comparison with 0.0, so the sign bit is looked at
        // separately.
        EXPECT_FALSE(std::signbit(x));
    }
    fdtypes::fdop1 o;
    o.vhess.fill(1);
    fdtypes::fdop1_def(o);
    EXPECT_EQ(o.vhess[5], 0.0);
    // Every pair of variables has its own place, and the places fill 1..190.
    std::set<int> seen;
    for (int i = 1; i <= 19; ++i) {
        for (int j = i; j <= 19; ++j) {
            EXPECT_EQ(fdtypes::dd_index(i, j), fdtypes::dd_index(j, i));
            seen.insert(fdtypes::dd_index(i, j));
        }
    }
    // 19 variables form 19 * 20 / 2 = 190 unordered pairs. 190 different places with smallest 1
    // and largest 190 leave neither a gap nor a shared place.
    EXPECT_EQ(seen.size(), 190u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 190);
    // Variables i and j and their place p all count from 1; a place is turned into an index of dd
    // by subtracting 1.
    struct pos {
        int i, j, p;
    };
    // Positions from the block table: h1..h6 are the variables 10, 12, 13, 15, 14, 11.
    for (const pos& c : {pos{1, 1, 1}, pos{1, 2, 2}, pos{2, 2, 3}, pos{3, 3, 4}, pos{3, 5, 6}, pos{5, 5, 9},
                         pos{6, 6, 10}, pos{9, 9, 15}, pos{10, 10, 16}, pos{10, 12, 17}, pos{10, 11, 21},
                         pos{11, 11, 36}, pos{16, 16, 37}, pos{1, 3, 47}, pos{1, 6, 50}, pos{1, 11, 59},
                         pos{2, 3, 64}, pos{3, 6, 81}, pos{4, 6, 95}, pos{5, 19, 122}, pos{6, 8, 123},
                         pos{7, 9, 126}, pos{6, 10, 127}, pos{7, 11, 138}, pos{6, 16, 139}, pos{7, 19, 146},
                         pos{8, 10, 147}, pos{9, 19, 166}, pos{10, 16, 167}, pos{11, 19, 190}}) {
        // The diagonal blocks come first: the six contractions take 6 * 7 / 2 = 21 places, 16 to
        // 36. The mixed blocks follow from 47. Variable 1 with 3 to 9 takes 47 to 53, with h1 to
        // h6 54 to 59, and with 16 to 19 60 to 63, so the pair (2,3) starts at 64.
        EXPECT_EQ(fdtypes::dd_index(c.i, c.j), c.p) << c.i << "," << c.j;
    }
}

struct lmf_case {
    const char* name;
    kernel k;
    // The variables the value depends on, counted from 1. check_derivatives demands an exact zero
    // for the others, so a slot missing here fails just as a wrong derivative does.
    std::set<int> slots;
};

// Builds the mixing functions as kernels for one spin channel. The flag reaches only the
// spin-resolved forms; the common ones (ct, cs, cg, cgt) take both channels and list the slots of
// both. The order of the list matters, because the equal-spin test picks its pairs by position.
std::vector<lmf_case> lmf_cases(bool beta) {
    // The kernels capture these by value, the array included, so they stay valid after this
    // function has returned.
    const double l1 = 0.7, g[5] = {0.3, 1.1, 0.4, 0.6, 0.9};
    const bool fl = beta;
    // The alpha and beta sets mirror each other: density 1 or 2, gradient square 3 or 5, tau 6 or
    // 7. The g and gt forms add the Laplacian 8 or 9 and the channel's own contraction 10 or 11.
    const std::set<int> ta = beta ? std::set<int>{2, 5, 7} : std::set<int>{1, 3, 6};
    const std::set<int> sa = beta ? std::set<int>{2, 5} : std::set<int>{1, 3};
    const std::set<int> ga = beta ? std::set<int>{2, 5, 9, 11} : std::set<int>{1, 3, 8, 10};
    const std::set<int> gta = beta ? std::set<int>{2, 5, 7, 9, 11} : std::set<int>{1, 3, 6, 8, 10};
    // The slots 16 to 19 are used by none of the mixing functions; tpig1 is the one that reads two
    // of them.
    const std::set<int> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return {
        {"c", QX_BY_ORDER(c_lmf_r0(l1, o, fl), c_lmf_r1(l1, o, fl), c_lmf_r2(l1, o, fl)), {}},
        {"t",
         QX_BY_ORDER(t_lmf_r0(l1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], o, fl),
                     t_lmf_r1(l1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], o, fl),
                     t_lmf_r2(l1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], o, fl)),
         ta},
        {"ct",
         QX_BY_ORDER(ct_lmf_r0(l1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], o),
                     ct_lmf_r1(l1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], o),
                     ct_lmf_r2(l1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], o)),
         {1, 2, 3, 4, 5, 6, 7}},
        {"s",
         QX_BY_ORDER(s_lmf_r0(l1, v[0], v[1], v[2], v[3], v[4], o, fl),
                     s_lmf_r1(l1, v[0], v[1], v[2], v[3], v[4], o, fl),
                     s_lmf_r2(l1, v[0], v[1], v[2], v[3], v[4], o, fl)),
         sa},
        {"cs",
         QX_BY_ORDER(cs_lmf_r0(l1, v[0], v[1], v[2], v[3], v[4], o), cs_lmf_r1(l1, v[0], v[1], v[2], v[3], v[4], o),
                     cs_lmf_r2(l1, v[0], v[1], v[2], v[3], v[4], o)),
         {1, 2, 3, 4, 5}},
        {"g",
         QX_BY_ORDER(
             g_lmf_r0(QX_GARGS, o, fl),
             g_lmf_r1(QX_GARGS, o, fl),
             g_lmf_r2(QX_GARGS, o,
                      fl)),
         ga},
        {"cg",
         QX_BY_ORDER(
             cg_lmf_r0(QX_GARGS, o),
             cg_lmf_r1(QX_GARGS, o),
             cg_lmf_r2(QX_GARGS, o)),
         {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"gt",
         QX_BY_ORDER(
             gt_lmf_r0(QX_GARGS, o, fl),
             gt_lmf_r1(QX_GARGS, o, fl),
             gt_lmf_r2(QX_GARGS, o,
                       fl)),
         gta},
        {"cgt",
         QX_BY_ORDER(
             cgt_lmf_r0(QX_GARGS, o),
             cgt_lmf_r1(QX_GARGS, o),
             cgt_lmf_r2(QX_GARGS, o)),
         all},
    };
}

TEST(LochybMixing, DerivativesAgainstDifferences) {
    for (bool beta : {false, true}) {
        for (const auto& c : lmf_cases(beta)) {
            // The second point brings negative contractions and a negative gradient product, so a
            // form that holds only for positive input fails there.
            for (const vars& v : {base_point, second_point}) {
                check_derivatives(std::string(c.name) + (beta ? " beta" : " alpha"), c.k, v, c.slots);
            }
        }
    }
}

TEST(LochybMixing, CommonFormsEqualSpinResolvedAtEqualSpins) {
    const vars v = base_point;
    vars eq{};
    // A closed-shell density: both channels carry the alpha values, every contraction the same q.
    eq = {v[0], v[0], v[2], v[2], v[2], v[5], v[5], v[7], v[7], v[9], v[9], v[9], v[9], v[9], v[9]};
    // Both lists are the same. The pairs below select t with ct, s with cs, g with cg and gt with
    // cgt; the constant at position 0 has no common partner.
    const auto spin = lmf_cases(false), both = lmf_cases(false);
    for (auto [s, c] : {std::pair{1, 2}, std::pair{3, 4}, std::pair{5, 6}, std::pair{7, 8}}) {
        expect_rel(eval(both[c].k, eq, 0).f, eval(spin[s].k, eq, 0).f, 1e-14, spin[s].name);
    }
}

TEST(LochybMixing, EdgeValues) {
    fd1 o;
    const vars v = base_point;
    // One-orbital density: tau is the von Weizsaecker value and t gives lambda exactly.
    t_lmf_r1(0.6, v[0], v[1], v[2], v[3], v[4], v[2] / (8 * v[0]), v[6], o, false);
    EXPECT_DOUBLE_EQ(o.f, 0.6);
    // Needed because t has just written derivatives, among them the one for tau. g does not use
    // tau and would leave that entry standing, and the loop below would then find it nonzero.
    fdtypes::fd1_def(o);
    // With the three middle parameters zero, no variable is left in the expression. It becomes the
    // constant 0.8 * 0.3 / 1.3, about 0.185, and all derivatives must be exactly zero.
    g_lmf_r1(0.3, 0, 0, 0, 0.8, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], QX_H(v), o, false);
    EXPECT_DOUBLE_EQ(o.f, 0.8 * 0.3 / 1.3);
    for (double d : o.d) {
        EXPECT_EQ(d, 0.0);
    }
    fdtypes::fd1_def(o);
    // The last parameter is a prefactor, so zero there must remove the value and the derivatives
    // whatever the other four are.
    gt_lmf_r1(0.3, 1, 1, 1, 0.0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], QX_H(v), o, false);
    EXPECT_EQ(o.f, 0.0);
    for (double d : o.d) {
        EXPECT_EQ(d, 0.0);
    }
    // Assigning members leave foreign entries as they were.
    fdtypes::fd1_def(o);
    // Slot 19 lies outside what s uses; the marker 5 would be lost if the member cleared the whole
    // record.
    o.d[18] = 5.0;
    s_lmf_r1(0.5, v[0], v[1], v[2], v[3], v[4], o, false);
    EXPECT_EQ(o.d[18], 5.0);
}

TEST(LochybMixing, BatchDispatch) {
    auto& set = lhinp::lochyb();
    // The settings are global and shared with the other tests, so each test that changes them
    // keeps a copy and writes it back at the end.
    const auto saved = set;
    // One point: density 0.3, gradient (0.1, 0, 0)/2... entries hold half the gradient and twice tau.
    const double dens[14] = {0.3, 0.05, 0.0, 0.0, 0.2, 0.1, 0.2, 0.3, 0.0, 0.0, 0.0, 0, 0, 0};
    fd1 out[1];
    set.ilmf = 0;
    set.lamda = {0.5, 0, 0, 0, 0};
    set.dftlvl = 1;
    lmf_r1(1, dens, out);
    EXPECT_EQ(out[0].f, 0.5);
    // t-lmf: gamma = (2 * 0.05)^2, tau = 0.1.
    set.ilmf = 1;
    set.dftlvl = 3;
    lmf_r1(1, dens, out);
    // The value is 0.005 / 0.24, about 0.0208. Reading the entries without the factors 2 and 1/2
    // would change gamma by 4 and tau by 2 and so be noticed.
    EXPECT_DOUBLE_EQ(out[0].f, 0.5 * 0.01 / (8 * 0.3 * 0.1));
    set.comlmf = true;
    lmf_r1(1, dens, out);
    EXPECT_DOUBLE_EQ(out[0].f, 0.5 * 0.01 / (8 * 0.3 * 0.1));
    // The common form depends on the gradient square of the total density, gamma_aa + 2 gamma_ab +
    // gamma_bb, so the derivative for the mixed product is twice the one for gamma_aa.
    EXPECT_DOUBLE_EQ(out[0].d[3], 2 * out[0].d[2]);
    set = saved;
}

// A point without gradient: the s function takes the floored gamma 8e-32, so it is tiny with finite
// derivatives; a mixing-function number outside 0..4 stops at the first point.
TEST(LochybMixing, DispatchFloorAndUnknownKind) {
    auto& set = lhinp::lochyb();
    const auto saved = set;
    const double dens[14] = {0.3, 0.0, 0.0, 0.0, 0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    fd1 out[1];
    set.ilmf = 2;
    set.comlmf = false;
    set.lamda = {1.0, 0, 0, 0, 0};
    set.dftlvl = 2;
    lmf_r1(1, dens, out);
    // Here s is about 1.8e-16, and the value about 2.6e-16. It is computed from the floored gamma,
    // because the dispatch must not pass the zero of the input on.
    const double s = 0.1282782438530422 * std::sqrt(8e-32) / std::pow(0.3, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(out[0].f, std::erf(1.2599210498948732 * s));
    EXPECT_LT(out[0].f, 1e-15);
    for (double d : out[0].d) {
        // s grows with the square root of gamma, whose slope is infinite at zero. The floor is
        // what keeps the gamma derivative finite.
        EXPECT_TRUE(std::isfinite(d));
    }
    // The signs follow from s: it falls with rising density and grows with gamma.
    EXPECT_LT(out[0].d[0], 0.0);
    EXPECT_GT(out[0].d[2], 0.0);
    // -1 is the kind that def_lochyb leaves as "not set", and 5 is the first number past the last
    // kind, so both ends of the range are tried.
    for (std::int64_t k : {-1, 5}) {
        set.ilmf = k;
        EXPECT_EQ(qxtest::fatal_text([&] { lmf_r1(1, dens, out); }), "Requested LMF not implemented!");
    }
    set = saved;
}

// The g function through the dispatch reads the Hessian entries (half the second derivatives) as the
// kernels expect them: Laplacian 2 (xx + yy + zz), contraction g.H.g with g twice the gradient entries,
// signs kept; the same variables for both channels and every contraction.
TEST(LochybMixing, DispatchHessianVariables) {
    auto& set = lhinp::lochyb();
    const auto saved = set;
    const double dens[14] = {0.3, 0.05, -0.02, 0.03, 0.2, -0.4, -0.1, 0.05, 0.02, -0.03, 0.01, 0, 0, 0};
    const double g[3] = {0.1, -0.04, 0.06};
    // The matrix holds twice the input entries, which come in the order xx, yy, zz, xy, xz, yz:
    // the -0.03 at xz, for example, becomes -0.06 in both off-diagonal places.
    const double h[3][3] = {{-0.8, 0.04, -0.06}, {0.04, -0.2, 0.02}, {-0.06, 0.02, 0.1}};
    // Summed over the full matrix this gives q = -0.009096. The off-diagonal terms count twice and
    // with their signs, so a dispatch that dropped a sign or counted xy, xz or yz once would miss
    // it.
    double q = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            q += g[i] * h[i][j] * g[j];
        }
    }
    // The expected scalars are gamma 0.0152, Laplacian -0.9 and tau 0.1, half of the 0.2 in the
    // input.
    const double gam = g[0] * g[0] + g[1] * g[1] + g[2] * g[2], lap = -0.8 - 0.2 + 0.1, tau = 0.1, rho = 0.3;
    set.ilmf = 4;
    set.lamda = {0.2, 0.7, 0.5, 0.9, 0.6};
    set.dftlvl = 4;
    const auto& l = set.lamda;
    for (bool common : {false, true}) {
        set.comlmf = common;
        // Declared inside the loop so that both rounds start from zeroed records; the entries of
        // the common form would otherwise remain in the spin-resolved comparison's way if the
        // order of the rounds changed.
        fd1 out[1], want;
        lmf_r1(1, dens, out);
        if (common) {
            cg_lmf_r1(l[0], l[1], l[2], l[3], l[4], rho, rho, gam, gam, gam, tau, tau, lap, lap, q, q, q, q, q, q, want);
        } else {
            g_lmf_r1(l[0], l[1], l[2], l[3], l[4], rho, rho, gam, gam, gam, tau, tau, lap, lap, q, q, q, q, q, q, want,
                     false);
        }
        EXPECT_NEAR(out[0].f, want.f, 1e-14) << common;
        for (std::size_t k = 0; k < want.d.size(); ++k) {
            // The deviation is absolute for derivatives up to 1 and relative above that.
            EXPECT_NEAR(out[0].d[k], want.d[k], 1e-12 * std::max(1.0, std::fabs(want.d[k]))) << common << " slot " << k + 1;
        }
    }
    set = saved;
}

// Calibration members as kernels of the variables of one spin channel.
kernel pig_kernel(int which, std::int64_t idamp, const double* pd, bool fl) {
    const std::int64_t ix = 1;
    const double f1 = 0.9, f2 = 0.6;
    // Array positions from 0 for the chosen channel: the alpha set 0, 2, 7, 9, 5, 15 corresponds
    // to the slots 1, 3, 8, 10, 6, 16 in the tests. The last one is the product of the density
    // gradient and the tau gradient.
    const int r = fl ? 1 : 0, g = fl ? 4 : 2, l = fl ? 8 : 7, q = fl ? 10 : 9, t = fl ? 6 : 5, j = fl ? 18 : 15;
    if (which == 1) {
        return QX_BY_ORDER(pig1_r0(idamp, pd, ix, f1, v[r], v[g], v[l], v[q], o, fl),
                           pig1_r1(idamp, pd, ix, f1, v[r], v[g], v[l], v[q], o, fl),
                           pig1_r2(idamp, pd, ix, f1, v[r], v[g], v[l], v[q], o, fl));
    }
    if (which == 2) {
        return QX_BY_ORDER(pig2_r0(idamp, pd, ix, f1, f2, v[r], v[g], v[l], v[q], o, fl),
                           pig2_r1(idamp, pd, ix, f1, f2, v[r], v[g], v[l], v[q], o, fl),
                           pig2_r2(idamp, pd, ix, f1, f2, v[r], v[g], v[l], v[q], o, fl));
    }
    // In the place of the second-order call stands an empty expression, so asking this kernel for
    // order 2 gives a record of zeros. Callers must stay at orders 0 and 1.
    return QX_BY_ORDER(tpig1_r0(idamp, pd, ix, f1, v[r], v[g], v[l], v[q], v[t], v[j], o, fl),
                       tpig1_r1(idamp, pd, ix, f1, v[r], v[g], v[l], v[q], v[t], v[j], o, fl),
                       (void)o);
}

TEST(LochybCalibration, ReferenceValues) {
    const double pd[5] = {0.3, 0, 0, 0, 0};
    fd0 r0;
    pig1_r0(3, pd, 1, 0.9, 0.37, 0.21, -0.8, 0.05, r0, false);
    EXPECT_NEAR(r0.f, -0.0197986659696, 1e-13);
    fd0 r2;
    // The flag is true while the arguments are the same as before: the variables are passed
    // directly, and the flag only decides which slots receive derivatives, none in an fd0.
    pig2_r0(3, pd, 1, 0.9, 0.6, 0.37, 0.21, -0.8, 0.05, r2, true);
    EXPECT_NEAR(r2.f, -0.0190777898, 1e-10);
    fd0 r3;
    tpig1_r0(3, pd, 1, 0.9, 0.37, 0.21, -0.8, 0.05, 0.4, 0.03, r3, false);
    EXPECT_NEAR(r3.f, -0.0208270172011, 1e-13);
    fd1 r1;
    pig1_r1(3, pd, 1, 0.9, 0.37, 0.21, -0.8, 0.05, r1, false);
    EXPECT_NEAR(r1.f, -0.0197986659696, 1e-13);
    // The entries 0, 2, 7 and 9 are the derivatives for density, gradient square, Laplacian and
    // contraction of the alpha channel.
    EXPECT_NEAR(r1.d[0], 0.0226795578, 1e-10);
    EXPECT_NEAR(r1.d[2], -0.0126231833, 1e-10);
    EXPECT_NEAR(r1.d[7], 0.0203282605, 1e-10);
    EXPECT_NEAR(r1.d[9], -0.00284458915, 1e-11);
}

TEST(LochybCalibration, DerivativesAgainstDifferences) {
    // One row for each damping number from 0 to 4. Number 2 is the one with two parameters; row 0
    // is a placeholder for no damping.
    const double pdamp[5][2] = {{0, 0}, {0.0042, 0}, {0.2195, 0.804}, {0.3, 0}, {0.8, 0}};
    for (std::int64_t idamp = 0; idamp <= 4; ++idamp) {
        for (int which = 1; which <= 3; ++which) {
            for (bool fl : {false, true}) {
                const std::set<int> sl = fl ? (which == 3 ? std::set<int>{2, 5, 7, 9, 11, 19} : std::set<int>{2, 5, 9, 11})
                                            : (which == 3 ? std::set<int>{1, 3, 6, 8, 10, 16} : std::set<int>{1, 3, 8, 10});
                const std::string name = "pig" + std::to_string(which) + " damp " + std::to_string(idamp);
                if (which == 3) {
                    // tpig1 has no second-order member: compare order 1 with differences of order 0 only.
                    const kernel k = pig_kernel(3, idamp, pdamp[idamp], fl);
                    // check_derivatives cannot be used here: it compares order 1 with order 2, and
                    // the zero record of order 2 would fail at once.
                    const fd2 r1 = eval(k, base_point, 1);
                    for (int s : sl) {
                        vars p = base_point, m = base_point;
                        const double h = h_of(base_point, s - 1);
                        p[s - 1] += h;
                        m[s - 1] -= h;
                        expect_rel(r1.d[s - 1], (eval(k, p, 0).f - eval(k, m, 0).f) / (2 * h), 1e-6,
                                   name + " d" + std::to_string(s));
                    }
                } else {
                    check_derivatives(name, pig_kernel(which, idamp, pdamp[idamp], fl), base_point, sl);
                }
            }
        }
    }
}

TEST(LochybCalibration, DampingFunctions) {
    const double p[2] = {0.3, 0.8};
    using dfun = std::function<std::array<double, 5>(double)>;
    const std::array<std::pair<std::array<double, 1>, dfun>, 4> cases{{
        {{0.3 * 7.795554179441507 * 7.795554179441507}, [&](double y) { return damping(1, p, y); }},
        {{0.9305257363491002 * 0.3}, [&](double y) { return damping(2, p, y); }},
        {{1.0}, [&](double y) { return damping(3, p, y); }},
        {{0.3}, [&](double y) { return damping(4, p, y); }},
    }};
    // Each function returns its value followed by four derivatives in y. The pairs hold the
    // expected value at y = 0, where the slope must vanish.
    for (const auto& [at0, f] : cases) {
        const auto d0 = f(0.0);
        EXPECT_NEAR(d0[0], at0[0], 1e-14 * at0[0]);
        EXPECT_NEAR(d0[1], 0.0, 1e-14);
        const double y = 0.7, h = 1e-5;
        const auto d = f(y), dp = f(y + h), dm = f(y - h);
        for (int k = 1; k < 5; ++k) {
            // Every derivative is compared with the difference of the entry before it, so an error
            // in one entry shows up both there and in the next.
            expect_rel(d[k], (dp[k - 1] - dm[k - 1]) / (2 * h), 1e-6, "damping derivative " + std::to_string(k));
        }
    }
    EXPECT_EQ(damping(0, p, 0.4), (std::array<double, 5>{1, 0, 0, 0, 0}));
    // Without damping pig2 is pig1.
    fd0 a, b;
    pig1_r0(0, p, 1, 0.9, 0.37, 0.21, -0.8, 0.05, a, false);
    pig2_r0(0, p, 1, 0.9, 0.6, 0.37, 0.21, -0.8, 0.05, b, false);
    // The second prefactor, 0.6, belongs to a term that exists only with damping, so it must drop
    // out here.
    EXPECT_DOUBLE_EQ(a.f, b.f);
    const double s2 = 0.01645530784602056 * 0.21 / std::pow(0.37, 8.0 / 3.0);
    const double lam = 0.01645530784602056 * -0.8 / std::pow(0.37, 5.0 / 3.0);
    // The closed form without damping. s2 is about 0.049 and lam about -0.069, which gives about
    // -0.0204. The contraction 0.05 does not appear, since it enters only through the slope of the
    // damping function.
    EXPECT_NEAR(a.f, 0.9 * std::pow(0.37, 4.0 / 3.0) * (lam - s2 / 3), 1e-15);
}

// Every calibration function is the divergence of a field that decays with the density, so over all space
// it integrates to zero: here a spherical two-Gaussian spin density on a fine radial grid, for every damping.
TEST(LochybCalibration, IntegratesToZeroOverSpace) {
    const double pd[5][2] = {{0, 0}, {0.0042, 0}, {0.2195, 0.804}, {0.3, 0}, {0.8, 0}};
    auto rho = [](double r) { return 0.5 * std::exp(-1.3 * r * r) + 0.1 * std::exp(-0.4 * r * r); };
    auto d1 = [](double r) { return -1.3 * r * std::exp(-1.3 * r * r) - 0.08 * r * std::exp(-0.4 * r * r); };
    auto d2 = [](double r) {
        return 1.3 * (2.6 * r * r - 1.0) * std::exp(-1.3 * r * r) + 0.08 * (0.8 * r * r - 1.0) * std::exp(-0.4 * r * r);
    };
    // tau: the von Weizsaecker value plus a share of the uniform-gas value
    auto tau = [&](double r) { return d1(r) * d1(r) / (8.0 * rho(r)) + 1.4 * std::pow(rho(r), 5.0 / 3.0); };
    const int n = 8000;
    const double rmax = 10.0, h = rmax / n;
    for (std::int64_t idamp = 0; idamp <= 4; ++idamp) {
        for (int which = 1; which <= 3; ++which) {
            double sum = 0.0, mag = 0.0;
            for (int k = 0; k < n; ++k) {
                // Midpoints keep the first radius at 0.000625, away from r = 0, where the term 2 g
                // / r of the Laplacian would be 0 / 0.
                const double r = (k + 0.5) * h;
                // For a spherical density the gradient is radial, so the contraction reduces to
                // the gradient square times the second radial derivative, and the Laplacian is
                // rho'' + 2 rho' / r.
                const double p = rho(r), g = d1(r), gam = g * g, lap = d2(r) + 2.0 * g / r, q = gam * d2(r);
                const double t = tau(r), j = g * (tau(r + 1e-5) - tau(r - 1e-5)) / 2e-5;
                fd0 o;
                if (which == 1) pig1_r0(idamp, pd[idamp], 1, 0.9, p, gam, lap, q, o, false);
                if (which == 2) pig2_r0(idamp, pd[idamp], 1, 0.9, 0.6, p, gam, lap, q, o, false);
                if (which == 3) tpig1_r0(idamp, pd[idamp], 1, 0.9, p, gam, lap, q, t, j, o, false);
                // The factor 4 pi of the volume element is left out in both sums, as only their
                // ratio matters.
                sum += o.f * r * r * h;
                mag += std::fabs(o.f) * r * r * h;
            }
            // Guards the next line: a function that returned zero everywhere would integrate to
            // zero as well.
            EXPECT_GT(mag, 1e-3);
            EXPECT_LT(std::fabs(sum), 1e-6 * mag) << "calibration " << which << " damping " << idamp;
        }
    }
}

// The member stores a potential in the density slot of its channel and leaves f alone, so the
// value is looked for in d and not in f.
TEST(LochybLb94, ReferenceAndEdges) {
    fd1 a, b;
    lb94_r1(0.37, 0.21, a, false);
    lb94_r1(0.37, 0.21, b, true);
    // the published LB94 potential -beta rho^(1/3) x^2 / (1 + 3 beta x asinh x), beta = 0.05,
    // x = |grad rho_s| / rho_s^(4/3), evaluated by hand
    const double x = std::sqrt(0.21) / std::pow(0.37, 4.0 / 3.0);
    EXPECT_NEAR(a.d[0], -0.05 * std::cbrt(0.37) * x * x / (1.0 + 0.15 * x * std::asinh(x)), 1e-12);
    EXPECT_NEAR(a.d[0], -0.0797335250, 1e-10);
    EXPECT_EQ(a.d[0], b.d[1]);
    EXPECT_EQ(a.d[1], 0.0);
    EXPECT_EQ(a.f, 0.0);
    fd1 z;
    // A vanishing gradient must give an exact zero and no division by zero.
    lb94_r1(0.37, 0.0, z, false);
    EXPECT_EQ(z.d[0], 0.0);
    fd0 e;
    e.f = 1.5;
    lb94_r0(0.37, 0.21, e, false);
    // The order 0 member has no slot for a potential, and a value already in the record must
    // survive the call.
    EXPECT_EQ(e.f, 1.5);
    for (bool fl : {false, true}) {
        const int r = fl ? 1 : 0, g = fl ? 4 : 2;
        const kernel k = QX_BY_ORDER(lb94_r0(v[r], v[g], o, fl), lb94_r1(v[r], v[g], o, fl), lb94_r2(v[r], v[g], o, fl));
        // The last argument turns off the comparison with differences of f, which does not change
        // here. What remains is the derivative of the potential along the variables, order 2
        // against order 1.
        check_derivatives("lb94", k, base_point, {fl ? 2 : 1}, false);
    }
}

TEST(LochybShortRange, ReferenceValuesAndLimits) {
    fd0 e;
    e.f = -0.004033767878791371;
    const double ref[3] = {-0.00361202878573009, -0.00374112054220932, -0.00303047262924106};
    for (std::int64_t s = 1; s <= 3; ++s) {
        fd0 r;
        // The fourth argument is tied to the third: 1.09698 is (4 pi / 3 * 0.137) to the power
        // -1/6. The member receives both, so they have to be kept consistent by the caller.
        sr_clda0(s, 0.45, 0.137, 1.0969793961738954, e, r);
        EXPECT_NEAR(r.f, ref[s - 1], 1e-12 * std::abs(ref[s - 1])) << s;
        fd0 r0;
        sr_clda0(s, 0.0, 0.137, 1.0969793961738954, e, r0);
        // With the range-separation parameter at zero nothing is screened, and each scheme must
        // hand back the input energy unchanged to the last bit.
        EXPECT_EQ(r0.f, e.f);
    }
    // The scaled value as a function of the two spin densities, e given with its own derivatives.
    for (std::int64_t s = 1; s <= 3; ++s) {
        const kernel k = [s](const vars& v, int order, fd2& out) {
            // Density and power are both recomputed from the shifted variables. If they were held
            // fixed, the differences would miss the part of the derivative that runs through the
            // total density.
            const double rho = v[0] + v[1], sq = std::pow(4.18879020478639 * rho, -1.0 / 6.0);
            fd2 e2;
            // Any smooth function of both densities serves as input energy, as long as its
            // derivatives are exact. Unequal exponents keep a mix-up of the two channels visible.
            // The entries dd 0, 1 and 2 are the pairs (1,1), (1,2) and (2,2).
            e2.f = -0.01 * std::pow(v[0], 1.2) * std::pow(v[1], 0.7);
            e2.d[0] = 1.2 * e2.f / v[0];
            e2.d[1] = 0.7 * e2.f / v[1];
            e2.dd[0] = 1.2 * 0.2 * e2.f / (v[0] * v[0]);
            e2.dd[1] = 1.2 * 0.7 * e2.f / (v[0] * v[1]);
            e2.dd[2] = 0.7 * -0.3 * e2.f / (v[1] * v[1]);
            if (order == 0) {
                fd0 i, o;
                i.f = e2.f;
                sr_clda0(s, 0.45, rho, sq, i, o);
                out.f = o.f;
            } else if (order == 1) {
                fd1 i, o;
                i.f = e2.f;
                i.d = e2.d;
                sr_clda1(s, 0.45, rho, sq, i, o);
                to(out, o, 1);
            } else {
                sr_clda2(s, 0.45, rho, sq, e2, out);
            }
        };
        // Only the two densities may carry derivatives; the input has no other dependence, and the
        // scheme must not add one.
        check_derivatives("sr scheme " + std::to_string(s), k, base_point, {1, 2});
    }
}

struct sic_setting {
    std::int64_t ilmf;
    bool com;
};

TEST(LochybSic, ReferenceValues) {
    auto& sc = lhinp::sicc();
    const auto saved = sc;
    // The kernels take the scheme, the parameter and the mixing function from this global record
    // and not as arguments, so these lines belong to the input of the reference values.
    sc.rstype = 1;
    sc.mue = 0.45;
    sc.ilmf = 0;
    sc.comlmf = false;
    sc.lamda = {0.3, 0, 0, 0, 0};
    fd0 r;
    sic_clda_r0(2, 0.137, 0.1, 0.2, 0.3, 0.01, r);
    EXPECT_NEAR(r.f, -0.0145019979411937, 1e-12 * 0.0145019979411937);
    const double h[6] = {0.01, 0.01, 0.01, 0.01, 0.01, 0.01};
    fd0 u;
    // The open-shell member takes both channels; the same input with selector 1 below gives a
    // different reference, which shows that the selector reaches the local correlation.
    sic_clda_u0(2, 0.137, 0.061, 0.1, 0.1, 0.1, 0.2, 0.2, 0.3, 0.3, h[0], h[1], h[2], h[3], h[4], h[5], u);
    EXPECT_NEAR(u.f, -0.00945751663083501, 1e-12 * 0.00945751663083501);
    fd0 w;
    sic_clda_u0(1, 0.137, 0.061, 0.1, 0.1, 0.1, 0.2, 0.2, 0.3, 0.3, h[0], h[1], h[2], h[3], h[4], h[5], w);
    EXPECT_NEAR(w.f, -0.00951451965922214, 1e-12 * 0.00951451965922214);
    sc = saved;
}

TEST(LochybSic, DerivativesAndClosedShell) {
    auto& sc = lhinp::sicc();
    const auto saved = sc;
    sc.rstype = 2;
    sc.mue = 0.6;
    sc.lamda = {0.4, 1.1, 0.2, 0.3, 0.8};
    for (std::int64_t sel : {1, 2}) {
        for (const sic_setting& st : {sic_setting{0, false}, sic_setting{1, false}, sic_setting{1, true},
                                      sic_setting{2, false}, sic_setting{2, true}, sic_setting{3, false},
                                      sic_setting{3, true}, sic_setting{4, false}, sic_setting{4, true}}) {
            // The kernel reads the record when it is called, not when it is built. It must
            // therefore be evaluated before the next round changes the settings.
            sc.ilmf = st.ilmf;
            sc.comlmf = st.com;
            const kernel k = QX_BY_ORDER(
                sic_clda_u0(sel, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], QX_H(v), o),
                sic_clda_u1(sel, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], QX_H(v), o),
                sic_clda_u2(sel, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], QX_H(v), o));
            // The correlation itself depends on both densities, so these two slots are present
            // even with a constant mixing function.
            std::set<int> sl{1, 2};
            const std::set<int> by_lmf[5] = {{},
                                             {3, 4, 5, 6, 7},
                                             {3, 4, 5},
                                             {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                             {3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}};
            // For kind 1, the t function, the spin-resolved form ends up with the slots 1, 2, 3,
            // 5, 6 and 7; the common form also has 4, the mixed gradient product.
            for (int s : by_lmf[st.ilmf]) {
                // spin-resolved forms see only gamma_ss, their own tau, l and contraction
                if (st.com || s == 3 || s == 5 || s == 6 || s == 7 || s == 8 || s == 9 || s == 10 || s == 11) {
                    sl.insert(s);
                }
            }
            const std::string name = "sic sel " + std::to_string(sel) + " lmf " + std::to_string(st.ilmf) +
                                     (st.com ? " common" : "");
            check_derivatives(name, k, base_point, sl);
            // Closed shell: the open-shell result at equal channels, without the beta-only entries.
            const double rs = 0.21, gs = 0.05, ts = 0.3, ls = -0.4, qs = 0.02;
            fd2 open, closed;
            sic_clda_u2(sel, rs, rs, gs, gs, gs, ts, ts, ls, ls, qs, qs, qs, qs, qs, qs, open);
            // The start value 7 tells three cases apart: an entry that is added to becomes 7 plus
            // the derivative, one that is overwritten loses the 7, and one that is left alone
            // keeps it.
            closed.d.fill(7.0);
            sic_clda_r2(sel, rs, gs, ts, ls, qs, closed);
            EXPECT_DOUBLE_EQ(closed.f, open.f) << name;
            // The closed-shell member adds to the alpha and the mixed slots only. The beta slots
            // checked below stay untouched, since they would repeat the alpha values.
            for (int s : {1, 3, 4, 6, 8, 10, 12, 13}) {
                EXPECT_DOUBLE_EQ(closed.d[s - 1], 7.0 + open.d[s - 1]) << name << " slot " << s;
            }
            for (int s : {2, 5, 7, 9, 11, 14, 15}) {
                EXPECT_EQ(closed.d[s - 1], 7.0) << name << " slot " << s;
            }
            EXPECT_DOUBLE_EQ(closed.dd[fdtypes::dd_index(1, 3) - 1], open.dd[fdtypes::dd_index(1, 3) - 1]);
            EXPECT_EQ(closed.dd[fdtypes::dd_index(2, 5) - 1], 0.0);
        }
    }
    // With the constant 0 and mu = 0 the result is the plain LDA correlation.
    sc.ilmf = 0;
    // The scheme 2 and the parameter 0.6 set above still apply. With a mixing function of zero the
    // short-range part has no weight, so they have no influence on the value.
    sc.lamda = {0, 0, 0, 0, 0};
    fd0 a;
    sic_clda_r0(2, 0.137, 0.1, 0.2, 0.3, 0.01, a);
    EXPECT_NEAR(a.f, -0.0166692152126317, 1e-12 * 0.0166692152126317);
    sc = saved;
}

TEST(LochybKernels, FatalChoices) {
    auto& sc = lhinp::sicc();
    auto& set = lhinp::lochyb();
    const auto saved_sc = sc;
    const auto saved = set;
    const double pd[5] = {0.3, 0, 0, 0, 0};
    struct fcase {
        const char* what;
        std::function<void()> f;
        const char* msg;
    };
    // Each entry sets what it needs itself, because the changes of earlier entries to the global
    // records stay in force until the loop is done.
    const std::vector<fcase> cases{
        {"damping 5", [&] { fd0 r; pig1_r0(5, pd, 1, 0.9, 0.37, 0.21, -0.8, 0.05, r, false); },
         "Damping function is not known!"},
        {"damping -1", [&] { fd1 r; tpig1_r1(-1, pd, 1, 0.9, 0.37, 0.21, -0.8, 0.05, 0.4, 0.03, r, false); },
         "Damping function is not known!"},
        {"local correlation 3",
         [&] {
             sc.ilmf = 7; // would fail later: the correlation check comes first
             fd0 r;
             sic_clda_r0(3, 0.137, 0.1, 0.2, 0.3, 0.01, r);
         },
         "None or wrong local correlation was chosen!"},
        {"sic lmf 7",
         [&] {
             // The selector 2 is valid here, so the run gets past the correlation check and
             // reaches the mixing function.
             sc.ilmf = 7;
             fd0 r;
             sic_clda_r0(2, 0.137, 0.1, 0.2, 0.3, 0.01, r);
         },
         "Requested LMF not implemented!"},
        {"range separation 0",
         [&] {
             fd0 e, r;
             sr_clda0(0, 0.45, 0.137, 1.09, e, r);
         },
         "None or wrong range-separation scheme was chosen!"},
        {"range separation 4",
         [&] {
             fd2 e, r;
             sr_clda2(4, 0.45, 0.137, 1.09, e, r);
         },
         "None or wrong range-separation scheme was chosen!"},
        {"default sic settings",
         [&] {
             // The reset leaves no usable range-separation scheme. Kind 0 is set afterwards so
             // that the stop comes from the scheme and not from the mixing function.
             lhinp::def_sicc();
             sc.ilmf = 0;
             fd1 r;
             sic_clda_r1(2, 0.137, 0.1, 0.2, 0.3, 0.01, r);
         },
         "None or wrong range-separation scheme was chosen!"},
        {"batch lmf 5",
         [&] {
             set.ilmf = 5;
             const double dens[14] = {0.3};
             fd1 out[1];
             lmf_r1(1, dens, out);
         },
         "Requested LMF not implemented!"},
    };
    for (const auto& c : cases) {
        // The message is searched for inside the captured text, so surrounding words are accepted
        // here, unlike in the exact comparisons elsewhere.
        EXPECT_NE(qxtest::fatal_text(c.f).find(c.msg), std::string::npos) << c.what;
    }
    // The entries stop in the middle of their work and cannot clean up after themselves, so both
    // records are restored once, after the last of them.
    sc = saved_sc;
    set = saved;
}

} // namespace
