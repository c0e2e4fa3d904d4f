// Basis functions, densities and operator matrices on grid batches: decay radii, the evaluators against
// psi4 1.3.2's BasisFunctions (tests/data/dft/psi4_basis_functions.py) and finite differences, the
// screened batch evaluation, and the dense-block/tail density and matrix routines against brute force.
#include "dftlib/xc_batch.hpp"
#include "dftlib/xc_batch_matrices.hpp"
#include "dftlib/xc_history.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/fortran_unit.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <regex>
#include <vector>

namespace {

using i64 = std::int64_t;
using qx::grid_shells;

std::vector<double> zeros(i64 n) {
    return std::vector<double>(std::size_t(n), 0.0);
}

// One shell of one primitive on an atom at the origin.
grid_shells one_shell(int l, double a, double c) {
    qx::shell sh;
    sh.l = l;
    sh.alpha = {a};
    sh.contr = {c};
    return qx::make_grid_shells(qx::make_basis_view({sh}, {1}, 1), {0.0, 0.0, 0.0});
}

grid_shells water_shells(bool every_shell_near) {
    const auto& ref = xctest::water_functions();
    grid_shells b = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
    if (every_shell_near) {
        b.shldst.assign(std::size_t(b.nshell), 1e300);
    } else {
        qx::fg1dstmax(b.shldst, b);
    }
    return b;
}

TEST(DecayRadii, OnePrimitiveShellsAndTheirScaling) {
    std::vector<double> d;
    qx::fg0dstmax(d, one_shell(1, 1.0, 1.0));
    EXPECT_NEAR(d[0], 3.8193, 1e-4);
    qx::fg0dstmax(d, one_shell(1, 0.5, 1.0));
    EXPECT_NEAR(d[0], 7.6426, 1e-4);
    qx::fg1dstmax(d, one_shell(0, 1.0, 1.0));
    EXPECT_NEAR(d[0], 3.8218, 1e-4);
    qx::fg0dstmax(d, one_shell(0, 1.0, 1.0));
    EXPECT_EQ(d[0], 0.0);
    // a negative radial function has a negative reference: the first step does not exceed it
    qx::fg0dstmax(d, one_shell(1, 1.0, -1.0));
    EXPECT_DOUBLE_EQ(d[0], 1.25 * 0.5);
    // the stored radius meets the criterion: R(s) <= R(s0) / 10 for the value search
    qx::fg0dstmax(d, one_shell(2, 0.8, 1.0));
    const double s0 = 1.0 / 0.8, s = d[0];
    EXPECT_LE(s * std::exp(-0.8 * s), 0.1 * s0 * std::exp(-0.8 * s0));
    EXPECT_GT(s / 1.1 * std::exp(-0.8 * s / 1.1), 0.1 * s0 * std::exp(-0.8 * s0));
}

TEST(DecayRadii, VanishingRadialFunctionStopsNamingTheShell) {
    std::vector<double> d;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fg0dstmax(d, one_shell(1, 1.0, 0.0)); }),
              "decay radius of shell 1 not found <fg0dstmax>");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fg1dstmax(d, one_shell(0, 1.0, std::nan(""))); }),
              "decay radius of shell 1 not found <fg1dstmax>");
}

TEST(Estimates, NormalisationFollowsTheDoubleFactorialForEveryL) {
    using std::numbers::pi;
    for (i64 lp1 = 1; lp1 <= 14; ++lp1) {
        const i64 l = lp1 - 1;
        double df = 1.0;
        for (i64 k = 2 * l + 1; k > 1; k -= 2) df *= double(k);
        const double n = std::sqrt(std::pow(2.0 / pi, 1.5) * std::pow(4.0, double(l)) / df);
        EXPECT_NEAR(qx::estimate_norm(lp1) / n, 1.0, 1e-13) << lp1;
    }
    EXPECT_NEAR(qx::estimate_norm(9), 0.03108, 1e-5);
}

TEST(Estimates, BoundTheRadialFactorAndItsDerivatives) {
    // at r = 0 the derivative factor is 1; beyond, q2estimate >= qestimate
    EXPECT_DOUBLE_EQ(qx::qestimate(1, 2.0, 0.0), qx::estimate_norm(1) * std::pow(2.0, 0.75));
    EXPECT_DOUBLE_EQ(qx::q2estimate(1, 2.0, 0.0), qx::qestimate(1, 2.0, 0.0));
    for (double s : {0.1, 1.0, 4.0, 25.0}) {
        for (i64 lp1 = 1; lp1 <= 5; ++lp1) EXPECT_GE(qx::q2estimate(lp1, 0.7, s), qx::qestimate(lp1, 0.7, s));
    }
}

// All records of every water function on psi4's points, every shell evaluated.
TEST(BatchFunctions, SecondDerivativesEqualPsi4) {
    const auto& ref = xctest::water_functions();
    const grid_shells b = water_shells(true);
    qx::batch_functions f;
    qx::funct_3(ref.pts.data(), 1e-300, ref.npts, b, f);
    ASSERT_EQ(f.nsig, ref.nbf);
    double worst = 0.0;
    for (i64 k = 0; k < f.nsig; ++k) {
        const i64 mu = f.ibf[std::size_t(k)] - 1;
        for (i64 p = 0; p < ref.npts; ++p) {
            const double* g = f.fgrad.data() + 3 * (k * ref.npts + p);
            const double* h = f.fhess.data() + 6 * (k * ref.npts + p);
            const double ours[10] = {f.fval[std::size_t(k * ref.npts + p)], g[0], g[1], g[2], h[0], h[1], h[2],
                                     h[3], h[4], h[5]};
            for (int q = 0; q < 10; ++q) {
                const double r = ref.at(p, mu, q);
                worst = std::max(worst, std::abs(ours[q] - r) / std::max(1.0, std::abs(r)));
            }
        }
    }
    EXPECT_LT(worst, 1e-12);
}

