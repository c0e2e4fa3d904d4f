// Recursion index tables: the worked example of degree 2, the largest degree, and the consistency of the
// lowered, raised and second-step entries with the exponents.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "intlib/indgen.hpp"
#include "intlib/oneint_kernels.hpp"
#include "support/fatal_capture.hpp"

namespace {

// Component numbers stored in the tables start at 1 while the vectors are indexed from 0, so
// lowidx[7] belongs to component 8.
TEST(Indgen, DegreeTwoExample) {
    const auto& t = qx::indgen(2);
    EXPECT_EQ(t.ioffl, (std::vector<std::int64_t>{0, 1, 4, 10}));
    EXPECT_EQ(t.idirec, (std::vector<std::int64_t>{1, 1, 2, 3, 1, 2, 3, 2, 3, 3}));
    // Together with idirec this fixes the component order: component 8 comes from parent 2 (x) by
    // direction 2, so it is xy, while 5, 6 and 7 are xx, yy and zz.
    EXPECT_EQ(t.iparnt, (std::vector<std::int64_t>{1, 1, 1, 1, 2, 3, 4, 2, 2, 3}));
    // Lowering xy along x gives y (3) and along y gives x (2); it has no z to lower, yet that slot
    // still holds a valid number.
    EXPECT_EQ(t.lowidx[7], (std::array<std::int64_t, 3>{3, 2, 2}));
    EXPECT_EQ(t.lowidx[8], (std::array<std::int64_t, 3>{4, 4, 2}));
    ASSERT_EQ(t.upidx.size(), 4u);
    EXPECT_EQ(t.upidx[0], (std::array<std::int64_t, 3>{2, 3, 4}));
    EXPECT_EQ(t.upidx[1], (std::array<std::int64_t, 3>{5, 8, 9}));
    EXPECT_EQ(t.upidx[2], (std::array<std::int64_t, 3>{8, 6, 10}));
    EXPECT_EQ(t.upidx[3], (std::array<std::int64_t, 3>{9, 10, 7}));
    EXPECT_EQ(t.uprel[0], (std::array<std::int64_t, 3>{0, 1, 2}));
    // uprel counts from the first component of the next degree: upidx[2] = {8, 6, 10} less 5 gives
    // {3, 1, 5}.
    EXPECT_EQ(t.uprel[2], (std::array<std::int64_t, 3>{3, 1, 5}));
    EXPECT_EQ(t.nsecnd[0], 0);
    EXPECT_EQ(t.nsecnd[1], 0);
    EXPECT_EQ(t.nsecnd[2], 3);
    EXPECT_EQ(t.isecnd, (std::vector<std::int64_t>{5, 6, 7}));
    EXPECT_EQ(t.igrand, (std::vector<std::int64_t>{1, 1, 1}));
    EXPECT_EQ(t.isecfc, (std::vector<std::int64_t>{1, 1, 1}));
}

TEST(Indgen, LargestDegreeAndConsistency) {
    const auto& t = qx::indgen(24);
    // Degrees 0 to 24 have 25 * 26 * 27 / 6 = 2925 components.
    ASSERT_EQ(t.xyzexp.size(), 2925u);
    EXPECT_EQ(t.isecnd.size(), 2092u);
    for (std::size_t w = 0; w < t.xyzexp.size(); ++w) {
        const auto& e = t.xyzexp[w];
        const int l = static_cast<int>(e[0] + e[1] + e[2]);
        for (int d = 0; d < 3; ++d) {
            const auto lo = t.lowidx[w][static_cast<std::size_t>(d)];
            ASSERT_GE(lo, 1);
            if (e[static_cast<std::size_t>(d)] > 0) {
                auto g = e;
                g[static_cast<std::size_t>(d)] -= 1;
                EXPECT_EQ(t.xyzexp[static_cast<std::size_t>(lo - 1)], g);
            }
            // Components of the top degree have no raised partner, so upidx ends before them and
            // must not be read there.
            if (l < 24) {
                auto g = e;
                g[static_cast<std::size_t>(d)] += 1;
                EXPECT_EQ(t.xyzexp[static_cast<std::size_t>(t.upidx[w][static_cast<std::size_t>(d)] - 1)], g);
            }
        }
    }
    // the degree slices follow the shell order of the kernels
    for (int l = 0; l <= 6; ++l) {
        const auto tri = qx::cartesian_triples(l);
        for (std::size_t k = 0; k < tri.size(); ++k) {
            const auto& e = t.xyzexp[static_cast<std::size_t>(t.ioffl[static_cast<std::size_t>(l)]) + k];
            EXPECT_EQ(e[0], tri[k][0]);
            EXPECT_EQ(e[1], tri[k][1]);
            EXPECT_EQ(e[2], tri[k][2]);
        }
    }
    EXPECT_EQ(qxtest::fatal_text([] { qx::indgen(25); }), "lqq>lqm2 in <indgen>");
    // A small request after the large one must give tables of exactly degree 0.
    const auto& s = qx::indgen(0);
    EXPECT_EQ(s.ioffl, (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(s.upidx.empty());
}

} // namespace
