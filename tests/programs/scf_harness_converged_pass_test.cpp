// What the converged pass of an SCF does before its last orbital update, through scf_harness on water
// (def2-SVP, C2v): with $sore the exchange-transformed orbitals in the file mosx, against psi4's exchange
// energy of the same RHF (tests/data/scf/psi4_sore.py); in a Kohn-Sham run on the default grids the
// exchange-correlation energy once more on the big grid, announced and shown in the pass's own line.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;
using blocks = std::vector<std::pair<std::string, std::vector<std::vector<double>>>>;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf";

// x = a^-1 b for the n x n matrix a (a[j][i]: column j, row i) by elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[c][r]) > std::abs(a[c][p])) p = r;
        for (auto& col : a)
            std::swap(col[c], col[p]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[c][r] / a[c][c];
            for (std::size_t k = c; k < n; ++k)
                a[k][r] -= f * a[k][c];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t r = n; r-- > 0;) {
        double s = b[r];
        for (std::size_t k = r + 1; k < n; ++k)
            s -= a[k][r] * x[k];
        x[r] = s / a[r][r];
    }
    return x;
}

// The written orbitals X = -C M of the converged orbitals C, M = C^T K C with K the exchange part of the
// closed-shell Fock matrix: M from the two files is symmetric, and its occupied diagonal sums to the
// exchange energy.
TEST(ConvergedPass, SoreWritesTheExchangeTransformedOrbitals) {
    program_test::run_dirs dirs("qx_sore_");
    const fs::path d = dirs.fresh();
    program_test::write_scf_water(d, "$sore\n");
    ASSERT_EQ(program_test::run_in(d, QX_SCF_HARNESS, {}), 0) << read_all(d / "out");
    const std::string mosx = read_all(d / "mosx");
    ASSERT_EQ(mosx.rfind("$MOs_intermediate", 0), 0u) << mosx.substr(0, 200);
    const blocks c = program_test::mo_group_blocks(read_all(d / "control"), "$scfmo");
    const blocks x = program_test::mo_group_blocks(mosx, "$MOs_intermediate");
    ASSERT_EQ(x.size(), c.size());
    for (std::istringstream in(mosx); in;) {
        std::string line;
        std::getline(in, line);
        if (line.find("eigenvalue=") != std::string::npos) {
            EXPECT_NE(line.find("eigenvalue=0.00000000000000D+00"), std::string::npos) << line;
        }
    }
    const std::vector<std::pair<std::string, std::size_t>> occupied = {
        {"a1", 3}, {"a2", 0}, {"b1", 1}, {"b2", 1}};
    double exchange = 0.0, asym = 0.0;
    for (std::size_t r = 0; r < c.size(); ++r) {
        SCOPED_TRACE(c[r].first);
        ASSERT_EQ(x[r].first, c[r].first);
        const auto& cr = c[r].second;
        const std::size_t n = cr.size();
        ASSERT_EQ(x[r].second.size(), n);
        // column p of M solves C m = -x_p
        std::vector<std::vector<double>> m;
        for (const auto& xp : x[r].second) {
            std::vector<double> rhs(xp);
            for (double& v : rhs)
                v = -v;
            m.push_back(solve(cr, rhs));
        }
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = 0; q < p; ++q)
                asym = std::max(asym, std::abs(m[p][q] - m[q][p]));
        std::size_t nocc = 0;
        for (const auto& [label, k] : occupied)
            if (label == c[r].first) nocc = k;
        for (std::size_t i = 0; i < nocc; ++i)
            exchange += m[i][i];
    }
    EXPECT_LT(asym, 1e-9);
    EXPECT_NEAR(exchange, program_test::read_values(data / "psi4_sore_values.txt").at("h2o_exchange"), 1e-7);
}