TEST(BatchFunctions, GradientsMatchCentralDifferences) {
    const auto& ref = xctest::water_functions();
    const grid_shells b = water_shells(true);
    const i64 n = 20;
    std::vector<double> pts(ref.pts.begin(), ref.pts.begin() + 3 * n);
    qx::batch_functions f, fp, fm;
    qx::funct_3(pts.data(), 1e-300, n, b, f);
    // by function index, since the order depends on the sizes of each batch
    auto by_index = [&](const qx::batch_functions& g, i64 mu, i64 p, int q) {
        for (i64 k = 0; k < g.nsig; ++k) {
            if (g.ibf[std::size_t(k)] != mu) continue;
            return q == 0 ? g.fval[std::size_t(k * n + p)] : g.fgrad[std::size_t(3 * (k * n + p) + q - 1)];
        }
        return std::nan("");
    };
    const double h = 1e-4;
    double worst = 0.0;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> a = pts, m = pts;
        for (i64 p = 0; p < n; ++p) {
            a[std::size_t(3 * p + c)] += h;
            m[std::size_t(3 * p + c)] -= h;
        }
        qx::funct_2(a.data(), 1e-300, n, b, fp);
        qx::funct_2(m.data(), 1e-300, n, b, fm);
        for (i64 k = 0; k < f.nsig; ++k) {
            const i64 mu = f.ibf[std::size_t(k)];
            for (i64 p = 0; p < n; ++p) {
                // value -> gradient, gradient -> second derivatives
                const double dv = (by_index(fp, mu, p, 0) - by_index(fm, mu, p, 0)) / (2 * h);
                worst = std::max(worst, std::abs(dv - f.fgrad[std::size_t(3 * (k * n + p) + c)]));
                for (int e = 0; e < 3; ++e) {
                    const double dg = (by_index(fp, mu, p, e + 1) - by_index(fm, mu, p, e + 1)) / (2 * h);
                    const int pair[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
                    worst = std::max(worst, std::abs(dg - f.fhess[std::size_t(6 * (k * n + p) + pair[c][e])]));
                }
            }
        }
    }
    EXPECT_LT(worst, 1e-7);
}

// With thrfun -> 0 every function is returned and equals a direct evaluation of its shell.
TEST(BatchFunctions, ScreeningOffEqualsDirectEvaluation) {
    const auto& ref = xctest::water_functions();
    const grid_shells b = water_shells(false);
    qx::batch_functions f1, f2;
    qx::funct_1(ref.pts.data(), 1e-300, 50, b, f1);
    qx::funct_2(ref.pts.data(), 1e-300, 50, b, f2);
    ASSERT_EQ(f1.nsig, ref.nbf);
    ASSERT_EQ(f2.nsig, ref.nbf);
    for (i64 k = 0; k < ref.nbf; ++k) {
        for (i64 p = 0; p < 50; ++p) {
            const i64 m1 = f1.ibf[std::size_t(k)] - 1, m2 = f2.ibf[std::size_t(k)] - 1;
            EXPECT_NEAR(f1.fval[std::size_t(k * 50 + p)], ref.at(p, m1, 0), 1e-12);
            EXPECT_NEAR(f2.fval[std::size_t(k * 50 + p)], ref.at(p, m2, 0), 1e-12);
            EXPECT_NEAR(f2.fgrad[std::size_t(3 * (k * 50 + p) + 1)], ref.at(p, m2, 2), 1e-12);
        }
        if (k > 0) {
            EXPECT_GE(f1.fmax[std::size_t(k - 1)], f1.fmax[std::size_t(k)]);
        }
    }
}

TEST(BatchFunctions, FarBatchAndRaisedThreshold) {
    const grid_shells b = water_shells(false);
    const double far[6] = {0.0, 0.0, 12.0, 0.5, 0.0, 12.5};
    qx::batch_functions f;
    // nothing is near: the reference size is the estimate of the most diffuse shell at the nearest point
    qx::funct_2(far, 1e-30, 2, b, f);
    ASSERT_GT(f.nsig, 0);
    for (i64 k = 0; k < f.nsig; ++k) EXPECT_GT(f.fmax[std::size_t(k)], 0.0);
    const i64 loose = f.nsig;
    qx::funct_2(far, 1e-6, 2, b, f);
    EXPECT_LT(f.nsig, loose);
    // raising the threshold only shortens the list of a near batch
    const auto& ref = xctest::water_functions();
    qx::batch_functions a, c;
    qx::funct_1(ref.pts.data(), 1e-8, 10, b, a);
    qx::funct_1(ref.pts.data(), 1e-3, 10, b, c);
    EXPECT_LE(c.nsig, a.nsig);
    for (i64 k = 0; k < c.nsig; ++k) EXPECT_EQ(c.fmax[std::size_t(k)], a.fmax[std::size_t(k)]);
}

