// The LDA and GGA drivers over a whole grid: on psi4's own grid points and weights, with psi4's HF
// density, the XC energies, electron counts and XC matrices of psi4 1.3.2's compute_V (water 6-31G* RKS,
// OH 6-31G* UKS; tests/data/dft/psi4_compute_v.py). Then the batching, the per-atom lines, the energy-only
// and incremental modes on the same data.
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/xc_drivers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "support/runtime.hpp"
#include "xc_driver_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

using i64 = std::int64_t;

using xctest::absmax;
using xctest::prepare;
using xctest::read_reference;
using xctest::run;
using xctest::run_setup;
using xctest::water;
using xctest::xc_reference;

struct psi4_case {
    const char* file;
    i64 nspin;
    const char* ours;
    const char* psi4;
    double tol;
};

class OnPsi4Grid : public testing::TestWithParam<psi4_case> {};

TEST_P(OnPsi4Grid, EnergyElectronsAndMatricesEqualComputeV) {
    const psi4_case c = GetParam();
    static std::map<std::string, xc_reference> cache;
    if (!cache.count(c.file)) cache[c.file] = read_reference(c.file, c.nspin);
    const xc_reference& ref = cache[c.file];
    run_setup s;
    prepare(s, ref, c.ours);
    run(s);
    const auto& res = ref.results.at(c.psi4);
    EXPECT_NEAR(s.args.exc, res.exc, c.tol);
    // open shell: the first sum counts all electrons, the second the unpaired ones
    EXPECT_NEAR(s.args.elec_a, res.nel, 1e-9);
    if (c.nspin == 2) {
        EXPECT_NEAR(s.args.elec_b, 1.0, 1e-3);
    }
    const i64 n = ref.nbf, ntri = n * (n + 1) / 2;
    double worst = 0.0;
    for (i64 sp = 0; sp < c.nspin; ++sp) {
        for (i64 i = 0; i < n; ++i) {
            for (i64 j = 0; j <= i; ++j) {
                const double ours = s.fmat[std::size_t(sp * ntri + i * (i + 1) / 2 + j)];
                worst = std::max(worst, std::abs(ours - res.v[std::size_t(sp)][std::size_t(i * n + j)]));
            }
        }
    }
    EXPECT_LT(worst, c.tol);
}

INSTANTIATE_TEST_SUITE_P(
    WaterAndOH, OnPsi4Grid,
    testing::Values(psi4_case{"water_631gs_xc.txt", 1, "slater-dirac-exchange", "slater", 1e-9},
                    psi4_case{"water_631gs_xc.txt", 1, "pbe", "pbe", 1e-8},
                    psi4_case{"water_631gs_xc.txt", 1, "b-lyp", "blyp", 1e-8},
                    psi4_case{"oh_631gs_xc.txt", 2, "slater-dirac-exchange", "slater", 1e-9},
                    psi4_case{"oh_631gs_xc.txt", 2, "pbe", "pbe", 1e-8},
                    psi4_case{"oh_631gs_xc.txt", 2, "b-lyp", "blyp", 1e-8}));

TEST(XcDrivers, BlocksAreCutIntoEvenBatches) {
    i64 n = 0, p = 0;
    qx::block_batches(130, 128, n, p);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p, 65);
    qx::block_batches(129, 128, n, p);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p, 65); // the last takes 64
    qx::block_batches(9, 4, n, p);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(p, 3);
    qx::block_batches(0, 4, n, p);
    EXPECT_EQ(n, 0);
}

