// The mixed electron-nucleus contraction kernels against plain index sums over the whole block.
#include "orvexlib/neo_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using i64 = std::int64_t;
using namespace qx;

struct shape {
    i64 m1, m2, na, nb, lclass;
};

// A nuclear matrix of nn functions in packed lower-triangle rows: element (r, c) at tab[r-1] + c, and a
// pair of shells P (functions ia+1 .. ia+na) and Q (ib+1 .. ib+nb) with ia >= ib + nb, so that every
// element (ia + j, ib + i) lies in the lower triangle.
struct nuclear_layout {
    i64 nn, ia, ib;
    std::vector<i64> tab;
    explicit nuclear_layout(const shape& s) : nn(s.nb + s.na + 2), ia(s.nb + 1), ib(1) {
        for (i64 r = 1; r <= nn; ++r) {
            tab.push_back(r * (r - 1) / 2);
        }
    }
    i64 ntri() const { return nn * (nn + 1) / 2; }
};

class NeoKernels : public ::testing::TestWithParam<shape> {};

TEST_P(NeoKernels, EqualIndexSumsOnRandomBlocks) {
    const shape s = GetParam();
    const nuclear_layout lay(s);
    const i64 m = s.m1 * s.m2, ld = s.na * s.nb;
    std::mt19937_64 gen(17 + std::uint64_t(m * 131 + ld));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> block(static_cast<std::size_t>(ld * m)), dn(static_cast<std::size_t>(lay.ntri())),
        g(static_cast<std::size_t>(m));
    for (double& v : block) v = u(gen);
    for (double& v : dn) v = u(gen);
    for (double& v : g) v = u(gen);
    // the block as a 3-index tensor I[j][i][k] read from its definition, not from the kernels' strides
    const auto I = [&](i64 j, i64 i, i64 k) { return block[std::size_t((j - 1) * s.nb + (i - 1) + (k - 1) * ld)]; };
    const auto at = [&](i64 j, i64 i) { return std::size_t(lay.tab[std::size_t(lay.ia + j - 1)] + lay.ib + i - 1); };

    std::vector<double> acc(static_cast<std::size_t>(m));
    for (double& v : acc) v = u(gen);
    std::vector<double> want = acc;
    for (i64 k = 1; k <= m; ++k)
        for (i64 j = 1; j <= s.na; ++j)
            for (i64 i = 1; i <= s.nb; ++i) want[std::size_t(k - 1)] -= I(j, i, k) * dn[at(j, i)];
    neofock0(block.data(), dn.data(), acc.data(), lay.tab.data(), s.lclass, lay.ia, lay.ib, s.m1, s.m2, s.na, s.nb,
             ld);
    for (i64 k = 0; k < m; ++k) EXPECT_NEAR(acc[std::size_t(k)], want[std::size_t(k)], 1e-13) << "G(" << k + 1 << ")";

    std::vector<double> fn(static_cast<std::size_t>(lay.ntri()));
    for (double& v : fn) v = u(gen);
    std::vector<double> fwant = fn;
    for (i64 j = 1; j <= s.na; ++j)
        for (i64 i = 1; i <= s.nb; ++i)
            for (i64 k = 1; k <= m; ++k) fwant[at(j, i)] -= I(j, i, k) * g[std::size_t(k - 1)];
    std::vector<double> f0 = fn, f1 = fn, f2(fn.size(), 3.0);
    nucfock0(block.data(), g.data(), f0.data(), lay.tab.data(), s.lclass, lay.ia, lay.ib, s.m1, s.m2, s.na, s.nb, ld);
    nucfock1(block.data(), g.data(), f1.data(), f2.data(), lay.tab.data(), s.lclass, lay.ia, lay.ib, s.m1, s.m2, s.na,
             s.nb, ld);
    for (std::size_t p = 0; p < fn.size(); ++p) {
        EXPECT_NEAR(f0[p], fwant[p], 1e-13) << "Fn(" << p + 1 << ")";
        EXPECT_NEAR(f1[p], fwant[p], 1e-13) << "Fn(" << p + 1 << ") of nucfock1";
        // the second channel receives the same contribution
        EXPECT_NEAR(f2[p] - 3.0, fwant[p] - fn[p], 1e-13) << "Fn'(" << p + 1 << ")";
    }
}

// Four s shells; one-function P with several functions in Q (the shape whose shortcut would read only the
// first function of Q); one-function Q; general blocks; an empty electron pair.
INSTANTIATE_TEST_SUITE_P(Shapes, NeoKernels,
                         ::testing::Values(shape{1, 1, 1, 1, 1}, shape{3, 1, 1, 6, 4}, shape{1, 6, 1, 3, 4},
                                           shape{3, 3, 3, 1, 4}, shape{6, 3, 3, 6, 7}, shape{1, 1, 10, 6, 6},
                                           shape{0, 3, 3, 3, 3}));

TEST(NeoKernels, FourSShellsChangeOneElementAndAttract) {
    // element (2, 1) of a 2 x 2 nuclear matrix: tab = {0, 1}, ia = 1, ib = 0
    const std::vector<i64> tab{0, 1};
    const double gint = 0.75;
    std::vector<double> dn{0.0, 0.5, 0.0}, acc{0.0};
    neofock0(&gint, dn.data(), acc.data(), tab.data(), 1, 1, 0, 1, 1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(acc[0], -0.375);
    std::vector<double> fn{1.0, 1.0, 1.0}, fn2{2.0, 2.0, 2.0};
    const double g = 2.0;
    nucfock1(&gint, &g, fn.data(), fn2.data(), tab.data(), 1, 1, 0, 1, 1, 1, 1, 1);
    EXPECT_EQ(fn, (std::vector<double>{1.0, -0.5, 1.0}));
    EXPECT_EQ(fn2, (std::vector<double>{2.0, 0.5, 2.0}));
}

} // namespace