// Far from every atom the reference size H is the estimate of the shell with the smallest product of
// exponent and squared distance; that shell passes its own estimate exactly when H^2 exceeds thrfun.
// With one evaluated function the list is that function; the gradient member keeps a function that
// vanishes on the batch but whose derivative does not.
TEST(BatchFunctions, ReferenceShellOneFunctionAndDerivativeSizes) {
    const grid_shells b = water_shells(false);
    const double far[3] = {0.0, 0.0, 12.0};
    i64 best = 0;
    double bp = 1e300, sbest = 0.0;
    for (i64 k = 0; k < b.nshell; ++k) {
        const double* xa = b.xyzat.data() + 3 * (b.shlatom[std::size_t(k)] - 1);
        const double s = (far[0] - xa[0]) * (far[0] - xa[0]) + (far[1] - xa[1]) * (far[1] - xa[1]) +
                         (far[2] - xa[2]) * (far[2] - xa[2]);
        ASSERT_GE(s, b.shldst[std::size_t(k)]); // nothing is near
        if (b.shlexpmin[std::size_t(k)] * s < bp) {
            bp = b.shlexpmin[std::size_t(k)] * s;
            best = k;
            sbest = s;
        }
    }
    const double h = qx::qestimate(b.shllp1[std::size_t(best)], b.shlexpmin[std::size_t(best)], sbest);
    const i64 first = b.shlfun[std::size_t(best)];
    auto holds_best = [&](double thrfun) {
        qx::batch_functions f;
        qx::funct_1(far, thrfun, 1, b, f);
        for (i64 k = 0; k < f.nsig; ++k) {
            if (f.ibf[std::size_t(k)] == first) {
                EXPECT_EQ(f.fmax[std::size_t(k)], h);
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(holds_best(h * h * (1.0 - 1e-9)));
    EXPECT_FALSE(holds_best(h * h * (1.0 + 1e-9)));

    // one s function near its atom: the list is that function, its size the largest absolute value
    const grid_shells s1 = [] {
        grid_shells g = one_shell(0, 0.8, 1.0);
        g.shldst.assign(1, 1e300);
        return g;
    }();
    const double two[6] = {0.2, 0.0, 0.0, 0.0, 0.0, 0.9};
    qx::batch_functions one;
    qx::funct_1(two, 1e-12, 2, s1, one);
    ASSERT_EQ(one.nsig, 1);
    EXPECT_EQ(one.ibf[0], 1);
    EXPECT_EQ(one.fmax[0], std::max(std::abs(one.fval[0]), std::abs(one.fval[1])));

    // a p shell on the y axis: p_x and p_z vanish there, their x and z derivatives do not
    grid_shells p1 = one_shell(1, 0.8, 1.0);
    p1.shldst.assign(1, 1e300);
    const double on_y[3] = {0.0, 0.7, 0.0};
    qx::batch_functions v, g;
    qx::funct_1(on_y, 1e-12, 1, p1, v);
    qx::funct_2(on_y, 1e-12, 1, p1, g);
    ASSERT_EQ(v.nsig, 1);
    EXPECT_EQ(v.ibf[0], 2);
    ASSERT_EQ(g.nsig, 3);
    std::vector<i64> kept(g.ibf.begin(), g.ibf.begin() + 3);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<i64>{1, 2, 3}));
}

TEST(BatchFunctions, EmptyShellListIsRefused) {
    grid_shells b;
    qx::batch_functions f;
    const double p[3] = {0, 0, 0};
    EXPECT_EQ(qxtest::fatal_text([&] { qx::funct_1(p, 1e-10, 1, b, f); }), "Empty shell list <funct_1>");
}

// The second-derivative member keeps a function whose size equals the relative threshold (the value and
// gradient members drop it); a shell whose squared extent equals the batch's nearest squared distance is
// judged as a far shell; work arrays memory cannot hold stop naming them.
TEST(BatchFunctions, SecondDerivativeMemberEdges) {
    const auto& ref = xctest::water_functions();
    const grid_shells near = water_shells(true);
    qx::batch_functions all;
    qx::funct_3(ref.pts.data(), 1e-300, 5, near, all);
    ASSERT_GT(all.nsig, 0);
    const double h = all.fmax[0]; // every shell is near: the largest size is the reference
    double t = h * h;
    while (t / h < h) t = std::nextafter(t, 1e300);
    while (t / h > h) t = std::nextafter(t, 0.0);
    ASSERT_EQ(t / h, h);
    qx::batch_functions f3, f2;
    qx::funct_3(ref.pts.data(), t, 5, near, f3);
    qx::funct_2(ref.pts.data(), t, 5, near, f2);
    EXPECT_EQ(f3.nsig, 1);
    EXPECT_EQ(f3.ibf[0], all.ibf[0]);
    EXPECT_EQ(f2.nsig, 0);

    const double pt[3] = {0.3, -0.4, 1.7};
    auto with_extent = [&](double shift) {
        grid_shells b = water_shells(false);
        for (i64 k = 0; k < b.nshell; ++k) {
            const double* xa = b.xyzat.data() + 3 * (b.shlatom[std::size_t(k)] - 1);
            const double dx = pt[0] - xa[0], dy = pt[1] - xa[1], dz = pt[2] - xa[2];
            const double d2 = dx * dx + dy * dy + dz * dz;
            b.shldst[std::size_t(k)] = shift < 0 ? 0.0 : (shift > 0 ? std::nextafter(d2, 1e300) : d2);
        }
        qx::batch_functions f;
        qx::funct_3(pt, 1e-10, 1, b, f);
        return std::pair{f.fmax, f.ibf};
    };
    const auto equal = with_extent(0), far = with_extent(-1), inside = with_extent(1);
    EXPECT_EQ(equal, far);
    EXPECT_NE(equal.first, inside.first);

    if (!qxtest::address_sanitized) {
        qx::batch_functions big;
        const auto [what, out] = qxtest::fatal_output([&] { qx::funct_3(pt, 1e-10, i64(1) << 50, near, big); });
        EXPECT_EQ(what, " abnormal termination");
        EXPECT_NE(out.find("Allocation failure for iql, aj, adst, adstmin, fm in <funct_3>"), std::string::npos)
            << out;
    }
}

// The general evaluators give the closed-form members' columns for d; for g shells they match central
// differences of their own values.
TEST(ShellEvaluators, GeneralMembersAgreeWithClosedForms) {
    const grid_shells b = one_shell(4, 0.9, 1.3);
    const double c[2] = {0.7, -0.3}, a[2] = {1.1, 0.4};
    const double d[6] = {0.3, -0.2, 0.5, -0.7, 0.1, 0.25};
    double s[2];
    for (int p = 0; p < 2; ++p) s[p] = d[3 * p] * d[3 * p] + d[3 * p + 1] * d[3 * p + 1] + d[3 * p + 2] * d[3 * p + 2];
    std::vector<double> x(10 * 2 * 15), y(10 * 2 * 15);
    qx::fg2l2(2, 2, s, c, a, d, x.data());
    qx::fg2ln(3, 2, 2, 5, 10, s, c, a, d, y.data(), b.kx.data(), b.ky.data(), b.kz.data());
    for (int i = 0; i < 10 * 2 * 6; ++i) EXPECT_DOUBLE_EQ(x[std::size_t(i)], y[std::size_t(i)]);
    qx::fg1l3(2, 2, s, c, a, d, x.data());
    qx::fg1ln(4, 2, 2, 11, 20, s, c, a, d, y.data(), b.kx.data(), b.ky.data(), b.kz.data());
    for (int i = 0; i < 4 * 2 * 10; ++i) EXPECT_DOUBLE_EQ(x[std::size_t(i)], y[std::size_t(i)]);
    // g shell: second derivatives against differences of the gradients
    const double h = 1e-4;
    qx::fg2ln(5, 1, 2, 21, 35, s, c, a, d, x.data(), b.kx.data(), b.ky.data(), b.kz.data());
    for (int e = 0; e < 3; ++e) {
        double dp[3] = {d[0], d[1], d[2]}, dm[3] = {d[0], d[1], d[2]};
        dp[e] += h;
        dm[e] -= h;
        const double sp = dp[0] * dp[0] + dp[1] * dp[1] + dp[2] * dp[2], sm = dm[0] * dm[0] + dm[1] * dm[1] + dm[2] * dm[2];
        std::vector<double> gp(4 * 15), gm(4 * 15);
        qx::fg1ln(5, 1, 2, 21, 35, &sp, c, a, dp, gp.data(), b.kx.data(), b.ky.data(), b.kz.data());
        qx::fg1ln(5, 1, 2, 21, 35, &sm, c, a, dm, gm.data(), b.kx.data(), b.ky.data(), b.kz.data());
        const int pos[3][3] = {{4, 7, 8}, {7, 5, 9}, {8, 9, 6}};
        for (int j = 0; j < 15; ++j) {
            EXPECT_NEAR((gp[std::size_t(4 * j)] - gm[std::size_t(4 * j)]) / (2 * h), x[std::size_t(10 * j + 1 + e)], 1e-8);
            for (int q = 0; q < 3; ++q)
                EXPECT_NEAR((gp[std::size_t(4 * j + 1 + q)] - gm[std::size_t(4 * j + 1 + q)]) / (2 * h),
                            x[std::size_t(10 * j + pos[e][q])], 1e-7);
        }
    }
    // a point on the atom: s gives (sum c, 0, 0, 0), p_x gives (0, sum c, 0, 0)
    const double o[3] = {0, 0, 0}, z = 0.0;
    qx::fg1l0(1, 2, &z, c, a, o, x.data());
    EXPECT_DOUBLE_EQ(x[0], 0.4);
    EXPECT_EQ(x[1], 0.0);
    qx::fg1l1(1, 2, &z, c, a, o, x.data());
    EXPECT_EQ(x[0], 0.0);
    EXPECT_DOUBLE_EQ(x[1], 0.4);
    // an s shell's values need no displacements: R = sum c exp(-a s) at each point
    qx::fg0l0(2, 2, s, c, a, nullptr, x.data());
    for (int p = 0; p < 2; ++p)
        EXPECT_DOUBLE_EQ(x[std::size_t(p)], 0.7 * std::exp(-1.1 * s[p]) - 0.3 * std::exp(-0.4 * s[p]));
}

// ---------------------------------------------------------------- densities and matrices

struct batch_case {
    qx::batch_functions f;
    std::vector<i64> ioff;
    std::vector<double> p1, p2; // packed symmetric matrices
    i64 npts = 40, nbf = 0, ntri = 0;
    std::vector<double> vxcg;   // 4 x npts
};

batch_case make_case() {
    batch_case c;
    const auto& ref = xctest::water_functions();
    const grid_shells b = water_shells(false);
    qx::funct_2(ref.pts.data() + 3 * 60, 1e-300, c.npts, b, c.f);
    c.nbf = b.nbf;
    c.ntri = c.nbf * (c.nbf + 1) / 2;
    for (i64 i = 1; i <= c.nbf; ++i) c.ioff.push_back(i * (i - 1) / 2);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (i64 k = 0; k < c.ntri; ++k) {
        c.p1.push_back(u(gen));
        c.p2.push_back(u(gen));
    }
    for (i64 k = 0; k < 4 * c.npts; ++k) c.vxcg.push_back(u(gen));
    return c;
}

double pel(const batch_case& c, const std::vector<double>& p, i64 mu, i64 nu) {
    return p[std::size_t(c.ioff[std::size_t(std::max(mu, nu) - 1)] + std::min(mu, nu) - 1)];
}

TEST(BatchDensities, EqualBruteForceWithHalfGradient) {
    const batch_case c = make_case();
    const i64 n = c.npts, ns = c.f.nsig;
    std::vector<double> pf = zeros(n * ns), rho = zeros(n), rhog = zeros(4 * n), dl;
    for (i64 nspin : {1, 2}) {
        qx::ondes_1(n, ns, nspin, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), 1e-300, 2.0, 1.0, c.f.fval.data(),
                    pf.data(), c.p1.data(), rho.data(), dl);
        qx::ondes_2(n, ns, nspin, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), 1e-300, 2.0, 1.0, c.f.fval.data(),
                    c.f.fgrad.data(), pf.data(), c.p1.data(), rhog.data(), dl);
        const double diag = nspin == 1 ? 2.0 : 1.0;
        for (i64 p = 0; p < n; ++p) {
            double r = 0.0, g[3] = {0, 0, 0};
            for (i64 k = 0; k < ns; ++k) {
                for (i64 j = 0; j < ns; ++j) {
                    const i64 mu = c.f.ibf[std::size_t(k)], nu = c.f.ibf[std::size_t(j)];
                    const double w = pel(c, c.p1, mu, nu) * (mu == nu ? diag : 1.0);
                    const double fk = c.f.fval[std::size_t(k * n + p)], fj = c.f.fval[std::size_t(j * n + p)];
                    r += w * fk * fj;
                    for (int e = 0; e < 3; ++e) g[e] += w * c.f.fgrad[std::size_t(3 * (k * n + p) + e)] * fj;
                }
            }
            // g is one half of the gradient of r: each pair enters once with grad phi_k phi_j
            EXPECT_NEAR(rho[std::size_t(p)], r, 1e-12);
            EXPECT_NEAR(rhog[std::size_t(4 * p)], r, 1e-12);
            for (int e = 0; e < 3; ++e) EXPECT_NEAR(rhog[std::size_t(4 * p + 1 + e)], g[e], 1e-11);
        }
    }
}

