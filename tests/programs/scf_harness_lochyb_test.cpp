// Local-hybrid Kohn-Sham runs through scf_harness on water and OH in def2-SVP: the exact limits of a
// constant mixing function in the SCF (0 with PBE exchange and correlation is the PBE run, 1 without
// semi-local parts is the Hartree-Fock run up to the grid's error, 7e-9 Eh on grid 4, 0.25 with PBE is
// PBE0), and lh07t-svwn and lh14t-calpbe converging closed shell (water) and open shell (OH), C2v equal
// to C1.
//
// OH in C1 starts from orbitals that hold the C2v state. From the program's own guess the singly
// occupied pi orbital lies at some angle within its degenerate pair, and that angle is a direction in
// which the energy changes only through the grid: the angular grid is not axially symmetric, so a turn
// of the pi hole about the axis changes the energy by the grid's error (about 1e-6 Eh on grid 1; turning
// water by 30 degrees about an axis changes its PBE energy by as much on grid 3). The SCF creeps along
// that direction, the density stalls at an RMS change of 2e-6, and the energy it reaches is that of
// another orientation. Plain LDA does the same; Hartree-Fock has no grid and does not.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::quoted;
using program_test::read_all;

const fs::path source = fs::path(QX_SOURCE_DIR) / "tests" / "data";

const char* water_coord = "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
const char* water_atoms = "o  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n";
const char* water_c2v = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
const char* water_c1 = "$symmetry c1\n$scfmo none\n$closed shells\n a  1-5  ( 2 )\n";

