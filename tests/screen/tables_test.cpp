// Reduction table, its application to a block, the warning-checked root and the work sizes.
#include <gtest/gtest.h>

#include "intlib/bound_tables.hpp"
#include "intlib/deriv_quartet.hpp"
#include "support/fatal_capture.hpp"
#include "symlib/sphtrn.hpp"

#include <cmath>
#include <random>
#include <vector>

namespace {

using i64 = std::int64_t;

TEST(ReductionTable, EntryCountsPerAngularMomentumOfASphericalBasis) {
    // Entries per type: the sum over the 2l+1 real solid harmonics of the square of their numbers of
    // nonzero Cartesian coefficients.
    std::vector<i64> ntyfun;
    // Types count from 1, so type t has l = t - 1 and 2t - 1 functions: 1 for s, 3 for p, 5 for d,
    // up to 13 for l = 6.
    for (i64 t = 1; t <= 7; ++t)
        ntyfun.push_back(2 * t - 1);
    auto tab = std::make_unique<qx::reduction_table>();
    qx::catrei(*tab, ntyfun.data(), 7);
    // The first figure is d: three harmonics with one Cartesian term, one with two and one with
    // three give 3 * 1 + 4 + 9 = 16.
    const i64 expected[] = {16, 40, 100, 214, 430};
    EXPECT_EQ(tab->off[0], 0);
    // The entries of l lie between off[l-2] and off[l-1]; s and p have none, which is why off[0]
    // is 0.
    for (int l = 2; l <= 6; ++l)
        EXPECT_EQ(tab->off[l - 1] - tab->off[l - 2], expected[l - 2]) << "l = " << l;
}

TEST(ReductionTable, SinglePartnerFunctionGivesOneSquaredEntryAndBothOrdersAppear) {
    std::vector<i64> offsets;
    const auto t = qx::sphtrn_full(3, offsets);
    const double* d = t.data() + offsets[2]; // 6 x 6 block of d
    std::vector<double> coef(64);
    std::vector<i64> fun(64), c1(64), c2(64);
    i64 ixu = 0;
    // Only 5 of the 6 rows are passed as functions, so the block's last row adds no entries. The
    // count ixu starts at 0 and comes back as the number stored, with 64 as the limit.
    qx::cartrf(d, 6, 5, coef.data(), fun.data(), c1.data(), c2.data(), ixu, 64);
    ASSERT_EQ(ixu, 16);
    for (i64 u = 1; u <= 5; ++u) {
        i64 n = 0;
        for (i64 e = 0; e < ixu; ++e)
            n += fun[std::size_t(e)] == u;
        int nz = 0;
        for (int j = 0; j < 6; ++j)
            nz += std::abs(d[(u - 1) * 6 + j]) >= 1e-7;
        // An entry is a product of two coefficients of the same function, so nz nonzero terms give
        // nz * nz ordered pairs.
        EXPECT_EQ(n, nz * nz);
        if (nz == 1) {
            for (i64 e = 0; e < ixu; ++e)
                if (fun[std::size_t(e)] == u) {
                    // c1 and u count from 1, while the block is a zero-based array with one
                    // function per row of 6.
                    const double c = d[(u - 1) * 6 + c1[std::size_t(e)] - 1];
                    EXPECT_DOUBLE_EQ(coef[std::size_t(e)], c * c);
                }
        }
    }
    // Off-diagonal products are stored in both orders, not once with a factor of 2; an entry with
    // c1 equal to c2 is its own mirror.
    for (i64 e = 0; e < ixu; ++e) {
        bool mirrored = false;
        for (i64 f = 0; f < ixu; ++f)
            mirrored |= fun[std::size_t(f)] == fun[std::size_t(e)] &&
                        c1[std::size_t(f)] == c2[std::size_t(e)] && c2[std::size_t(f)] == c1[std::size_t(e)];
        EXPECT_TRUE(mirrored);
    }
}

TEST(ReductionTable, OverflowStopsBeforeTheEntryIsStored) {
    std::vector<i64> offsets;
    const auto t = qx::sphtrn_full(3, offsets);
    std::vector<double> coef(16, -7.0);
    std::vector<i64> fun(16), c1(16), c2(16);
    i64 ixu = 0;
    // The d block needs 16 entries, so a limit of 15 is hit by the last one alone, and the count
    // stays at the 15 already stored.
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::cartrf(t.data() + offsets[2], 6, 5, coef.data(), fun.data(), c1.data(), c2.data(), ixu,
                             15);
              }),
              " cartrffl : ixu > nxu ");
    EXPECT_EQ(ixu, 15);
}

TEST(Tratru, SAndPPairsPassTheCartesianDiagonalThrough) {
    auto tab = std::make_unique<qx::reduction_table>();
    const i64 nca = 3, ncb = 1;
    std::vector<double> x(9), w(3), out(3);
    for (std::size_t k = 0; k < 9; ++k)
        x[k] = double(k + 1);
    // The table is deliberately left unfilled, since s and p types do not need it. With x holding
    // 1 to 9, the diagonal picked out is 1, 5, 9.
    qx::tratru(2, 1, nca, ncb, 3, 1, x.data(), w.data(), out.data(), *tab);
    // X(d, c, b, a) with b, d of size 1: element (1, s, 1, s) at (s-1) + 3 (s-1).
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(out[std::size_t(s)], x[std::size_t(s + 3 * s)]);
}