TEST(BatchDensities, ScreenedTailStaysWithinItsBound) {
    const batch_case c = make_case();
    const i64 n = c.npts, ns = c.f.nsig;
    std::vector<double> pf = zeros(n * ns), full = zeros(n), cut = zeros(n), dl;
    qx::ondes_1(n, ns, 2, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), 1e-300, 2.0, 1.0, c.f.fval.data(),
                pf.data(), c.p1.data(), full.data(), dl);
    // a cut between the sizes leaves the smallest functions to the tail
    const double c0 = 0.5 * (c.f.fmax[std::size_t(ns - 4)] + c.f.fmax[std::size_t(ns - 3)]);
    const double thr = 2.0 * c0 * c0;
    ASSERT_LT(qx::dense_block_size(c.f.fmax.data(), ns, std::sqrt(thr / 2.0), 2.0), ns);
    qx::ondes_1(n, ns, 2, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), thr, 2.0, 1.0, c.f.fval.data(), pf.data(),
                c.p1.data(), cut.data(), dl);
    for (i64 p = 0; p < n; ++p) EXPECT_LE(std::abs(full[std::size_t(p)] - cut[std::size_t(p)]), double(ns * ns) * thr);
}

TEST(BatchMatrices, EqualBruteForceInBothSpinBlocks) {
    const batch_case c = make_case();
    const i64 n = c.npts, ns = c.f.nsig;
    std::vector<double> v0 = zeros(n);
    for (i64 p = 0; p < n; ++p) v0[std::size_t(p)] = c.vxcg[std::size_t(4 * p)];
    qx::onf_work w;
    for (bool grad : {false, true}) {
        std::vector<double> fm(std::size_t(2 * c.ntri), 0.0);
        // alpha potential with +1, beta potential (here the negated one) with -1
        std::vector<double> va = c.vxcg, vb = c.vxcg, wa = v0, wb = v0;
        for (auto& x : vb) x *= -0.5;
        for (auto& x : wb) x *= -0.5;
        for (int spin = 0; spin < 2; ++spin) {
            const double sg = spin == 0 ? 1.0 : -1.0;
            if (grad) {
                qx::onf_2(c.ntri, 2, n, ns, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), 1e-300, sg, 1.0, 2.0,
                          c.f.fval.data(), c.f.fgrad.data(), spin == 0 ? va.data() : vb.data(), fm.data(), w);
            } else {
                qx::onf_1(c.ntri, 2, n, ns, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), 1e-300, sg, 1.0, 2.0,
                          c.f.fval.data(), spin == 0 ? wa.data() : wb.data(), fm.data(), w);
            }
        }
        for (i64 k = 0; k < ns; ++k) {
            for (i64 j = 0; j <= k; ++j) {
                double e = 0.0;
                for (i64 p = 0; p < n; ++p) {
                    const double* v = c.vxcg.data() + 4 * p;
                    const double fk = c.f.fval[std::size_t(k * n + p)], fj = c.f.fval[std::size_t(j * n + p)];
                    const double* gk = c.f.fgrad.data() + 3 * (k * n + p);
                    const double* gj = c.f.fgrad.data() + 3 * (j * n + p);
                    e += 2.0 * v[0] * fk * fj;
                    if (grad) e += (v[1] * gk[0] + v[2] * gk[1] + v[3] * gk[2]) * fj + fk * (v[1] * gj[0] + v[2] * gj[1] + v[3] * gj[2]);
                }
                const i64 mu = c.f.ibf[std::size_t(k)], nu = c.f.ibf[std::size_t(j)];
                const i64 pos = c.ioff[std::size_t(std::max(mu, nu) - 1)] + std::min(mu, nu) - 1;
                // F_a + F_b = e - e/2, F_a - F_b = e + e/2
                EXPECT_NEAR(fm[std::size_t(pos)], 0.5 * e, 1e-12);
                EXPECT_NEAR(fm[std::size_t(c.ntri + pos)], 1.5 * e, 1e-12);
            }
        }
    }
}

