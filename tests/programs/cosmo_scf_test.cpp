// COSMO in the real SCF iteration (scf_harness): Li+ in a sphere against the Born energy of the
// conductor-like model, water with epsilon = 1 against its gas-phase energy (psi4 1.3.2, the SCF tests'
// tests/data/scf/psi4_values.txt) and in water, in C2v and C1.

#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using program_test::quoted;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "cosmo";

const char* water_coord = "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
const char* water_atoms = "o  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n";
const char* water_c2v = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
const char* water_c1 = "$symmetry c1\n$scfmo none\n$closed shells\n a  1-5  ( 2 )\n";
const char* water_radii = "$cosmo_atoms\no 1 \\\n   radius=  1.72\nh 2,3 \\\n   radius=  1.30\n";
const char* li_coord = "$coord\n 0.0 0.0 0.0 li\n$end\n";
const char* li_atoms = "li 1    basis=li def2-SVP\n";
const char* li_groups = "$symmetry c1\n$scfmo none\n$closed shells\n a  1  ( 2 )\n";
// one sphere of 2.0 Angstrom (segments at R = 3.779452 bohr)
const char* li_cavity = "$cosmo_atoms\nli 1 \\\n   radius=  2.0\n";

class CosmoScf : public testing::Test {
  protected:
    fs::path dir;
    std::string out;
    int status = -1;
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // The converged energy of one run; the run's directory is removed afterwards.
    double energy(const std::string& coord, const std::string& atoms, const std::string& groups,
                  const std::string& extra = "") {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_cosmoscf_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        fs::copy_file(data / "basis", dir / "basis");
        std::ofstream(dir / "coord") << coord;
        std::ofstream(dir / "control") << "$title\ncosmo scf\n$coord file=coord\n$atoms\n" << atoms
                                       << "$basis file=basis\n" << groups << "$scfconv 10\n$denconv 1e-8\n" << extra
                                       << "$end\n";
        const std::string cmd = "cd " + quoted(dir.string()) + " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " +
                                quoted(QX_SCF_HARNESS) + " < /dev/null > out 2> err";
        const int s = std::system(cmd.c_str());
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = read_all(dir / "out");
        const std::string label = "|  total energy      =";
        const auto at = out.rfind(label);
        std::error_code ec;
        fs::remove_all(dir, ec);
        dir.clear();
        if (status != 0 || at == std::string::npos) {
            ADD_FAILURE() << "run failed (" << status << ")\n" << out;
            return NAN;
        }
        EXPECT_NE(out.find(" convergence criteria satisfied after "), std::string::npos);
        return std::stod(out.substr(at + label.size()));
    }
};

TEST_F(CosmoScf, LithiumIonGetsTheBornEnergy) {
    const double gas = energy(li_coord, li_atoms, li_groups);
    struct born_case {
        const char* cosmo;
        double born;
    };
    const born_case cases[] = {{"$cosmo\n  rsolv=0.0\n", -0.132294}, {"$cosmo\n  epsilon=78.39\n  rsolv=0.0\n", -0.129779}};
    for (const auto& c : cases) {
        const double e = energy(li_coord, li_atoms, li_groups, std::string(c.cosmo) + li_cavity);
        EXPECT_NEAR(e - gas, c.born, 0.01 * std::fabs(c.born)) << c.cosmo;
        EXPECT_NE(out.find("COSMO"), std::string::npos);
    }
}

TEST_F(CosmoScf, WaterInVacuumAndInWater) {
    const double psi4_gas = -75.96100927535;
    // epsilon = 1 scales the screening away (fepsi 0): the gas-phase energy
    EXPECT_NEAR(energy(water_coord, water_atoms, water_c2v, std::string("$cosmo\n  epsilon=1.0\n") + water_radii),
                psi4_gas, 1e-8);
    // without the random displacement of the atoms the C1 cavity is the C2v one
    const std::string solvent = std::string("$cosmo\n  epsilon=78.39\n  ampran=0.0\n") + water_radii;
    const double c2v = energy(water_coord, water_atoms, water_c2v, solvent);
    EXPECT_NE(out.find("COSMO: using sym. in pot. calc."), std::string::npos);
    const double c1 = energy(water_coord, water_atoms, water_c1, solvent);
    EXPECT_LT(c2v, psi4_gas - 1e-3);
    // the C1 cavity orients the hydrogens' sphere grids independently, the C2v one as images of each
    // other: the two discretisations differ by about 1e-6 hartree (the symmetry shortcut itself is exact,
    // see the cosmolib tests)
    EXPECT_NEAR(c1, c2v, 1e-5);
}

} // namespace
