// Values of the structure and symmetry input that a chemist uses, run through the SCF: very diffuse
// (Rydberg-type) shells on water against psi4, the most diffuse exponent each angular momentum takes, and
// symmetry thresholds far looser than the default, with and without high angular momenta.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path examples = fs::path(QX_SOURCE_DIR) / "examples" / "h2o";

// Water of examples/h2o with extra shells on oxygen ("  1  s\n 1e-5 1.0\n" each) from the core
// Hamiltonian in group (c1 or c2v, the closed shells given), converged to 1e-10; the total energy.
double water_energy(const fs::path& dir, const std::string& extra, const std::string& group,
                    const std::string& thrsym = "") {
    fs::create_directories(dir);
    fs::copy_file(examples / "coord", dir / "coord");
    std::string basis = read_all(examples / "basis");
    basis.insert(basis.find("*\nh def2-SVP"), extra);
    std::ofstream(dir / "basis") << basis;
    const std::string shells =
        group == "c1" ? " a  1-5  ( 2 )\n" : " a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
    std::ofstream(dir / "control")
        << "$title\nwater\n$symmetry " << group << (thrsym.empty() ? "" : " thrsym ") << thrsym
        << "\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\nh  2,3    basis=h "
           "def2-SVP\n$basis file=basis\n$scfmo none\n$closed shells\n"
        << shells << "$scfconv 10\n$denconv 1e-8\n$scfiterlimit 100\n$end\n";
    const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    const std::string out = read_all(dir / "out");
    EXPECT_EQ(status, 0) << out;
    return program_test::number_after(out, "|  total energy      =");
}

std::string shell(const std::string& l, const std::string& exponent) {
    return "   1  " + l + "\n " + exponent + "   1.0\n";
}

struct diffuse_case {
    std::string name, extra, reference; // reference: the key of psi4_values.txt
};
void PrintTo(const diffuse_case& c, std::ostream* os) { *os << c.name; }

class DiffuseShells : public testing::TestWithParam<diffuse_case> {
  protected:
    program_test::run_dirs dirs{"qx_diffuse_"};
};

// tests/data/basis_diffuse/psi4_diffuse.py computed the references (psi4 1.3.2, C1, core start). At the
// smallest exponent of each angular momentum the function no longer changes the energy: the run ends at
// the energy of def2-SVP alone.
TEST_P(DiffuseShells, EndAtTheEnergyOfPsi4) {
    const auto psi4 = program_test::read_values(fs::path(QX_TEST_DATA) / "basis_diffuse" / "psi4_values.txt");
    const diffuse_case& c = GetParam();
    EXPECT_NEAR(water_energy(dirs.fresh(), c.extra, "c1"), psi4.at(c.reference), 2e-10);
}

INSTANTIATE_TEST_SUITE_P(Water, DiffuseShells,
                         testing::Values(diffuse_case{"s_5em5", shell("s", "5.0e-5"), "s_5e-5"},
                                         diffuse_case{"s_1em5", shell("s", "1.0e-5"), "s_1e-5"},
                                         diffuse_case{"p_5em5", shell("p", "5.0e-5"), "p_5e-5"},
                                         diffuse_case{"p_1em5", shell("p", "1.0e-5"), "p_1e-5"},
                                         diffuse_case{"sp_1em5", shell("s", "1.0e-5") + shell("p", "1.0e-5"),
                                                      "sp_1e-5"},
                                         diffuse_case{"s_smallest", shell("s", "1e-200"), "none"},
                                         diffuse_case{"p_smallest", shell("p", "1e-21"), "none"},
                                         diffuse_case{"d_smallest", shell("d", "1e-11"), "none"},
                                         diffuse_case{"f_smallest", shell("f", "3e-8"), "none"},
                                         diffuse_case{"g_smallest", shell("g", "3e-6"), "none"},
                                         diffuse_case{"h_smallest", shell("h", "2e-5"), "none"},
                                         diffuse_case{"i_smallest", shell("i", "1e-4"), "none"}),
                         [](const testing::TestParamInfo<diffuse_case>& p) { return p.param.name; });

struct threshold_case {
    std::string name, extra, thrsym;
};
void PrintTo(const threshold_case& c, std::ostream* os) { *os << c.name; }

class LooseSymmetryThreshold : public testing::TestWithParam<threshold_case> {
  protected:
    program_test::run_dirs dirs{"qx_thrsym_"};
};

// A looser threshold only widens what counts as symmetric: water, exactly symmetric, ends at the energy of
// the default threshold, with d functions alone and with a g or an i shell, up to thresholds that still
// tell the operations (a mirror plane lies 2 from the identity) and the hydrogens (2.9 bohr apart) apart.
TEST_P(LooseSymmetryThreshold, GivesTheEnergyOfTheDefault) {
    const threshold_case& c = GetParam();
    const double tight = water_energy(dirs.fresh(), c.extra, "c2v");
    EXPECT_NEAR(water_energy(dirs.fresh(), c.extra, "c2v", c.thrsym), tight, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Water, LooseSymmetryThreshold,
                         testing::Values(threshold_case{"svp_0_06", "", "0.06"},
                                         threshold_case{"svp_0_1", "", "0.1"},
                                         threshold_case{"svp_0_3", "", "0.3"},
                                         threshold_case{"svp_1_9", "", "1.9"},
                                         threshold_case{"g_0_05", shell("g", "1.0"), "0.05"},
                                         threshold_case{"g_0_5", shell("g", "1.0"), "0.5"},
                                         threshold_case{"i_0_01", shell("i", "1.0"), "0.01"},
                                         threshold_case{"i_0_1", shell("i", "1.0"), "0.1"}),
                         [](const testing::TestParamInfo<threshold_case>& p) { return p.param.name; });

} // namespace