TEST(BatchMatrices, NothingBelowThePairCutAndZeroGradientFactorReducesToLda) {
    const batch_case c = make_case();
    const i64 n = c.npts, ns = c.f.nsig;
    qx::onf_work w;
    std::vector<double> fm(std::size_t(c.ntri), 0.0);
    const double big = c.f.fmax[0] * c.f.fmax[0] * 1.01;
    std::vector<double> v0(std::size_t(n), 1.0), vg(std::size_t(4 * n), 0.0);
    qx::onf_1(c.ntri, 1, n, ns, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), big, 1.0, 1.0, 2.0, c.f.fval.data(),
              v0.data(), fm.data(), w);
    for (double x : fm) EXPECT_EQ(x, 0.0);
    for (i64 p = 0; p < n; ++p) vg[std::size_t(4 * p)] = 1.0;
    std::vector<double> f1(std::size_t(c.ntri), 0.0), f2(std::size_t(c.ntri), 0.0);
    qx::onf_1(c.ntri, 1, n, ns, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), 1e-8, 1.0, 1.0, 2.0, c.f.fval.data(),
              v0.data(), f1.data(), w);
    qx::onf_2(c.ntri, 1, n, ns, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), 1e-8, 1.0, 1.0, 2.0, c.f.fval.data(),
              c.f.fgrad.data(), vg.data(), f2.data(), w);
    for (i64 k = 0; k < c.ntri; ++k) EXPECT_NEAR(f1[std::size_t(k)], f2[std::size_t(k)], 1e-13);
}

