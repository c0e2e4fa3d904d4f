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