TEST(Tratru, DShellsAgreeWithTheDenseTransformation) {
    std::vector<i64> ntyfun = {1, 3, 5};
    auto tab = std::make_unique<qx::reduction_table>();
    qx::catrei(*tab, ntyfun.data(), 3);
    std::vector<i64> offsets;
    const auto t = qx::sphtrn_full(3, offsets);
    const double* T = t.data() + offsets[2];
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 6;
    std::vector<double> x(n * n * n * n), w(n * n * 5), out(25);
    for (auto& v : x)
        v = u(gen);
    // Here the table must have been filled by catrei first. The arguments 3, 3 are types (d), n is
    // the Cartesian size and 5 the spherical size of each shell.
    qx::tratru(3, 3, n, n, 5, 5, x.data(), w.data(), out.data(), *tab);
    for (int s = 0; s < 5; ++s)
        for (int tt = 0; tt < 5; ++tt) {
            // The reference is the full fourfold sum: j and k carry function s of the first shell,
            // m and q function tt of the second. In x the index q runs fastest, then k, m and j;
            // in out it is tt.
            double ref = 0.0;
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    for (int m = 0; m < n; ++m)
                        for (int q = 0; q < n; ++q)
                            ref += T[s * n + j] * T[s * n + k] * T[tt * n + m] * T[tt * n + q] *
                                   x[std::size_t(q + n * (k + n * (m + n * j)))];
            EXPECT_NEAR(out[std::size_t(tt + 5 * s)], ref, 1e-12);
        }
    // Type 11 means l = 10, one past the m functions (l = 9).
    EXPECT_EQ(
        qxtest::fatal_text([&] { qx::tratru(11, 1, 1, 1, 1, 1, x.data(), w.data(), out.data(), *tab); }),
        " this routine is featured up to m-functions ");
}

TEST(Chkdrv, RootsNonNegativeValuesAndWarnsOnlyBeyondTheBound) {
    struct row {
        double x, s, f, value;
        const char* printed;
    };
    // The value is the root of x over s once f has fixed the sign: 4 with s = 2 gives 1, and so
    // does -4 with f = -1. A tiny negative such as -3e-11 becomes 0 silently, whereas -8 / 4 = -2
    // also gives 0 but warns.
    const row rows[] = {
        {4.0, 2.0, 1.0, 1.0, ""},
        {0.0, 1.0, 1.0, 0.0, ""},
        {-3e-11, 1.0, 1.0, 0.0, ""},
        {-4.0, 2.0, -1.0, 1.0, ""},
        {-8.0, 2.0, 1.0, 0.0, " W A R N I N G : "},
    };
    for (const row& r : rows) {
        testing::internal::CaptureStdout();
        const double v = qx::chkdrv(r.x, r.s, r.f, "didx    ");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_DOUBLE_EQ(v, r.value);
        if (*r.printed) {
            EXPECT_NE(out.find(r.printed), std::string::npos) << out;
            EXPECT_EQ(out.find("didx    "), std::string::npos) << out; // the label goes without its padding
            EXPECT_NE(out.find("-2"), std::string::npos) << out;       // x / s^2
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(WorkSizes, FiguresOfBothRoutines) {
    struct row {
        i64 la, lb, n;
    };
    for (const row& r : {row{1, 1, 44}, row{2, 1, 0}, row{2, 2, 912}, row{3, 3, 31080}, row{4, 4, 179025},
                         row{1, 3, 2220}}) {
        // Zero is a valid answer (row 2, 1), so n starts at -1 to show that the routine really set
        // it.
        i64 n = -1;
        qx::hasrabndstat(n, r.la, r.lb, r.la, r.lb);
        EXPECT_EQ(n, r.n) << r.la << " " << r.lb;
    }
    // From type 3 on, the length is the square of ncart(l) * ncart(l - 1): type 4 gives (15 *
    // 10)^2 = 22500. Types 1 and 2 get the 3600 of type 3, more than they need.
    for (auto [l, len] :
         {std::pair<i64, i64>{1, 3600}, {2, 3600}, {3, 3600}, {4, 22500}, {5, 99225}, {7, 1016064}}) {
        i64 n = -1;
        qx::d2jkstat(n, l);
        EXPECT_EQ(n, len) << l;
    }
}

TEST(WorkSizes, ScratchSizeIsTheEnginesOwnRequirementAndBoundsEveryBlock) {
    for (i64 la = 1; la <= 7; ++la)
        for (i64 lb = 1; lb <= 7; ++lb) {
            i64 n = 0, blk = 0;
            qx::hasrabndstat(n, la, lb, la, lb);
            // Both flags on must give the reported size; switching either off may not ask for
            // more.
            EXPECT_EQ(n, qx::hasra_bound_scratch(la, lb, true, true));
            EXPECT_GE(n, qx::hasra_bound_scratch(la, lb, true, false));
            EXPECT_GE(n, qx::hasra_bound_scratch(la, lb, false, true));
            // d2jkstat takes a single type, so the larger of the two has to cover both blocks,
            // whichever shell has its l raised by one. For la = 4, lb = 2 these are 45^2 and 60^2,
            // against 22500.
            qx::d2jkstat(blk, std::max(la, lb));
            const i64 a = la - 1, b = lb - 1;
            const i64 s1 = qx::ncart(a + 1) * qx::ncart(b);
            const i64 s5 = qx::ncart(a) * qx::ncart(b + 1);
            EXPECT_GE(blk, s1 * s1);
            EXPECT_GE(blk, s5 * s5);
        }
}

} // namespace
