// Binomial and factorial tables, primitive-pair data, recursion tables, the moment route of the Rys roots
// and the Cartesian order of the kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <libint2/boys.h>

#include "intlib/binominit.hpp"
#include "intlib/ijprim.hpp"
#include "intlib/oneint_kernels.hpp"
#include "intlib/point_potential.hpp"
#include "intlib/rys.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace {

TEST(Tables, BinomialsFactorialsAndCopies) {
    std::vector<double> b(26 * 26, -7.0);
    qx::wkbinominit(b.data(), 25);
    EXPECT_EQ(b[25 * 26 + 12], 5200300.0);
    EXPECT_EQ(b[25 * 26 + 25], 1.0);
    EXPECT_EQ(b[3 * 26 + 5], -7.0); // j > k untouched
    std::vector<double> c(16, -1.0);
    qx::binominit(c.data(), 3);
    EXPECT_EQ((std::vector<double>(c.begin() + 12, c.end())), (std::vector<double>{1, 3, 3, 1}));
    EXPECT_EQ(c[2 * 4 + 3], 0.0);
    std::vector<double> one(1, 5.0);
    qx::binominit(one.data(), 0);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(qx::fakt(0), 1.0);
    EXPECT_EQ(qx::fakt(-3), 1.0);
    EXPECT_EQ(qx::fakt(10), 3628800.0);
    const double a[6] = {1, 2, 3, 4, 5, 6};
    double t[4];
    qx::invtr(a, t, 3, 2, 2);
    EXPECT_EQ((std::vector<double>(t, t + 4)), (std::vector<double>{1, 2, 4, 5}));
    EXPECT_THROW(qx::invtr(a, t, 1, 2, 2), qx::fatal);
}

TEST(Tables, KernelOrderIsTheMonomialOrder) {
    std::vector<std::int64_t> ix(84), iy(84), iz(84);
    std::int64_t nft = 0;
    qx::monom(7, nft, ix.data(), iy.data(), iz.data(), nullptr, 84, 6, 0);
    std::size_t k = 0;
    for (int l = 0; l <= 6; ++l)
        for (const auto& t : qx::cartesian_triples(l)) {
            EXPECT_EQ(t[0], ix[k]);
            EXPECT_EQ(t[1], iy[k]);
            EXPECT_EQ(t[2], iz[k]);
            ++k;
        }
    EXPECT_EQ(static_cast<std::int64_t>(k), nft);
}