// A converged energy of psi4 1.3.2 from tests/data/dft/ks_energies.txt by its "functional molecule" key.
double psi4_energy(const std::string& key) {
    std::istringstream in(read_all(source / "dft" / "ks_energies.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + " ", 0) == 0) return std::stod(line.substr(key.size() + 1));
    }
    return NAN;
}
const char* oh_coord = "$coord\n 0.0 0.0 0.0 o\n 0.0 0.0 1.8324 h\n$end\n";
const char* oh_atoms = "o  1    basis=o def2-SVP\nh  2    basis=h def2-SVP\n";
const char* oh_c2v = "$symmetry c2v\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a1  1-3  ( 1 )\n"
                     " b1  1  ( 1 )\n b2  1  ( 1 )\n$beta shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n";

const char* oh_c1 = "$symmetry c1\n$uhf\n$uhfmo_alpha file=alpha\n$uhfmo_beta file=beta\n$alpha shells\n a  1-5  ( 1 )\n"
                    "$beta shells\n a  1-4  ( 1 )\n";

// Start orbitals of OH in C1 with the symmetry of the C2v state: unit vectors over the 19 basis functions
// (the SCF orthonormalises them in the order given, which keeps each within its irreducible
// representation), the occupied ones first: two oxygen s functions, oxygen p_z and one (alpha: both)
// of the oxygen p functions across the axis.
std::string oh_start(const char* group, const std::vector<int>& occupied) {
    std::vector<int> order = occupied;
    for (int k = 1; k <= 19; ++k) {
        if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
    }
    std::string t = std::string("$") + group + "    scfconv=9   format(4d20.14)\n";
    char buf[96];
    for (std::size_t m = 0; m < order.size(); ++m) {
        std::snprintf(buf, sizeof buf, "%6zu  a      eigenvalue=%20.13E   nsaos=19\n", m + 1, -1.0 + 0.01 * double(m));
        t += buf;
        for (int k = 1; k <= 19; ++k) {
            std::snprintf(buf, sizeof buf, "%20.13E", k == order[m] ? 1.0 : 0.0);
            t += buf;
            if (k % 4 == 0 || k == 19) t += "\n";
        }
    }
    return t + "$end\n";
}

struct lh_case {
    const char *coord, *atoms, *groups;
    std::string dft;         // the $dft lines, none for Hartree-Fock
    bool start_oh = false;   // with the start orbitals of OH in C1
};

// The converged total energy of one harness run in a fresh directory (NaN when it failed).
double total_energy(const lh_case& c) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("qx_lhharness_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(source / "scf" / "basis", dir / "basis");
    std::ofstream(dir / "coord") << c.coord;
    if (c.start_oh) {
        std::ofstream(dir / "alpha") << oh_start("uhfmo_alpha", {1, 2, 6, 4, 5});
        std::ofstream(dir / "beta") << oh_start("uhfmo_beta", {1, 2, 6, 4});
    }
    std::ofstream(dir / "control") << "$title\nlocal hybrid\n$coord file=coord\n$atoms\n" << c.atoms
                                   << "$basis file=basis\n" << c.groups << "$scfconv 9\n$denconv 1e-7\n"
                                   << (c.dft.empty() ? "" : "$dft\n" + c.dft) << "$end\n";
    const std::string cmd = "cd " + quoted(dir.string()) + " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " +
                            quoted(QX_SCF_HARNESS) + " < /dev/null > out 2> err";
    const int s = std::system(cmd.c_str());
    const std::string out = read_all(dir / "out");
    std::error_code ec;
    fs::remove_all(dir, ec);
    const std::string label = "|  total energy      =";
    const auto at = out.rfind(label);
    if (!WIFEXITED(s) || WEXITSTATUS(s) != 0 || at == std::string::npos) return NAN;
    return std::stod(out.substr(at + label.size()));
}

TEST(ScfHarnessLochyb, ExactLimitsAndSymmetry) {
    const std::string custom = "   functional local-hybrid\n   hybparams x pbe c pbe\n   lmf c-lmf 0.0\n   gridsize 1\n";
    const std::string pure = "   functional local-hybrid\n   hybparams x none c none\n   lmf c-lmf 1.0\n   gridsize 4\n";
    const std::string quarter = "   functional local-hybrid\n   hybparams x pbe c pbe\n   lmf c-lmf 0.25\n   gridsize 3\n";
    const std::string lh07t = "   functional lh07t-svwn\n   gridsize 1\n";
    const std::string lh14t = "   functional lh14t-calpbe\n   gridsize 1\n";
    const std::vector<lh_case> cases = {
        {water_coord, water_atoms, water_c2v, custom},
        {water_coord, water_atoms, water_c2v, "   functional pbe\n   gridsize 1\n"},
        {water_coord, water_atoms, water_c1, pure},
        {water_coord, water_atoms, water_c1, ""},
        {water_coord, water_atoms, water_c2v, lh07t},
        {water_coord, water_atoms, water_c1, lh07t},
        {oh_coord, oh_atoms, oh_c2v, lh07t},
        {water_coord, water_atoms, water_c2v, lh14t},
        {oh_coord, oh_atoms, oh_c2v, lh14t},
        {oh_coord, oh_atoms, oh_c1, lh07t, true},
        {oh_coord, oh_atoms, oh_c1, lh14t, true},
        {water_coord, water_atoms, water_c2v, quarter},
        {water_coord, water_atoms, water_c2v, "   functional pbe0\n   gridsize 3\n"},
    };
    std::vector<std::future<double>> runs;
    for (const auto& c : cases) {
        runs.push_back(std::async(std::launch::async, total_energy, c));
    }
    std::vector<double> e;
    for (auto& r : runs) {
        e.push_back(r.get());
    }
    for (std::size_t k = 0; k < e.size(); ++k) {
        EXPECT_FALSE(std::isnan(e[k])) << "run " << k << " did not converge";
    }
    EXPECT_NEAR(e[0], e[1], 1e-8) << "constant mixing 0 with PBE against PBE";
    // the pure exact-exchange local hybrid differs from Hartree-Fock only by the grid's quadrature error
    EXPECT_NEAR(e[2], e[3], 1e-6) << "constant mixing 1 against Hartree-Fock";
    EXPECT_NEAR(e[4], e[5], 1e-8) << "lh07t-svwn water, C2v against C1";
    EXPECT_NEAR(e[6], e[9], 1e-8) << "lh07t-svwn OH, C2v against C1";
    EXPECT_NEAR(e[8], e[10], 1e-8) << "lh14t-calpbe OH, C2v against C1";
    // constant mixing 0.25 with PBE is PBE0: against the global hybrid on the same grid (the seminumerical
    // exchange's grid error, 3e-7 found) and against psi4 1.3.2's PBE0 on its fine grid
    // (tests/data/dft/ks_energies.txt; 6e-6 found, the grid error of grid 3)
    EXPECT_NEAR(e[11], e[12], 1e-6) << "constant mixing 0.25 with PBE against PBE0";
    EXPECT_NEAR(e[11], psi4_energy("pbe0 water"), 1e-5) << "constant mixing 0.25 with PBE against psi4's PBE0";
}

} // namespace