// A dense block that memory cannot hold (2^20 functions of equal size on one point: a block of 2^40
// elements) stops the run naming the work arrays and the member, for each of the three members. (A
// sanitized build reports such a request itself instead of failing it.)
TEST(BatchMatrices, DenseBlockBeyondMemoryStopsNamingTheMember) {
    if (qxtest::address_sanitized) {
        GTEST_SKIP();
    }
    const i64 ns = i64(1) << 20;
    std::vector<i64> ioff(static_cast<std::size_t>(ns)), ibf(static_cast<std::size_t>(ns));
    for (i64 k = 0; k < ns; ++k) {
        ioff[std::size_t(k)] = k * (k + 1) / 2;
        ibf[std::size_t(k)] = k + 1;
    }
    const std::vector<double> fmax(static_cast<std::size_t>(ns), 1.0), fval(fmax), fgrad(3 * fmax.size(), 0.1),
        v(5, 0.5);
    double fm[1] = {0.0};
    qx::onf_work w;
    const i64 ntri = ns * (ns + 1) / 2;
    const struct {
        int member;
        const char* message;
    } cases[] = {{1, "Allocation failure for floc, oval in <onf_1>"},
                 {2, "Allocation failure for floc, oval in <onf_2>"},
                 {3, "Allocation failure for floc, (d)oval in <onf_3>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const auto [what, out] = qxtest::fatal_output([&] {
            if (c.member == 1) {
                qx::onf_1(ntri, 1, 1, ns, ioff.data(), ibf.data(), fmax.data(), 1e-10, 1.0, 1.0, 0.0, fval.data(),
                          v.data(), fm, w);
            } else if (c.member == 2) {
                qx::onf_2(ntri, 1, 1, ns, ioff.data(), ibf.data(), fmax.data(), 1e-10, 1.0, 1.0, 0.0, fval.data(),
                          fgrad.data(), v.data(), fm, w);
            } else {
                qx::onf_3(ntri, 1, 1, ns, ioff.data(), ibf.data(), fmax.data(), 1e-10, 1.0, 1.0, 0.0, fval.data(),
                          fgrad.data(), v.data(), fm, w);
            }
        });
        EXPECT_EQ(what, " abnormal termination");
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(fm[0], 0.0);
    }
}

// The square-matrix variant: each pair once, at (later, earlier) for the dense block and (earlier, tail)
// for the tail; with the mirror added, the packed result.
TEST(BatchMatrices, SquareVariantHoldsEachPairOnce) {
    const batch_case c = make_case();
    const i64 n = c.npts, ns = c.f.nsig, nbf = c.nbf;
    // a cut inside the sizes so that a tail exists
    const double c0 = 0.5 * (c.f.fmax[std::size_t(ns - 4)] + c.f.fmax[std::size_t(ns - 3)]);
    const double thr = c0 * c0;
    ASSERT_LT(qx::dense_block_size(c.f.fmax.data(), ns, c0, 2.0), ns);
    qx::onf_work w;
    std::vector<double> packed(std::size_t(2 * c.ntri), 0.0), f(std::size_t(nbf * nbf), 0.0), f2 = f;
    qx::onf_2(c.ntri, 2, n, ns, c.ioff.data(), c.f.ibf.data(), c.f.fmax.data(), thr, -1.0, 1.0, 2.0, c.f.fval.data(),
              c.f.fgrad.data(), c.vxcg.data(), packed.data(), w);
    qx::pri_onf_2(f.data(), f2.data(), nbf, 2, n, ns, c.f.ibf.data(), c.f.fmax.data(), thr, -1.0, 1.0, 2.0,
                  c.f.fval.data(), c.f.fgrad.data(), c.vxcg.data(), w);
    i64 pos = 0;
    for (i64 i = 0; i < nbf; ++i) {
        for (i64 j = 0; j <= i; ++j, ++pos) {
            const double a = f[std::size_t(j * nbf + i)], b = f[std::size_t(i * nbf + j)];
            if (i != j) {
                EXPECT_TRUE(a == 0.0 || b == 0.0) << i << " " << j;
            }
            EXPECT_NEAR(i == j ? a : a + b, packed[std::size_t(pos)], 1e-13);
            const double a2 = f2[std::size_t(j * nbf + i)], b2 = f2[std::size_t(i * nbf + j)];
            EXPECT_NEAR(i == j ? a2 : a2 + b2, packed[std::size_t(c.ntri + pos)], 1e-13);
        }
    }
    // a diagonal factor other than 1 is a fault of the parallel layer's caller
    std::vector<double> v0 = zeros(n);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool stopped = false;
    try {
        qx::pri_onf_1(f.data(), f2.data(), nbf, 1, n, ns, c.f.ibf.data(), c.f.fmax.data(), thr, 1.0, 0.5, 2.0,
                      c.f.fval.data(), v0.data(), w);
    } catch (const qx::fatal&) {
        stopped = true;
    }
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stopped);
    EXPECT_NE(err.find("failure in pri_onf_1"), std::string::npos) << err;
}