// The default grids: the passes on the small grid, then the converged density's XC energy on the big
// one, once, announced with the pass's XC energy twice; the converged pass's line shows the energy with
// it, which is the run's final energy.
TEST(ConvergedPass, KohnShamRunTakesTheBigGridBeforeItsLastLine) {
    program_test::run_dirs dirs("qx_biggrid_");
    const fs::path d = dirs.fresh();
    program_test::write_scf_water(d, "$dft\n   functional pbe\n");
    ASSERT_EQ(program_test::run_in(d, QX_SCF_HARNESS, {}), 0) << read_all(d / "out");
    const std::string out = read_all(d / "out");
    const std::string head = " Big Grid \n e2xc, e2xcold =";
    const auto at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_EQ(out.find(head, at + 1), std::string::npos) << "once";
    std::istringstream pair(out.substr(at + head.size(), 40));
    double now = NAN, before = NAN;
    pair >> now >> before;
    EXPECT_EQ(now, before);
    EXPECT_LT(now, -8.0);
    // the pass's protocol follows: its iteration line is the last one
    const auto line = out.find('\n', out.find(" ITERATION  ENERGY", at)) + 1;
    ASSERT_EQ(out.rfind(" ITERATION  ENERGY"), out.find(" ITERATION  ENERGY", at));
    std::istringstream w(out.substr(line, out.find('\n', line) - line));
    double n = 0, e = NAN;
    w >> n >> e;
    const std::string box = "|  total energy      =";
    EXPECT_NEAR(e, std::stod(out.substr(out.rfind(box) + box.size())), 1e-10);
}

// A COSMO run stopped by its iteration limit reports its COSMO results, but corrects no charges and writes
// no result file (a converged run writes it: CosmoRun.WaterCosmoFile).
TEST(ConvergedPass, CosmoRunWithoutConvergenceWritesNoResultFile) {
    program_test::run_dirs dirs("qx_cosmo_unconv_");
    const fs::path d = dirs.fresh();
    program_test::write_scf_water(d, "$scfiterlimit 2\n$cosmo\n epsilon=78.39\n$cosmo_out file=out.cosmo\n"
                                     "$cosmo_atoms\no  1 \\\n  radius=  1.7200\nh  2-3 \\\n  radius=  1.3000\n");
    EXPECT_EQ(program_test::run_in(d, QX_SCF_HARNESS, {}), 2);
    const std::string out = read_all(d / "out");
    EXPECT_NE(out.find(" convergence criteria cannot be satisfied within     2 iterations !"), std::string::npos)
        << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_NE(out.find("                                  COSMO RESULTS\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(d / "out.cosmo"));
}

// An individual shift of the HOMO (1b1) by 0.5 hartree steers the updates but leaves no trace in the
// orbital energies: every pass puts it back before it compares them, and with $lastdiag the end of the run
// puts back what the diagonalising last update took off. The written HOMO energy is psi4's.
TEST(ConvergedPass, IndividualShiftsLeaveTheOrbitalEnergiesUnshifted) {
    const double homo = program_test::read_values(data / "psi4_values.txt").at("h2o_homo");
    for (const char* last : {"", "$lastdiag\n"}) {
        SCOPED_TRACE(last);
        program_test::run_dirs dirs("qx_shifts_");
        const fs::path d = dirs.fresh();
        program_test::write_scf_water(d, std::string("$scforbitalshift individual\n b1  1  ( 0.5 )\n") + last);
        ASSERT_EQ(program_test::run_in(d, QX_SCF_HARNESS, {}), 0) << read_all(d / "out");
        const std::string c = read_all(d / "control"), label = "     1  b1     eigenvalue=";
        const auto at = c.find(label);
        ASSERT_NE(at, std::string::npos) << c;
        std::string v = c.substr(at + label.size(), 20);
        v[v.find('D')] = 'E';
        EXPECT_NEAR(std::stod(v), homo, 1e-7);
        // the pass before the last one changed the energies by little, shift or not
        const std::string out = read_all(d / "out"), delta = "Delta Eig. = ";
        const auto dl = out.rfind(delta);
        ASSERT_NE(dl, std::string::npos);
        EXPECT_LT(std::abs(std::stod(out.substr(dl + delta.size()))), 1e-3);
    }
}

} // namespace
