// The Jacobi eigensolvers and congruence transforms of the older DKH module against LAPACK and BLAS.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algebralib/lapack.hpp"
#include "relhamlib/dkh_evaluation.hpp"
#include "relhamlib/dkh_jacobi.hpp"

namespace {

using namespace qx::dkh;

// Feeds small fixed matrices to eigenr, diagr, trsmr and trsmtr and compares the results with
// dsyev and dgemm. Each symmetric input starts as a packed lower triangle stored row by row, and
// full spreads it into a column-major square where one is needed, so both sides see the same
// numbers.
constexpr std::int64_t n = 6;

// Element (i, j) with j <= i lands at index i(i+1)/2 + j. The shift enters the diagonal alone; the
// off-diagonal elements stay within 0.7 in size and are the same for every shift.
std::vector<double> packed_test_matrix(double shift) {
    std::vector<double> p;
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            p.push_back(i == j ? shift + static_cast<double>(i)
                               : std::sin(static_cast<double>(3 * i + 7 * j)) * 0.7);
    return p;
}

// Writes each packed element to both triangles: p[4] is element (2, 1) and goes to w[8] and w[13].
std::vector<double> full(const std::vector<double>& p) {
    std::vector<double> w(static_cast<std::size_t>(n * n));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            w[static_cast<std::size_t>(i + j * n)] = w[static_cast<std::size_t>(j + i * n)] =
                p[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
    return w;
}

// Takes the matrix by value because dsyev overwrites it. The values come back ascending, which the
// index-by-index comparisons rely on.
std::vector<double> lapack_eigenvalues(std::vector<double> a) {
    std::vector<double> w(static_cast<std::size_t>(n)), work(64);
    std::int64_t info = 0;
    qx::dsyev('N', 'L', n, a.data(), n, w.data(), work.data(), 64, info);
    EXPECT_EQ(info, 0);
    return w;
}

TEST(DkhJacobi, AgreesWithLapack) {
    std::vector<double> a = full(packed_test_matrix(1.0));
    const std::vector<double> ref = lapack_eigenvalues(a);
    // The residual check needs the matrix as it was before eigenr received the modifiable a.
    const std::vector<double> keep = a;
    std::vector<double> v, e;
    eigenr(a, v, e, n, 1e-15, 1);
    for (std::int64_t i = 0; i < n; ++i) {
        EXPECT_NEAR(e[static_cast<std::size_t>(i)], ref[static_cast<std::size_t>(i)], 1e-12);
        for (std::int64_t r = 0; r < n; ++r) { // A v_i = e_i v_i
            double av = 0;
            for (std::int64_t k = 0; k < n; ++k)
                av += keep[static_cast<std::size_t>(r + k * n)] * v[static_cast<std::size_t>(k + i * n)];
            EXPECT_NEAR(av, e[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(r + i * n)], 1e-12);
        }
    }
    // With 0 as last argument the expected order is 2 + 1 = 3, then 2 - 1 = 1, not ascending as
    // with 1. An eigenvector's sign is arbitrary, hence the absolute value.
    std::vector<double> two = {2, 1, 1, 2}, v2, e2;
    eigenr(two, v2, e2, 2, 1e-15, 0);
    EXPECT_NEAR(e2[0], 3.0, 1e-15);
    EXPECT_NEAR(e2[1], 1.0, 1e-15);
    EXPECT_NEAR(std::abs(v2[0]), std::sqrt(0.5), 1e-15);
    // Already diagonal, so the comparison can be exact; putting 3, 1 in ascending order must swap
    // the eigenvector columns too.
    std::vector<double> diag = {3, 0, 0, 1}, vd, ed;
    eigenr(diag, vd, ed, 2, 1e-15, 1);
    EXPECT_EQ(ed, (std::vector<double>{1, 3}));
    EXPECT_EQ(vd, (std::vector<double>{0, 1, 1, 0}));

    // diagr with the Gram-Schmidt X of an overlap solves A u = S u e.
    const std::vector<double> s = packed_test_matrix(3.0); // diagonally dominant, positive definite
    const std::vector<double> x = sogr(n, s);
    const std::vector<double> ap = packed_test_matrix(-1.0);
    std::vector<double> vg, eg;
    diagr(ap, n, vg, eg, x, 1);
    // When X^T S X is the unit matrix, the generalised eigenvalues are those of X^T A X, formed
    // here as A X and then X^T times that.
    std::vector<double> xax(static_cast<std::size_t>(n * n)), t1(static_cast<std::size_t>(n * n));
    const std::vector<double> af = full(ap);
    qx::dgemm('n', 'n', n, n, n, 1.0, af.data(), n, x.data(), n, 0.0, t1.data(), n);
    qx::dgemm('t', 'n', n, n, n, 1.0, x.data(), n, t1.data(), n, 0.0, xax.data(), n);
    const std::vector<double> gref = lapack_eigenvalues(xax);
    for (std::int64_t i = 0; i < n; ++i)
        EXPECT_NEAR(eg[static_cast<std::size_t>(i)], gref[static_cast<std::size_t>(i)], 1e-12);
}

// trsmr is held to T^T A T and trsmtr to T A T^T; T is not symmetric, so mixing up the two would
// show.
TEST(DkhJacobi, Congruence) {
    const std::vector<double> a = packed_test_matrix(0.5);
    std::vector<double> t(static_cast<std::size_t>(n * n));
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = std::cos(static_cast<double>(k) * 1.3);
    const std::vector<double> af = full(a);
    std::vector<double> w(static_cast<std::size_t>(n * n)), ref(static_cast<std::size_t>(n * n)), g;
    qx::dgemm('n', 'n', n, n, n, 1.0, af.data(), n, t.data(), n, 0.0, w.data(), n);
    qx::dgemm('t', 'n', n, n, n, 1.0, t.data(), n, w.data(), n, 0.0, ref.data(), n);
    auto expect_lower = [&] {
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j <= i; ++j)
                EXPECT_NEAR(g[static_cast<std::size_t>(i * (i + 1) / 2 + j)],
                            ref[static_cast<std::size_t>(i + j * n)], 1e-12);
    };
    trsmr(a, t, g, n);
    expect_lower();
    qx::dgemm('n', 't', n, n, n, 1.0, af.data(), n, t.data(), n, 0.0, w.data(), n);
    qx::dgemm('n', 'n', n, n, n, 1.0, t.data(), n, w.data(), n, 0.0, ref.data(), n);
    trsmtr(a, t, g, n);
    expect_lower();
    // A unit T brings only factors of 1 and added zeros, so the packed result must equal the input
    // without any tolerance.
    std::vector<double> unit(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        unit[static_cast<std::size_t>(i + i * n)] = 1.0;
    trsmr(a, unit, g, n);
    EXPECT_EQ(g, a);
}

} // namespace