// With a cut inside the sizes the tail keeps exactly the pairs its rules name, and what it keeps equals the
// brute-force sums over those pairs: values, gradients and the gradient-gradient (kinetic) term.
TEST(BatchDensities, ScreenedTailEqualsBruteForceOverTheKeptPairs) {
    const batch_case c = make_case();
    const i64 n = c.npts, ns = c.f.nsig, nq = 5;
    const std::vector<double>& fm = c.f.fmax;
    const double c0 = 0.5 * (fm[std::size_t(ns - 6)] + fm[std::size_t(ns - 5)]);
    // a small density maximum keeps the dense cut sqrt(thr / (2 dmax)) at c0 with a low pair threshold
    const double dmax = 1e-3, thr = 2.0 * dmax * c0 * c0;
    const i64 nd = qx::dense_block_size(fm.data(), ns, c0, 2.0);
    ASSERT_LT(nd, ns - 1);
    std::vector<double> pf = zeros(n * ns), dpf = zeros(3 * n * ns), rhog = zeros(4 * n), rt = zeros(nq * n), dl;
    qx::ondes_2(n, ns, 1, c.ioff.data(), c.f.ibf.data(), fm.data(), thr, 2.0, dmax, c.f.fval.data(), c.f.fgrad.data(),
                pf.data(), c.p1.data(), rhog.data(), dl);
    qx::ondes_3(n, ns, nq, 1, c.ioff.data(), c.f.ibf.data(), fm.data(), thr, 2.0, dmax, c.f.fval.data(),
                c.f.fgrad.data(), pf.data(), dpf.data(), c.p1.data(), rt.data(), dl);
    i64 kept = 0, dropped = 0;
    for (i64 p = 0; p < n; ++p) {
        double r = 0.0, g[3] = {0, 0, 0}, t = 0.0;
        for (i64 k = 0; k < ns; ++k) {
            for (i64 j = 0; j < ns; ++j) {
                const i64 mu = c.f.ibf[std::size_t(k)], nu = c.f.ibf[std::size_t(j)];
                const double pk = pel(c, c.p1, mu, nu);
                const i64 hi = std::max(k, j), lo = std::min(k, j);
                // a tail pair (hi past the dense block, lo before it) is kept when |P| fmax(lo) > thr / fmax(hi)
                const bool keep = hi < nd || (hi != lo && std::abs(pk) * fm[std::size_t(lo)] > thr / fm[std::size_t(hi)]);
                if (p == 0 && k > j) ++(keep ? kept : dropped);
                if (!keep) continue;
                const double w = pk * (mu == nu ? 2.0 : 1.0);
                const double fk = c.f.fval[std::size_t(k * n + p)], fj = c.f.fval[std::size_t(j * n + p)];
                const double* gk = c.f.fgrad.data() + 3 * (k * n + p);
                const double* gj = c.f.fgrad.data() + 3 * (j * n + p);
                r += w * fk * fj;
                for (int e = 0; e < 3; ++e) g[e] += w * gk[e] * fj;
                t += w * (gk[0] * gj[0] + gk[1] * gj[1] + gk[2] * gj[2]);
            }
        }
        EXPECT_NEAR(rhog[std::size_t(4 * p)], r, 1e-12);
        EXPECT_NEAR(rt[std::size_t(nq * p)], r, 1e-12);
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(rhog[std::size_t(4 * p + 1 + e)], g[e], 1e-11);
            EXPECT_NEAR(rt[std::size_t(nq * p + 1 + e)], g[e], 1e-11);
        }
        EXPECT_NEAR(rt[std::size_t(nq * p + 4)], t, 1e-10);
    }
    // the case has both kinds of tail pairs
    EXPECT_GT(kept, nd * (nd - 1) / 2);
    EXPECT_GT(dropped, 0);
}

TEST(BatchMatrices, ScreenedTailEqualsBruteForceOverTheKeptPairs) {
    const batch_case c = make_case();
    const i64 n = c.npts, ns = c.f.nsig;
    const std::vector<double>& fm = c.f.fmax;
    const double c0 = 0.5 * (fm[std::size_t(ns - 6)] + fm[std::size_t(ns - 5)]);
    const double thr = c0 * c0;
    const i64 nd = qx::dense_block_size(fm.data(), ns, c0, 2.0);
    ASSERT_LT(nd, ns - 1);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> vm = zeros(5 * n), v0 = zeros(n), vg = zeros(4 * n);
    for (double& x : vm) x = u(gen);
    for (i64 p = 0; p < n; ++p) {
        v0[std::size_t(p)] = vm[std::size_t(5 * p)];
        for (int e = 0; e < 4; ++e) vg[std::size_t(4 * p + e)] = vm[std::size_t(5 * p + e)];
    }
    struct form {
        const char* name;
        int level; // 0 values, 1 gradients, 2 with the kinetic term
    };
    for (const form fo : {form{"onf_1", 0}, form{"onf_2", 1}, form{"onf_3", 2}}) {
        SCOPED_TRACE(fo.name);
        qx::onf_work w;
        std::vector<double> f(std::size_t(c.ntri), 0.0);
        if (fo.level == 0)
            qx::onf_1(c.ntri, 1, n, ns, c.ioff.data(), c.f.ibf.data(), fm.data(), thr, 1.0, 1.0, 2.0,
                      c.f.fval.data(), v0.data(), f.data(), w);
        else if (fo.level == 1)
            qx::onf_2(c.ntri, 1, n, ns, c.ioff.data(), c.f.ibf.data(), fm.data(), thr, 1.0, 1.0, 2.0,
                      c.f.fval.data(), c.f.fgrad.data(), vg.data(), f.data(), w);
        else
            qx::onf_3(c.ntri, 1, n, ns, c.ioff.data(), c.f.ibf.data(), fm.data(), thr, 1.0, 1.0, 2.0,
                      c.f.fval.data(), c.f.fgrad.data(), vm.data(), f.data(), w);
        i64 kept = 0, dropped = 0;
        std::vector<double> ref(std::size_t(c.ntri), 0.0);
        for (i64 k = 0; k < ns; ++k) {
            for (i64 j = 0; j <= k; ++j) {
                // the dense block whole; a tail pair when fmax(k) fmax(j) passes thr
                const bool keep = k < nd || (k != j && fm[std::size_t(k)] * fm[std::size_t(j)] > thr);
                if (k > j && k >= nd) ++(keep ? kept : dropped);
                if (!keep) continue;
                double e = 0.0;
                for (i64 p = 0; p < n; ++p) {
                    const double* v = vm.data() + 5 * p;
                    const double fk = c.f.fval[std::size_t(k * n + p)], fj = c.f.fval[std::size_t(j * n + p)];
                    const double* gk = c.f.fgrad.data() + 3 * (k * n + p);
                    const double* gj = c.f.fgrad.data() + 3 * (j * n + p);
                    e += 2.0 * v[0] * fk * fj;
                    if (fo.level >= 1)
                        e += (v[1] * gk[0] + v[2] * gk[1] + v[3] * gk[2]) * fj +
                             fk * (v[1] * gj[0] + v[2] * gj[1] + v[3] * gj[2]);
                    if (fo.level == 2) e += 2.0 * v[4] * (gk[0] * gj[0] + gk[1] * gj[1] + gk[2] * gj[2]);
                }
                const i64 mu = c.f.ibf[std::size_t(k)], nu = c.f.ibf[std::size_t(j)];
                ref[std::size_t(c.ioff[std::size_t(std::max(mu, nu) - 1)] + std::min(mu, nu) - 1)] += e;
            }
        }
        for (i64 x = 0; x < c.ntri; ++x) EXPECT_NEAR(f[std::size_t(x)], ref[std::size_t(x)], 1e-12) << x;
        EXPECT_GT(kept, 0);
        EXPECT_GT(dropped, 0);
        if (fo.level != 2) continue;
        // two matrices, the second with s1 = -1, and the diagonal factor 2: the diagonal elements of the
        // dense block count twice, every other element (tail diagonals never added) as before, the
        // second matrix the negative of the first
        std::vector<double> f2(std::size_t(2 * c.ntri), 0.0);
        qx::onf_3(c.ntri, 2, n, ns, c.ioff.data(), c.f.ibf.data(), fm.data(), thr, -1.0, 2.0, 2.0, c.f.fval.data(),
                  c.f.fgrad.data(), vm.data(), f2.data(), w);
        std::vector<bool> core_diag(std::size_t(c.ntri), false);
        for (i64 k = 0; k < nd; ++k) {
            const i64 mu = c.f.ibf[std::size_t(k)];
            core_diag[std::size_t(c.ioff[std::size_t(mu - 1)] + mu - 1)] = true;
        }
        for (i64 x = 0; x < c.ntri; ++x) {
            const double want = (core_diag[std::size_t(x)] ? 2.0 : 1.0) * f[std::size_t(x)];
            EXPECT_NEAR(f2[std::size_t(x)], want, 1e-12) << x;
            EXPECT_EQ(f2[std::size_t(c.ntri + x)], -f2[std::size_t(x)]) << x;
        }
    }
}