TEST(XcDrivers, PerAtomLinesAndEnergyOnlyCall) {
    const qx_test::scratch_dir dir;
    run_setup s;
    prepare(s, water(), "pbe");
    std::ostringstream out;
    s.args.out = &out;
    s.args.print = 2;
    run(s);
    const double exc = s.args.exc, nel = s.args.elec_a;
    std::istringstream lines(out.str());
    std::string line;
    double sum = 0.0;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.rfind(" number of electrons: ", 0) != 0) continue;
        ASSERT_EQ(line.size(), 22u + 17u + 9u + 4u);
        EXPECT_EQ(line.substr(39, 9), " of atom ");
        sum += std::stod(line.substr(22, 17));
        ++count;
    }
    EXPECT_EQ(count, i64(water().nptcls.size()));
    EXPECT_NEAR(sum, nel, 1e-9);
    // print level 2 of the GGA driver closes with the two free-format lines and the tag, debug switch off;
    // the LDA driver writes them only with the debug switch
    const std::string tail = qx::lstr("e-Zahl, rho:", nel, i64(0)) + qx::lstr("Exc, rho   :", exc, i64(0));
    ASSERT_GE(out.str().size(), tail.size());
    EXPECT_EQ(out.str().substr(out.str().size() - tail.size()), tail);
    EXPECT_EQ(out.str().find("e-Zahl"), out.str().size() - tail.size() + 1);
    double lda_n = 0.0, lda_e = 0.0;
    {
        run_setup l;
        prepare(l, water(), "slater-dirac-exchange");
        std::ostringstream lo;
        l.args.out = &lo;
        l.args.print = 2;
        l.args.tag = 3;
        run(l);
        EXPECT_EQ(lo.str().find("e-Zahl"), std::string::npos);
        l.args.debug = true;
        lo.str("");
        run(l);
        EXPECT_EQ(lo.str().substr(lo.str().find(" e-Zahl")),
                  qx::lstr("e-Zahl, rho:", l.args.elec_a, i64(3)) + qx::lstr("Exc, rho   :", l.args.exc, i64(3)));
        lda_n = l.args.elec_a;
        lda_e = l.args.exc;
    }
    // the same values go, one free-format record per pass, to the two debug files: the GGA pass at print
    // level 2 first, then the LDA pass with the debug switch (its pass without the switch wrote nothing)
    std::istringstream f25(qx_test::read_file(qx::xc_debug_file_25)), f27(qx_test::read_file(qx::xc_debug_file_27));
    std::string r;
    std::vector<double> n25, e27;
    std::vector<i64> tags;
    for (std::istringstream* f : {&f25, &f27}) {
        while (std::getline(*f, r)) {
            double v = 0;
            i64 t = -1;
            std::istringstream(r) >> v >> t;
            (f == &f25 ? n25 : e27).push_back(v);
            tags.push_back(t);
        }
    }
    ASSERT_EQ(n25.size(), 2u);
    ASSERT_EQ(e27.size(), 2u);
    EXPECT_NEAR(n25[0], nel, 1e-12 * nel);
    EXPECT_NEAR(e27[0], exc, 1e-12 * std::abs(exc));
    EXPECT_NEAR(n25[1], lda_n, 1e-12 * lda_n);
    EXPECT_NEAR(e27[1], lda_e, 1e-12 * std::abs(lda_e));
    EXPECT_EQ(tags, (std::vector<i64>{0, 3, 0, 3}));
    // energy only: same energy, matrix untouched
    std::vector<double> keep = s.fmat;
    for (auto& x : s.fmat) x = 7.0;
    s.args.potential = 0;
    s.args.print = 1;
    run(s);
    EXPECT_NEAR(s.args.exc, exc, 1e-12);
    for (double x : s.fmat) EXPECT_EQ(x, 7.0);
}

TEST(XcDrivers, TaskModeAddsToTheSumsAndLeavesTheElectronCountUndoubled) {
    run_setup s;
    prepare(s, water(), "pbe");
    run(s);
    const double exc = s.args.exc, nel = s.args.elec_a;
    const std::vector<double> full = s.fmat;
    // the whole grid as two tasks, added into cleared sums and matrix
    std::fill(s.fmat.begin(), s.fmat.end(), 0.0);
    s.args.exc = s.args.elec_a = s.args.rhov = s.args.ex = s.args.ec = 0.0;
    s.args.task_mode = true;
    const i64 half = s.args.grid.ntotal / 2;
    s.args.task_offset = 0;
    s.args.task_npts = half;
    run(s);
    s.args.task_offset = half;
    s.args.task_npts = s.args.grid.ntotal - half;
    run(s);
    EXPECT_NEAR(s.args.exc, exc, 1e-11);
    EXPECT_NEAR(2.0 * s.args.elec_a, nel, 1e-11);
    for (std::size_t k = 0; k < full.size(); ++k) EXPECT_NEAR(s.fmat[k], full[k], 1e-12);
}

TEST(XcDrivers, IncrementalStepsEqualADirectCall) {
    xctest::check_incremental(water(), "b-lyp");
}

} // namespace
