// The XC step by tasks: task tables of one atom built by hand, the cost order, the capacity check, and
// the task driver against the direct driver on the molecular grid of water (6-31G* shells and density of
// tests/data/dft/water_631gs_xc.txt, psi4 1.3.2) in C1 and C2v, closed shell and with a spin density beside
// the total.
#include "dftlib/functional_catalogue.hpp"
#include "dft_run_state.hpp"
#include "dftlib/pardft.hpp"
#include "support/fatal_capture.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using i64 = std::int64_t;

using dfttest::run_state;

TEST(TaskTable, OneAtomCutIntoRangesAndTasks) {
    run_state r({0.0, 0.0, 0.0}, {6.0}, {"c"}, "c1  ", 9, 9, 1, 1);
    qx::dft_task_table t;
    t.tasksize = 60;
    ASSERT_EQ(qx::dftask(t, true, r.s, r.g), 7);
    // shells 1-3 with 26 points, shell 4 with 50, shells 5-9 with 110 each
    const i64 atom[7] = {1, 1, 1, 1, 1, 1, 1}, type[7] = {1, 2, 3, 3, 3, 3, 3};
    const i64 prev[7] = {0, 3, 4, 5, 6, 7, 8}, last[7] = {3, 4, 5, 6, 7, 8, 9}, cost[7] = {78, 50, 110, 110, 110, 110, 110};
    for (i64 j = 0; j < 7; ++j) {
        EXPECT_EQ(t.atom[std::size_t(j)], atom[j]);
        EXPECT_EQ(t.type[std::size_t(j)], type[j]);
        EXPECT_EQ(t.prev[std::size_t(j)], prev[j]);
        EXPECT_EQ(t.last[std::size_t(j)], last[j]);
        EXPECT_EQ(t.cost[std::size_t(j)], cost[j]);
    }
    // sorted by cost, each task keeping its fields
    qx::dftsrt(t);
    for (i64 j = 0; j < 5; ++j) {
        EXPECT_EQ(t.cost[std::size_t(j)], 110);
        EXPECT_EQ(t.prev[std::size_t(j)] + 1, t.last[std::size_t(j)]);
    }
    EXPECT_EQ(t.cost[5], 78);
    EXPECT_EQ(t.last[5], 3);
    EXPECT_EQ(t.cost[6], 50);
    EXPECT_EQ(t.type[6], 2);
}

TEST(TaskTable, SmallGridNeverGoesBelowZeroShells) {
    // hydrogen of 8 shells: the small grid drops 10, leaving none (no task), not a negative count
    run_state r({0.0, 0.0, 0.0}, {1.0}, {"h"}, "c1  ", 8, 8, 2, 2);
    qx::dft_task_table t;
    EXPECT_EQ(qx::dftask(t, false, r.s, r.g), 0);
    // a big task size gives one task per range, the range before a range with no shell left out
    run_state q({0.0, 0.0, 0.0}, {6.0}, {"c"}, "c1  ", 2, 2, 1, 1);
    EXPECT_EQ(qx::dftask(t, true, q.s, q.g), 2);
    EXPECT_EQ(t.prev[0], 0);
    EXPECT_EQ(t.last[0], 1);
    EXPECT_EQ(t.prev[1], 1);
    EXPECT_EQ(t.last[1], 2);
}

TEST(TaskTable, CapacityIsChecked) {
    run_state r({0.0, 0.0, 0.0}, {6.0}, {"c"}, "c1  ", 9, 9, 1, 1);
    qx::dft_task_table t;
    t.capacity = 3;
    for (auto* v : {&t.atom, &t.cost, &t.type, &t.prev, &t.last, &t.own}) v->assign(3, 0);
    t.tasksize = 60;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::dftask(t, true, r.s, r.g); }),
              "more than 3 DFT tasks: raise the tasksize of $pardft");
}

struct water_case {
    const char* group;
    const char* functional;
    i64 mode;
    bool open = false; // a spin density of 0.3 times the total beside it
};

class TaskDriver : public testing::TestWithParam<water_case> {};