TEST(BatchMatrices, DenseBlockSizeOfEqualTail) {
    const double f[5] = {1.0, 0.5, 0.01, 0.01, 0.01};
    EXPECT_EQ(qx::dense_block_size(f, 5, 0.1, 2.0), 2);
    const double g[5] = {1.0, 0.5, 0.09, 0.01, 0.01};
    EXPECT_EQ(qx::dense_block_size(g, 5, 0.1, 0.5), 3);
    EXPECT_EQ(qx::dense_block_size(g, 3, 0.1, 0.5), 3); // one function below the cut joins the block
}

// ---------------------------------------------------------------- histories

class History : public testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("qx_xc_history_" + std::to_string(::getpid()));
        qx::fio::open_spec s;
        s.file = path_.string();
        s.status = qx::fio::file_status::replace;
        s.form = qx::fio::file_form::unformatted;
        ASSERT_EQ(qx::fio::open(unit, s), 0);
    }
    void TearDown() override {
        qx::fio::close(unit, false);
    }
    static constexpr i64 unit = 143;
    std::filesystem::path path_;
};

TEST_F(History, WeightedSumsOfTheStoredRecords) {
    const double w[3] = {0.5, 2.0, -1.0};
    double r1[2] = {1.0, 2.0}, r2[2] = {10.0, 20.0}, r3[2] = {100.0, 200.0}, out[2];
    qx::rw_diff_array(r1, w, 7.0, true, 2, 1, unit);
    qx::rw_diff_array(out, w, 1.0, false, 2, 2, unit); // count 2 reads record 1 alone
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    qx::rw_diff_array(r2, w, 7.0, true, 2, 2, unit);
    qx::rw_diff_array(out, w, -1.0, false, 2, 3, unit);
    qx::rw_diff_array(r3, w, 7.0, true, 2, 3, unit);
    qx::rw_diff_array(out, w, -1.0, false, 2, 4, unit);
    EXPECT_DOUBLE_EQ(out[0], -(0.5 * 1.0 + 2.0 * 10.0 - 100.0));
    EXPECT_DOUBLE_EQ(out[1], -(0.5 * 2.0 + 2.0 * 20.0 - 200.0));
    // count 1 starts anew: only the new record is left
    double r9[2] = {9.0, 9.0};
    qx::rw_diff_array(r9, w, 1.0, true, 2, 1, unit);
    qx::rw_diff_array(out, w, 1.0, false, 2, 1, unit);
    EXPECT_DOUBLE_EQ(out[0], 4.5);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::rw_diff_array(out, w, 1.0, false, 2, 3, unit); }),
              "I/O error in rw_diff_array");
}

TEST_F(History, ShortRecordFailsTheRead) {
    const double w[1] = {1.0};
    double r[3] = {1.0, 2.0, 3.0};
    qx::rw_diff_array(r, w, 1.0, true, 2, 1, unit);
    testing::internal::CaptureStdout();
    std::string what;
    try {
        qx::rw_diff_array(r, w, 1.0, false, 3, 2, unit);
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(what, "I/O error in rw_diff_array");
    // the failure line, then the status as a free-format line (leading blank, items separated by blanks)
    EXPECT_TRUE(std::regex_search(out, std::regex("Reading of unit 143 failed <rw_diff_array>!\n Iostatus =  -?[0-9]+\n")))
        << out;
}

} // namespace
