// The molecular grid built on several threads of the run: the partition weights of the points, the keys
// of the spatial ordering and the per-atom subregion sorts are shared out over the threads, and the grid
// (points, weights, order, counts) and its report must come out bit for bit as on one thread.
#include "dft_run_state.hpp"
#include "dftlib/grid_ordering.hpp"
#include "dftlib/scf_dft.hpp"
#include "pdummylib/thread_team.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;

// Sets the run's thread count for the lifetime of the object and puts the earlier one back.
struct run_threads_of {
    i64 saved = qx::run_threads();
    explicit run_threads_of(i64 n) { qx::set_run_threads(n); }
    ~run_threads_of() { qx::set_run_threads(saved); }
};

// Benzene in its plane (bohr), C-C 2.64, C-H 2.04: twelve atoms, so the partition screens its atoms by
// distance, and points that lie as far from two atoms.
struct molecule {
    std::vector<double> xyz, charge;
    std::vector<std::string> symbols;
};

molecule benzene() {
    molecule m;
    for (int k = 0; k < 6; ++k) {
        const double t = k * std::numbers::pi / 3.0;
        m.xyz.insert(m.xyz.end(), {2.64 * std::cos(t), 2.64 * std::sin(t), 0.0});
        m.charge.push_back(6.0);
        m.symbols.push_back("c");
    }
    for (int k = 0; k < 6; ++k) {
        const double t = k * std::numbers::pi / 3.0;
        m.xyz.insert(m.xyz.end(), {4.68 * std::cos(t), 4.68 * std::sin(t), 0.0});
        m.charge.push_back(1.0);
        m.symbols.push_back("h");
    }
    return m;
}

// Water, with a ghost hydrogen (no charge, a basis label) above the oxygen: the unscreened partition and
// its variant for atoms without a nucleus.
molecule water(bool ghost) {
    molecule m;
    m.xyz = {0.0, 0.0, -0.1294, 0.0, 1.4941, 1.0274, 0.0, -1.4941, 1.0274};
    m.charge = {8.0, 1.0, 1.0};
    m.symbols = {"o", "h", "h"};
    if (ghost) {
        m.xyz.insert(m.xyz.end(), {0.0, 0.0, -3.0});
        m.charge.push_back(0.0);
        m.symbols.push_back("h");
    }
    return m;
}

struct grid_case {
    const char* name;
    molecule mol;
    bool ordered;
    i64 debug; // 1: the ordering's report lines too
};

void PrintTo(const grid_case& c, std::ostream* os) {
    *os << c.name;
}

struct built {
    qx::dftgrid grid;
    std::string report;
};

built build_on(const grid_case& c, i64 threads) {
    const run_threads_of t(threads);
    dfttest::run_state r(c.mol.xyz, c.mol.charge, c.mol.symbols, "c1  ", 20, 15, 2, 1);
    r.g.opt.gridorder = c.ordered;
    r.g.opt.debug = c.debug;
    std::ostringstream out;
    qx::build_dft_grid(r.g, r.s, 1, out);
    return {r.g.grid, out.str()};
}

class GridThreads : public testing::TestWithParam<grid_case> {};

TEST_P(GridThreads, FourThreadsBuildTheOneThreadGrid) {
    const built one = build_on(GetParam(), 1), four = build_on(GetParam(), 4);
    ASSERT_GT(one.grid.npts, 1000);
    ASSERT_EQ(four.grid.npts, one.grid.npts);
    EXPECT_EQ(four.grid.nptcls, one.grid.nptcls);
    const auto n = static_cast<std::size_t>(one.grid.npts);
    EXPECT_EQ(std::memcmp(four.grid.xyz.data(), one.grid.xyz.data(), 3 * n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(four.grid.w.data(), one.grid.w.data(), n * sizeof(double)), 0);
    EXPECT_EQ(four.report, one.report);
}

INSTANTIATE_TEST_SUITE_P(Molecules, GridThreads,
                         testing::Values(grid_case{"benzene_ordered", benzene(), true, 1},
                                         grid_case{"benzene_unordered", benzene(), false, 0},
                                         grid_case{"water", water(false), true, 0},
                                         grid_case{"water_with_ghost", water(true), true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ordering's scan carries the nearest centre from one point to the next, and a point as far from two
// centres keeps the one it came with. Two centres at x = -1 and x = +1 (safe radius 1): a run of points
// nearest the first, one point nearest the second, then points on the mirror plane. On one scan the
// mirror points keep the second centre; the threaded keys must too, wherever their runs begin.
TEST(GridOrderingThreads, FourThreadsKeyTiedPointsAsOneScan) {
    const std::vector<double> centres = {-1.0, 0.0, 0.0, 1.0, 0.0, 0.0}, safe = {1.0, 1.0};
    const i64 n = 3 * 4096, second = 4095;
    std::vector<double> xyz;
    for (i64 i = 0; i < n; ++i) {
        const double y = 0.001 * double(i % 97);
        if (i < second || i >= 2 * 4096 + 100) {
            xyz.insert(xyz.end(), {-3.0, y, 0.0});
        } else if (i == second) {
            xyz.insert(xyz.end(), {3.0, 0.0, 0.0});
        } else {
            xyz.insert(xyz.end(), {0.0, 5.0, 0.0});
        }
    }
    std::vector<double> one(static_cast<std::size_t>(n)), four(static_cast<std::size_t>(n));
    {
        const run_threads_of t(1);
        qx::getdst(n, 2, xyz.data(), centres.data(), one.data(), 10000.0, safe.data());
    }
    {
        const run_threads_of t(4);
        qx::getdst(n, 2, xyz.data(), centres.data(), four.data(), 10000.0, safe.data());
    }
    EXPECT_EQ(std::memcmp(four.data(), one.data(), std::size_t(n) * sizeof(double)), 0);
    // the mirror points across the run boundary at 4096 keep the second centre: 2 + 26 * 0.5 / 10000
    EXPECT_DOUBLE_EQ(four[std::size_t(second + 1)], 2.0 + 26.0 * 0.5 / 10000.0);
    EXPECT_DOUBLE_EQ(four[std::size_t(2 * 4096 + 50)], 2.0 + 26.0 * 0.5 / 10000.0);
    EXPECT_EQ(i64(four[0]), 1);
    EXPECT_EQ(i64(four[std::size_t(n - 1)]), 1);
}

} // namespace