TEST_P(TaskDriver, EqualsTheDirectDriver) {
    const water_case c = GetParam();
    const xctest::packed_density water = xctest::water_hf_density();
    const xctest::psi4_basis& bas = water.basis;
    const i64 n = bas.view.ncart, ntri = n * (n + 1) / 2;
    std::vector<double> p = water.packed;
    const i64 nspin = c.open ? 2 : 1;
    if (c.open) {
        for (i64 k = 0; k < ntri; ++k) p.push_back(0.3 * p[std::size_t(k)]);
    }

    qx::grid_shells shells = qx::make_grid_shells(bas.view, bas.xyzat);
    qx::fg1dstmax(shells.shldst, shells);
    auto setup = [&](run_state& r, std::vector<double>& f, qx::scf_dft_args& a, i64& built) {
        std::string text = c.functional;
        std::ostringstream sink;
        qx::funnam(text, r.s.par, false, sink);
        r.s.par.dgrenze = r.s.par.qgrenze = r.s.par.fgrenze = 1e-30;
        f.assign(std::size_t(nspin * ntri), 0.0);
        a.open_shell = c.open;
        a.dft = &r.s;
        a.grid = &r.g;
        a.shells = &shells;
        a.grid_built = &built;
        a.igrid = c.mode == 1 ? 0 : 1;
        a.matrix = c.mode;
        a.dens = p.data();
        a.fmat = f.data();
    };
    const std::vector<double> xyz = bas.xyzat, charge = {8.0, 1.0, 1.0};
    const std::vector<std::string> sym = {"o", "h", "h"};
    run_state direct(xyz, charge, sym, c.group, 35, 30, 3, 2), tasks(xyz, charge, sym, c.group, 35, 30, 3, 2);
    std::vector<double> fd, ft;
    qx::scf_dft_args ad, at;
    i64 bd = 0, bt = 1;
    setup(direct, fd, ad, bd);
    setup(tasks, ft, at, bt);
    testing::internal::CaptureStdout();
    qx::scf_dft(ad);
    testing::internal::GetCapturedStdout();
    qx::dft_task_table table;
    table.tasksize = 400;
    i64 defined = 0;
    // through the DFT step, which hands a task-parallel run to the task driver
    at.tasks = &table;
    at.tasks_defined = &defined;
    qx::scf_dft(at);
    ASSERT_GT(table.ntask, 3);
    EXPECT_NEAR(at.exc, ad.exc, 1e-12 * std::abs(ad.exc));
    EXPECT_NEAR(at.elec_a, ad.elec_a, 1e-11);
    EXPECT_NEAR(at.elec_b, ad.elec_b, 1e-11);
    if (c.open) {
        EXPECT_NEAR(at.elec_b, 0.3 * 10.0, 1e-3) << "the spin density integrates to 0.3 of the electrons";
    }
    for (i64 k = 0; k < nspin * ntri; ++k) EXPECT_NEAR(ft[std::size_t(k)], fd[std::size_t(k)], 1e-12);
    if (c.mode == 1) {
        // a second regular call reruns the same tasks on the points built in the first
        const double first = at.exc;
        qx::pardft_args pa;
        pa.step = &at;
        pa.tasks = &table;
        pa.mode = c.mode;
        pa.defined = &defined;
        qx::pardft(pa);
        EXPECT_DOUBLE_EQ(pa.exc, first);
        for (i64 k = 0; k < nspin * ntri; ++k) EXPECT_NEAR(ft[std::size_t(k)], fd[std::size_t(k)], 1e-12);
    }
}

// A functional of no known family stops in the task runner, after its lines, before any driver runs.
TEST(TaskDriverStops, FunctionalWithoutAFamily) {
    const xctest::packed_density water = xctest::water_hf_density();
    const xctest::psi4_basis& bas = water.basis;
    const i64 n = bas.view.ncart, ntri = n * (n + 1) / 2;
    std::vector<double> p = water.packed, f(std::size_t(ntri), 0.0);
    qx::grid_shells shells = qx::make_grid_shells(bas.view, bas.xyzat);
    qx::fg1dstmax(shells.shldst, shells);
    run_state r(bas.xyzat, {8.0, 1.0, 1.0}, {"o", "h", "h"}, "c2v ", 35, 30, 3, 2);
    std::string text = "pbe";
    std::ostringstream sink;
    qx::funnam(text, r.s.par, false, sink);
    r.s.par.islda = r.s.par.isgga = r.s.par.ismgga = r.s.par.islochyb = false;
    qx::scf_dft_args a;
    i64 built = 1, defined = 0;
    a.dft = &r.s;
    a.grid = &r.g;
    a.shells = &shells;
    a.grid_built = &built;
    a.matrix = 1;
    a.dens = p.data();
    a.fmat = f.data();
    std::ostringstream out;
    a.out = &out;
    qx::dft_task_table table;
    qx::pardft_args pa;
    pa.step = &a;
    pa.tasks = &table;
    pa.defined = &defined;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::pardft(pa); }), "Unknown type of functional in extask!");
    EXPECT_NE(out.str().find(" Unknown type of functional! <extask>\n"
                             " Functional types supported are: LSDA, GGA, hyGGA, metaGGA.\n"),
              std::string::npos)
        << out.str();
}

INSTANTIATE_TEST_SUITE_P(Water, TaskDriver,
                         testing::Values(water_case{"c1  ", "pbe", 1}, water_case{"c2v ", "pbe", 1},
                                         water_case{"c2v ", "s-vwn", 0}, water_case{"c2v ", "tpss", 1},
                                         water_case{"c2v ", "pbe", 1, true}, water_case{"c1  ", "s-vwn", 0, true}));

} // namespace