TEST(PrimitivePairs, SameCentreAndThreshold) {
    const double ea[2] = {1.0, 3.0}, ca[2] = {0.5, 0.25}, eb[1] = {2.0}, cb[1] = {2.0};
    const double A[3] = {0.1, 0.2, 0.3}, B[3] = {1.1, 0.2, 0.3};
    std::vector<double> p(2), arg(2), px(2), py(2), pz(2), pref(2), rp(2), ash(6), bsh(6), ratio(2);
    const qx::prim_pair_arrays o{p.data(),    arg.data(), px.data(),  py.data(),  pz.data(),
                                 pref.data(), rp.data(),  ash.data(), bsh.data(), ratio.data()};
    std::int64_t n = 0;
    double abx, aby, abz, r2, amin;
    qx::ijprim(0.0, n, true, abx, aby, abz, ea, ca, eb, cb, A, A, r2, 2, 1, o, amin);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(amin, 0.0);
    EXPECT_DOUBLE_EQ(pref[1], 0.25 * 2.0 / 5.0);
    EXPECT_DOUBLE_EQ(px[0], 0.1);
    qx::ijprim(0.5, n, false, abx, aby, abz, ea, ca, eb, cb, A, B, r2, 2, 1, o, amin);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(amin, 10000.0);
    qx::ijprim(10.0, n, false, abx, aby, abz, ea, ca, eb, cb, A, B, r2, 2, 1, o, amin);
    ASSERT_EQ(n, 2);
    EXPECT_DOUBLE_EQ(arg[0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(px[0], (1.0 * 0.1 + 2.0 * 1.1) / 3.0);
    EXPECT_DOUBLE_EQ(ratio[1], -2.0 * 5.0 / 3.0);
    EXPECT_DOUBLE_EQ(bsh[3], -2.0 * -1.0);
    EXPECT_DOUBLE_EQ(ash[3], 3.0 * -1.0);
    EXPECT_DOUBLE_EQ(rp[1], 0.2);
    EXPECT_DOUBLE_EQ(pref[0], 0.5 * 2.0 * std::exp(-2.0 / 3.0) / 3.0);
    // a pair exactly at the threshold is kept: mu R^2 of pair 1 is 2/3, of pair 2 6/5
    qx::ijprim(6.0 / 5.0, n, false, abx, aby, abz, ea, ca, eb, cb, A, B, r2, 2, 1, o, amin);
    EXPECT_EQ(n, 2);
    EXPECT_DOUBLE_EQ(amin, 2.0 / 3.0);
    qx::ijprim(1.0, n, false, abx, aby, abz, ea, ca, eb, cb, A, B, r2, 2, 1, o, amin);
    ASSERT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(p[0], 3.0);
    // a first shell without primitives: no pairs, the centre data still set
    qx::ijprim(10.0, n, false, abx, aby, abz, ea, ca, eb, cb, A, B, r2, 0, 1, o, amin);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(amin, 10000.0);
    EXPECT_DOUBLE_EQ(r2, 1.0);
}

// Gauss-Hermite sums of (u - a')^i (u - b')^j, u = p' + s t: with sum w = sqrt(pi), sum w t = 0 and
// sum w t^2 = sqrt(pi)/2 the rule of (na + nb)/2 points gives the closed forms below exactly.
TEST(PrimitivePairs, HermiteFactorsOfOneRysRoot) {
    const qx::hermite_table gh = qx::make_hermite_table(11);
    const double sp = std::sqrt(M_PI);
    const double pp[3] = {0.3, -0.4, 0.2}, ap[3] = {-0.5, 0.1, 0.7}, bp[3] = {0.6, 0.9, -0.3};
    const double s = 0.8, wz = -2.5;
    {
        std::vector<double> x(4, 7.0), y(4, 7.0), z(4, 7.0);
        qx::vint_0(x.data(), y.data(), z.data(), 0, 1, 1, 1, pp, wz, s, ap, bp, gh);
        EXPECT_DOUBLE_EQ(x[1], sp); // factor (0, 0) at offset + ld
        EXPECT_DOUBLE_EQ(y[1], sp);
        EXPECT_DOUBLE_EQ(z[1], wz * sp);
        EXPECT_EQ(x[0], 7.0); // outside the block
        EXPECT_EQ(x[2], 7.0);
    }
    // na = 3, nb = 2 (two points) at offset 5 with ld 4: (i, j) at 5 + (i + 1) 4 + j
    const std::int64_t o = 5, ld = 4;
    std::vector<double> x(o + 4 * ld, 7.0), y(x), z(x);
    qx::vint_0(x.data(), y.data(), z.data(), o, ld, 3, 2, pp, wz, s, ap, bp, gh);
    for (int d = 0; d < 3; ++d) {
        const std::vector<double>& t = d == 0 ? x : (d == 1 ? y : z);
        const double f = d == 2 ? wz : 1.0, ea = pp[d] - ap[d], eb = pp[d] - bp[d], v = s * s / 2;
        auto at = [&](int i, int j) { return t[static_cast<std::size_t>(o + (i + 1) * ld + j)]; };
        EXPECT_NEAR(at(0, 0), f * sp, 1e-14) << d;
        EXPECT_NEAR(at(1, 0), f * sp * ea, 1e-14) << d;
        EXPECT_NEAR(at(0, 1), f * sp * eb, 1e-14) << d;
        EXPECT_NEAR(at(1, 1), f * sp * (ea * eb + v), 1e-14) << d;
        EXPECT_NEAR(at(2, 0), f * sp * (ea * ea + v), 1e-14) << d;
        EXPECT_EQ(t[static_cast<std::size_t>(o + ld + 2)], 7.0) << d; // j = 2 is beyond nb
    }
}

TEST(PrimitivePairs, RecursionTablesStartingValues) {
    std::vector<double> x(19 * 19, 0.0), y(x.size(), 0.0), z(x.size(), 0.0);
    const double cp[3] = {0.3, -0.2, 0.5}, c[3] = {0.1, 0.4, -0.6}, d[3] = {1.0, 2.0, 3.0};
    qx::recxyz(x.data(), y.data(), z.data(), cp, c, d, 2.5, 0.7, 2, 1);
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[19], 0.3);
    EXPECT_DOUBLE_EQ(x[1], 0.3 + 1.0);
    EXPECT_DOUBLE_EQ(z[1], 2.5 * (0.5 + 3.0));
    EXPECT_THROW(qx::recxyz(x.data(), y.data(), z.data(), cp, c, d, 1.0, 0.7, 10, 11), qx::fatal);
    // na < nb builds along the first index from C: the table holds the moments of (x - D)^b x^a of a
    // Gaussian of mean C and variance G/2, e.g. I(0, 2) = (C - D)^2 + G/2
    std::vector<double> u(19 * 19, -9.0), v(u), t(u);
    qx::recxyz(u.data(), v.data(), t.data(), cp, c, d, 2.5, 0.7, 1, 3);
    EXPECT_DOUBLE_EQ(u[0], 1.0);
    EXPECT_DOUBLE_EQ(u[1], 0.1);
    EXPECT_DOUBLE_EQ(u[2], 0.01 + 0.35);
    EXPECT_DOUBLE_EQ(u[19], 0.1 - 1.0);
    EXPECT_NEAR(u[38], (0.1 - 1.0) * (0.1 - 1.0) + 0.35, 1e-15);
    EXPECT_NEAR(t[38], 2.5 * ((-0.6 - 3.0) * (-0.6 - 3.0) + 0.35), 1e-13);
    EXPECT_EQ(u[3], -9.0); // outside the triangle the recursion reaches
    // na >= nb builds along the second index from C' and transfers with D: I(a, b) is the moment of
    // (y + D)^a y^b of a Gaussian of mean C' and variance G/2, e.g. I(2, 1) = E[y^3 + 2 D y^2 + D^2 y]
    std::vector<double> g(19 * 19, -9.0), h(g), k(g);
    qx::recxyz(g.data(), h.data(), k.data(), cp, c, d, 2.5, 0.7, 3, 2);
    for (int dd = 0; dd < 3; ++dd) {
        const std::vector<double>& tab = dd == 0 ? g : (dd == 1 ? h : k);
        const double m = cp[dd], v = 0.35, e = d[dd], w = dd == 2 ? 2.5 : 1.0;
        const double m2 = m * m + v, m3 = m * m * m + 3 * m * v;
        EXPECT_NEAR(tab[2 + 19], w * (m3 + 2 * e * m2 + e * e * m), 1e-13) << dd;
        EXPECT_NEAR(tab[1 + 2 * 19], w * (m3 + e * m2), 1e-13) << dd; // I(1, 2)
        EXPECT_EQ(tab[2 + 2 * 19], -9.0) << dd;                       // beyond na + nb - 2
    }
}

TEST(RysMoments, MomentRouteMatchesTheRules) {
    // dfunc against the reference series; at 2T = 80 the series, just above the asymptotic form
    for (double t : {0.0, 0.7, 12.0, 40.0, 40.0001, 90.0, 200.0}) {
        double f[12];
        qx::dfunc(t, f, 11);
        for (int k = 0; k <= 11; ++k) {
            long double r[12];
            libint2::FmEval_Reference2<long double>::eval(r, t, 11);
            EXPECT_LT(std::fabs((f[k] - r[k]) / r[k]), 1e-13) << t << " " << k;
        }
    }
    // three roots at T = 1.5 from the orthonormal polynomials and their bracketed nodes
    const double t = 1.5;
    double f[8];
    qx::dfunc(t, f, 7);
    const int nm = 4;
    double s[nm * nm], c[nm * nm], v[nm], y[nm];
    for (int i = 0; i < nm; ++i)
        for (int j = 0; j < nm; ++j)
            s[i + nm * j] = f[i + j];
    qx::dsmit(c, s, v, y, nm);
    double rt[3];
    // order 2 by the quadratic formula, then order 3 bracketed by them
    const double c0 = c[0 + nm * 2], c1 = c[1 + nm * 2], c2 = c[2 + nm * 2];
    const double dd = std::sqrt(c1 * c1 - 4 * c0 * c2);
    const double q1 = -(c1 + dd) / (2 * c2), q2 = (dd - c1) / (2 * c2);
    rt[0] = std::min(q1, q2);
    rt[1] = std::max(q1, q2);
    rt[2] = 1.0;
    qx::dnode(c + nm * 3, rt, 3);
    double u[20], w[20];
    qx::rys_roots(t, u, w, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rt[i], u[i] / (1 + u[i]), 1e-9);
    // no sign change in the bracket stops the search
    const double poly[3] = {1.0, 0.0, 1.0};
    double br[2] = {0.5, 1.0};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(qx::dnode(poly, br, 2), qx::fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(" root number 1  cant found for polynomial of order 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("fatal error in dnode."), std::string::npos) << out;
}

} // namespace
