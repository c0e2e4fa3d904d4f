// The SCF iteration run for real: scf_harness (the orvex stages with the analysis-only switch off) on
// water, OH and NH3 in def2-SVP from the core-Hamiltonian start, in fresh directories. Reference values:
// psi4 1.3.2 (tests/data/scf/psi4_values.txt, made by tests/data/scf/psi4_scf.py; settings there: pk
// integrals, e/d convergence 1e-10).
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "support/runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::quoted;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf";

std::map<std::string, double> psi4_values() { return program_test::read_values(data / "psi4_values.txt"); }

const char* water_coord = "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
const char* water_atoms = "o  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n";
const char* water_c2v = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
const char* oh_coord = "$coord\n 0.0 0.0 0.0 o\n 0.0 0.0 1.8324 h\n$end\n";
const char* oh_atoms = "o  1    basis=o def2-SVP\nh  2    basis=h def2-SVP\n";

// NH3 with N at the origin and the H atoms on a circle of radius 1.772 at height -0.700, one on +x; for Cs
// (whose mirror plane here is xy) the y and z axes are exchanged.
std::string nh3_coord(bool swap_yz) {
    std::ostringstream s;
    s.precision(17);
    s << "$coord\n 0.0 0.0 0.0 n\n";
    for (int k = 0; k < 3; ++k) {
        const double a = 2.0 * M_PI * k / 3.0, x = 1.772 * std::cos(a), y = 1.772 * std::sin(a), z = -0.700;
        if (swap_yz) {
            s << " " << x << " " << z << " " << y << " h\n";
        } else {
            s << " " << x << " " << y << " " << z << " h\n";
        }
    }
    s << "$end\n";
    return s.str();
}

class ScfHarness : public testing::Test {
  protected:
    fs::path dir;
    int status = -1;
    std::string out;

    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // A calculation directory: the def2-SVP basis of H, N and O, a coordinate file and the control file.
    void make(const std::string& coord, const std::string& atoms, const std::string& groups,
              const std::string& extra = "") {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_scfharness_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        fs::copy_file(data / "basis", dir / "basis");
        std::ofstream(dir / "coord") << coord;
        std::ofstream(dir / "control") << "$title\nscf harness\n$coord file=coord\n$atoms\n" << atoms
                                       << "$basis file=basis\n" << groups << "$scfconv 10\n$denconv 1e-8\n" << extra
                                       << "$end\n";
    }
    void run(const std::vector<std::string>& args = {}) {
        std::string cmd = "cd " + quoted(dir.string()) + " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " +
                          quoted(QX_SCF_HARNESS);
        for (const auto& a : args) cmd += " " + quoted(a);
        cmd += " < /dev/null > out 2> err";
        const int s = std::system(cmd.c_str());
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = read_all(dir / "out");
    }
    std::string control() const { return read_all(dir / "control"); }
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
    // The number after the last occurrence of label in the output.
    double value_after(const std::string& label) const {
        const auto at = out.rfind(label);
        EXPECT_NE(at, std::string::npos) << label;
        if (at == std::string::npos) return NAN;
        return std::stod(out.substr(at + label.size()));
    }
    // The fields of the last iteration line: iteration, E, E1, E2.
    std::vector<double> last_iteration() const {
        std::vector<double> v;
        const auto at = out.rfind(" ITERATION  ENERGY");
        if (at == std::string::npos) return v;
        const auto nl = out.find('\n', at);
        std::istringstream w(out.substr(nl + 1, out.find('\n', nl + 1) - nl - 1));
        for (double x; w >> x;) v.push_back(x);
        return v;
    }
    double energy() const { return value_after("|  total energy      ="); }
    int iterations() const {
        const auto at = out.find(" convergence criteria satisfied after ");
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + 38));
    }
};

// Closed-shell, unrestricted and restricted open-shell runs in several point groups.
struct energy_case {
    const char* name;
    std::string coord, atoms, groups;
    const char* reference;
};

TEST_F(ScfHarness, ConvergedEnergiesEqualPsi4s) {
    const auto ref = psi4_values();
    std::vector<double> nh3_dipoles; // |mu| after the SCF in C3v, C3, Cs and C1
    const std::vector<energy_case> cases = {
        {"water c2v", water_coord, water_atoms, water_c2v, "h2o_energy"},
        {"water c1", water_coord, water_atoms, "$symmetry c1\n$scfmo none\n$closed shells\n a  1-5  ( 2 )\n",
         "h2o_energy"},
        {"OH uhf", oh_coord, oh_atoms,
         "$symmetry c2v\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n"
         " b2  1  ( 1 )\n$beta shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n",
         "oh_uhf_energy"},
        {"OH rohf", oh_coord, oh_atoms,
         "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n$open shells type=1\n"
         " b2  1  ( 1 )\n$roothaan 1\n a = 1 b = 2\n",
         "oh_rohf_energy"},
        {"NH3 c3v", nh3_coord(false), "n  1    basis=n def2-SVP\nh  2-4    basis=h def2-SVP\n",
         "$symmetry c3v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n e  1  ( 2 )\n", "nh3_energy"},
        // C3: the complex pair of e irreps merged into one real block, repaired by the symmetrisation
        {"NH3 c3", nh3_coord(false), "n  1    basis=n def2-SVP\nh  2-4    basis=h def2-SVP\n",
         "$symmetry c3\n$scfmo none\n$closed shells\n a  1-3  ( 2 )\n e  1-2  ( 2 )\n", "nh3_energy"},
        {"NH3 cs", nh3_coord(true), "n  1    basis=n def2-SVP\nh  2-4    basis=h def2-SVP\n",
         "$symmetry cs\n$scfmo none\n$closed shells\n a'  1-4  ( 2 )\n a\"  1  ( 2 )\n", "nh3_energy"},
        {"NH3 c1", nh3_coord(false), "n  1    basis=n def2-SVP\nh  2-4    basis=h def2-SVP\n",
         "$symmetry c1\n$scfmo none\n$closed shells\n a  1-5  ( 2 )\n", "nh3_energy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.coord, c.atoms, c.groups);
        run();
        EXPECT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        EXPECT_GT(iterations(), 0);
        EXPECT_NEAR(energy(), ref.at(c.reference), 1e-8);
        EXPECT_TRUE(out.ends_with(" orvex ended normally\n"));
        const std::string ctl = control();
        EXPECT_NE(ctl.find("$energy      SCF               SCFKIN            SCFPOT\n     1  "), std::string::npos)
            << ctl;
        EXPECT_EQ(ctl.find("$restart"), std::string::npos);
        if (std::string(c.name) == "OH uhf") {
            EXPECT_NEAR(value_after("<S*S>"), ref.at("oh_uhf_s2"), 1e-8);
        }
        if (std::string(c.name) == "OH rohf") {
            // no irrep holds both closed and open orbitals here
            EXPECT_TRUE(has("  we do NOT expect any off diagonal lagrangian"));
        }
        if (std::string(c.name).starts_with("NH3")) {
            // the analysis after the SCF reads the converged orbitals as the MO files hold them: the same
            // dipole moment in every point group (e orbitals included)
            const std::string dip = ctl.substr(ctl.find("$dipole from orvex"));
            double sq = 0.0;
            for (const char* axis : {" x ", " y ", " z "})
                sq += std::pow(std::stod(dip.substr(dip.find(axis) + 3)), 2);
            nh3_dipoles.push_back(std::sqrt(sq));
        }
        TearDown();
        dir.clear();
    }
    ASSERT_EQ(nh3_dipoles.size(), 4u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(nh3_dipoles[k], nh3_dipoles[3], 1e-6) << k;
}

// A restricted open shell with closed and open orbitals in one irrep (OH with its open shell in a1) leaves
// the coupling data of the gradient programs; at convergence the two halves of every closed-open
// multiplier agree, as the stationarity of the restricted open-shell energy requires.
TEST_F(ScfHarness, RestrictedOpenShellLeavesItsLagrangeMultipliers) {
    make(oh_coord, oh_atoms,
         "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-2  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n"
         "$open shells type=1\n a1  3  ( 1 )\n$roothaan 1\n a = 1 b = 2\n");
    run();
    ASSERT_EQ(status, 0) << out;
    const std::string ctl = control();
    const auto group = ctl.find("$off-diagonal lagrange multipliers\n");
    ASSERT_NE(group, std::string::npos) << ctl;
    int pairs = 0;
    std::istringstream lines(out.substr(out.find("calculating closed-open Fock off-diagonals")));
    for (std::string l; std::getline(lines, l);) {
        std::istringstream w(l);
        long i = 0, j = 0;
        std::string x, y;
        if (!(w >> i >> j >> x >> y) || x.find('D') == std::string::npos) continue;
        for (std::string* v : {&x, &y}) (*v)[v->find('D')] = 'E';
        EXPECT_NEAR(std::stod(x), std::stod(y), 1e-6) << l;
        EXPECT_EQ(j, 3) << l; // the open a1 orbital
        ++pairs;
    }
    EXPECT_EQ(pairs, 2) << out;
    EXPECT_TRUE(has("      2 off-diagonal lagrange multipliers written to file control"));
    // the closed and open Fock matrices in the orbital basis, one record of 2 x ntri values
    std::ifstream offdia(dir / "offdia", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(offdia);
    EXPECT_GT(static_cast<long>(offdia.tellg()), 8L);
}

// Open shells whose path from the core start depends on the orbital update and DIIS settings, against
// psi4 1.3.2 (tests/data/scf/psi4_open_shell_values.txt, made by psi4_open_shell_scf.py; psi4 reaches the
// same energy from its core, GWH and SAD guesses).
// - ROHF NH2 (2B1): at the solution the open 1b1 orbital has the energy -0.5005 Eh in the coupled
//   operator, below the closed 3a1 at -0.4760. In C1 both are in one block, whose energy order fills the
//   closed positions first, so near convergence the 1b1 goes into the closed set (every fourth pass near
//   -55.4265 Eh, the 2A1 occupation, whose own state is -55.4337) and the run never settles, with DIIS or
//   without. C2v keeps the two apart; in C1 an individual shift of the closed orbitals keeps them in order
//   and the run ends on psi4's state (the shift leaves no trace in the energy). It must be well above the
//   0.0245 Eh between them: the two orbital updates of an unconverged open-shell pass mix the pair more
//   than one would, and 0.03 or 0.06 Eh still let the 1b1 into the closed set near convergence.
// - UHF NO: from the core start the damped first pass once stood in the DIIS history and the first
//   extrapolation leant on it (coefficients 1.587, -0.587), leading to another aufbau solution 0.31 Eh
//   higher with <S^2> = 1.007; unweighted DIIS (qscal=1.0) went the way of psi4's even then, and both
//   settings must reach it.
TEST_F(ScfHarness, OpenShellsReachPsi4sStates) {
    const auto ref = program_test::read_values(data / "psi4_open_shell_values.txt");
    const std::string nh2 = "$coord\n 0.0 0.0 0.0 n\n 0.0 1.5186 -1.1993 h\n 0.0 -1.5186 -1.1993 h\n$end\n";
    const std::string nh2_atoms = "n  1    basis=n def2-SVP\nh  2,3    basis=h def2-SVP\n";
    const std::string roothaan = "$roothaan 1\n a = 1 b = 2\n";
    const std::string c1_nh2 =
        "$symmetry c1\n$scfmo none\n$closed shells\n a  1-4  ( 2 )\n$open shells type=1\n"
        " a  5  ( 1 )\n" +
        roothaan;
    const std::string no = "$coord\n 0.0 0.0 0.0 n\n 0.0 0.0 2.1747 o\n$end\n";
    const std::string no_atoms = "n  1    basis=n def2-SVP\no  2    basis=o def2-SVP\n";
    const std::string no_uhf =
        "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-8  ( 1 )\n"
        "$beta shells\n a  1-7  ( 1 )\n";
    const std::vector<energy_case> cases = {
        {"NH2 rohf c2v", nh2, nh2_atoms,
         "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b2  1  ( 2 )\n$open shells type=1\n"
         " b1  1  ( 1 )\n" +
             roothaan,
         "nh2_rohf_core"},
        {"NH2 rohf c1 shifted", nh2, nh2_atoms, c1_nh2 + "$scforbitalshift individual\n a  1-4  ( 0.1 )\n",
         "nh2_rohf_core"},
        {"NO uhf unweighted diis", no, no_atoms, no_uhf + "$scfdiis qscal=1.0\n", "no_uhf_core"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.coord, c.atoms, c.groups, "$scfiterlimit 100\n");
        run();
        EXPECT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        EXPECT_NEAR(energy(), ref.at(c.reference), 1e-8);
        TearDown();
        dir.clear();
    }
}

// A looser start threshold ($scfstart 5 under $scfconv 10) tightens pass by pass and stays at the final
// value once reached; the run converges to the energy of the fixed threshold.
TEST_F(ScfHarness, LooserStartThresholdTightensAndStaysTight) {
    make(water_coord, water_atoms, water_c2v, "$scfstart 5\n");
    run();
    ASSERT_EQ(status, 0) << out;
    EXPECT_GT(iterations(), 0);
    EXPECT_NEAR(energy(), psi4_values().at("h2o_energy"), 1e-6);
    std::vector<double> to;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(" scftol has been changed from", 0) == 0) to.push_back(std::stod(l.substr(l.find(" to") + 3)));
    ASSERT_GE(to.size(), 2u);
    for (std::size_t k = 1; k < to.size(); ++k) EXPECT_GE(to[k], to[k - 1]);
    // the exponent column of the last iteration line: the final threshold (about 1.4e-13 here), not the start
    const auto it = last_iteration();
    ASSERT_FALSE(it.empty());
    EXPECT_LT(it.back(), 1e-12);
}

// With $scfdenapproxl 0 every pass restarts the difference-density history and hands the full density
// to the Fock build, so no pass forms a new difference-density norm: the norm of the pass before is kept,
// the ratio of the two norms is 1 and each pass after the first tightens the threshold by the minimal
// step, a tenth of the room (10 - 5) ln 10, until the room is used up. The density criterion of the
// harness makes the measure of the passes the RMS change, which must not stand in for that norm.
TEST_F(ScfHarness, RestartPassesTightenTheThresholdByTheMinimalStep) {
    make(water_coord, water_atoms, water_c2v, "$scfstart 5\n$scfdenapproxl 0\n");
    run();
    ASSERT_EQ(status, 0) << out;
    const double room = 5.0 * std::log(10.0), step = 0.1 * room;
    std::vector<std::pair<double, double>> changes;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(" scftol has been changed from", 0) == 0) {
            const auto to = l.find(" to", 29);
            changes.emplace_back(std::stod(l.substr(29, to - 29)), std::stod(l.substr(to + 3)));
        }
    ASSERT_GE(changes.size(), 3u) << out;
    double used = 0.0;
    for (const auto& [from, to] : changes) {
        const double expected = std::min(step, room - used);
        if (expected < 1e-6) break;
        EXPECT_NEAR(to - from, expected, 2e-4) << from << " " << to;
        used += to - from;
    }
}

// $moprint: the coefficient rows of the final orbitals carry each SAO's angular momentum plus one (s 1,
// p 2, d 3), in the order of its irrep's SAOs; the first SAO of a1 is an s function of oxygen.
TEST_F(ScfHarness, FullOrbitalPrintShowsTheAngularMomentumOfEverySao) {
    make(water_coord, water_atoms, water_c2v, "$moprint\n");
    run();
    ASSERT_EQ(status, 0) << out;
    const auto at = out.find("  SAO   L+1\n");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream rows(out.substr(at + 12));
    std::set<long> seen;
    long first = -1;
    for (std::string l; std::getline(rows, l) && !l.empty();) {
        std::istringstream w(l);
        long sao = 0, lp1 = 0;
        ASSERT_TRUE(w >> sao >> lp1) << l;
        if (first < 0) first = lp1;
        seen.insert(lp1);
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(seen, (std::set<long>{1, 2, 3}));
}

// $scfdebug debug: the Fock matrix of every pass as index-value pairs, four a line.
TEST_F(ScfHarness, DebugOptionPrintsTheFockMatrixOfEveryPass) {
    make(water_coord, water_atoms, water_c2v, "$scfdebug debug 1\n");
    run();
    ASSERT_EQ(status, 0) << out;
    std::size_t blocks = 0;
    for (auto p = out.find("\n closed-shell fock matrix\n      1 "); p != std::string::npos;
         p = out.find("\n closed-shell fock matrix\n      1 ", p + 1))
        ++blocks;
    EXPECT_EQ(static_cast<int>(blocks), static_cast<int>(last_iteration().at(0)));
}

// $profile: the steps of the passes under their timers in the closing profile. Both runs time the transfer
// of their two-electron (and XC) matrices into SAO blocks; a Kohn-Sham run sums the traces of its energy
// step as "scf.energy" (its XC energy comes from the DFT step, timed apart), a Hartree-Fock run forms its
// energy as "scf.newerg".
TEST_F(ScfHarness, ProfiledRunTimesTheStepsOfItsPasses) {
    struct row {
        const char* name;
        const char* extra;
        std::vector<std::string> timed, untimed;
    };
    for (const row& r : {row{"hartree-fock",
                             "$profile\n",
                             {"scf.shloop", "scf.symcar", "scf.newerg", "scf.fdiag"},
                             {"scf.energy", "scf.dft"}},
                         row{"kohn-sham",
                             "$profile\n$dft\n   functional pbe\n",
                             {"scf.shloop", "scf.symcar", "scf.energy", "scf.dft", "scf.fdiag"},
                             {"scf.newerg"}}}) {
        SCOPED_TRACE(r.name);
        make(water_coord, water_atoms, water_c2v, r.extra);
        run();
        ASSERT_EQ(status, 0) << out;
        const auto at = out.find(" profiling");
        ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        const std::string table = out.substr(at);
        for (const std::string& t : r.timed)
            EXPECT_NE(table.find("    " + t + " "), std::string::npos) << t << "\n" << table;
        for (const std::string& t : r.untimed)
            EXPECT_EQ(table.find("    " + t + " "), std::string::npos) << t << "\n" << table;
        TearDown();
    }
}

// $scfdebug density 3: every pass prints its combined two-electron Fock set, and every pass that works on
// a difference density (all but the restarts of the history, the first one among them) that density; the
// run itself is unchanged.
TEST_F(ScfHarness, DensityDebugPrintsTheHistoryMatrices) {
    make(water_coord, water_atoms, water_c2v, "$scfdebug density 3\n");
    run();
    ASSERT_EQ(status, 0) << out;
    const auto count = [&](const std::string& text) {
        int c = 0;
        for (auto p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++c;
        return c;
    };
    const int passes = static_cast<int>(last_iteration().at(0));
    EXPECT_EQ(count("\n                 fock matrix :\n"), passes);
    const int diff = count("\n         differential density matrix :\n");
    EXPECT_GE(diff, 1);
    EXPECT_LT(diff, passes);
    EXPECT_NEAR(energy(), psi4_values().at("h2o_energy"), 1e-6);
}

// The DIIS debug print shows the coefficients of every extrapolation, summing to one, and changes
// nothing of the run.
TEST_F(ScfHarness, DiisDebugPrintShowsCoefficientsSummingToOne) {
    make(water_coord, water_atoms, water_c2v, "$scfdiis debug=1\n");
    run();
    ASSERT_EQ(status, 0) << out;
    const std::string label = " SUM OF DIIS COEFFICIENTS: ";
    ASSERT_NE(out.find(label), std::string::npos) << out;
    EXPECT_NEAR(value_after(label), 1.0, 1e-8);
    EXPECT_NEAR(energy(), psi4_values().at("h2o_energy"), 1e-6);
}

// A one-atom run writes the basis back with its energy when the control file asks for it, and disarms
// the request.
TEST_F(ScfHarness, AtomicRunDumpsItsBasisWithTheEnergy) {
    make("$coord\n 0.0 0.0 0.0 h\n$end\n", "h  1    basis=h def2-SVP\n",
         "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1  ( 1 )\n"
         "$dump basis set\n");
    run();
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(control().find("#$dump basis set\n"), std::string::npos);
    const std::string basis = read_all(dir / "basis");
    const auto at = basis.find("# SCF energy is");
    ASSERT_NE(at, std::string::npos) << basis;
    EXPECT_NEAR(std::stod(basis.substr(at + 15)), energy(), 1e-9);
}

// Water in C2v: the parts of the energy, the virial box and the frontier orbitals.
TEST_F(ScfHarness, WaterEnergyPartsVirialAndFrontierOrbitals) {
    const auto ref = psi4_values();
    make(water_coord, water_atoms, water_c2v);
    run();
    ASSERT_EQ(status, 0) << out;
    const auto last = last_iteration();
    ASSERT_EQ(last.size(), 6u);
    EXPECT_NEAR(last[2], ref.at("h2o_e1"), 1e-7);
    EXPECT_NEAR(last[3], ref.at("h2o_e2"), 1e-7);
    EXPECT_NEAR(value_after(":  kinetic energy    ="), ref.at("h2o_kinetic"), 1e-7);
    EXPECT_NEAR(value_after(":  virial theorem    ="), ref.at("h2o_virial"), 1e-7);
    EXPECT_NEAR(value_after(":  wavefunction norm ="), 1.0, 1e-10);
    EXPECT_NEAR(value_after(" HOMO         :"), ref.at("h2o_homo"), 1e-6);
    EXPECT_NEAR(value_after(" LUMO         :"), ref.at("h2o_lumo"), 1e-6);
    // the analysis after the SCF: the dipole moment of the converged density
    const std::string dip = control().substr(control().find("$dipole from orvex"));
    EXPECT_NEAR(std::stod(dip.substr(dip.find(" z ") + 3)), ref.at("h2o_dipole_z_au"), 1e-5) << dip;
    // the iteration line (i4,2x,g20.14,2g17.11,e9.3,1x,e9.3): fixed columns, each field its value
    const auto at = out.rfind(" ITERATION  ENERGY         ");
    const auto nl = out.find('\n', at) + 1;
    const std::string line = out.substr(nl, out.find('\n', nl) - nl);
    ASSERT_EQ(line.size(), 79u) << line;
    EXPECT_EQ(std::stoi(line.substr(0, 4)), int(last[0]));
    EXPECT_EQ(line.substr(4, 2), "  ");
    EXPECT_EQ(line.substr(22, 4), "    ") << "g20.14 of a number of two integer digits";
    EXPECT_NEAR(std::stod(line.substr(6, 20)), last[1], 0.0);
    EXPECT_NEAR(std::stod(line.substr(26, 17)), last[2], 0.0);
    EXPECT_NEAR(std::stod(line.substr(43, 17)), last[3], 0.0);
    EXPECT_EQ(line.substr(61, 1), ".");
    EXPECT_EQ(line.substr(65, 1), "E");
    EXPECT_EQ(line.substr(69, 1), " ");
    EXPECT_EQ(line.substr(71, 1), ".");
    EXPECT_TRUE(has("\n                  ------------------------------------------ \n"
                    "                 |  total energy      =    -75.96100927535  |\n"));
    EXPECT_TRUE(has(" ITERATION  ENERGY          1e-ENERGY        2e-ENERGY     RMS[dD(SAO)]   TOL\n"));
    const std::string ctl = control();
    const auto e = ctl.find("$energy      SCF               SCFKIN            SCFPOT\n");
    ASSERT_NE(e, std::string::npos);
    EXPECT_EQ(ctl.substr(e + 56, 21), "     1   -75.96100927");
}

} // namespace

namespace {

// Every road through the iteration reaches the same water energy.
TEST_F(ScfHarness, WaterEnergyDoesNotDependOnThePath) {
    const auto ref = psi4_values();
    struct path_case {
        const char* extra;
        const char* seen;     // a line the road prints
        const char* not_seen; // a line it does not
    };
    const std::vector<path_case> cases = {
        {"$scfdiis errvec=none\n", "DIIS convergence acceleration has been switched off", "Norm of current diis error"},
        {"", "Norm of current diis error", "Eigenvalues of the S matrix"},
        {"$scfdiis errvec=sFDs\n", "Eigenvalues of the S matrix (done only for errvec=sFDs):", "has been switched off"},
        {"$scfdenapproxl 0\n", "", nullptr},
        {"$scfdenapproxl 1\n", "", nullptr},
        {"$scfdenapproxl 3\n", "", nullptr},
        {"$cayley\n", "          diagonalization: cayley\n", nullptr},
        {"$scfdamp start=1.0\n", "DAMPED BY 1/(1+1.000)", nullptr},
        {"$scforbitalshift automatic=1.0\n", "irrep a1  : virtual orbitals shifted by", nullptr},
        // the two-electron integrals kept in memory, and on files written in the first build
        {"$incore 100\n$scfdenapproxl 1\n", "--*-- 2e integrals kept in-core --*--", nullptr},
        {"$scfintunit\n unit=30 size=50 file=twoint\n", "disc space (kbyte) allocation for  1 2e-integral file(s)",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        make(water_coord, water_atoms, water_c2v, c.extra);
        run();
        EXPECT_EQ(status, 0) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        EXPECT_GT(iterations(), 0);
        EXPECT_NEAR(energy(), ref.at("h2o_energy"), 1e-8);
        EXPECT_TRUE(has(c.seen)) << c.seen;
        if (c.not_seen != nullptr) {
            EXPECT_FALSE(has(c.not_seen)) << c.not_seen;
        }
        // the integral files and their key go at the end of the run
        EXPECT_FALSE(fs::exists(dir / "twoint"));
        EXPECT_FALSE(fs::exists(dir / "twoint.key"));
        TearDown();
        dir.clear();
    }
}

// No iteration at all: the start orbitals are written and the run reports no convergence.
TEST_F(ScfHarness, IterationLimitZeroWritesTheStartOrbitals) {
    make(water_coord, water_atoms, water_c2v, "$scfiterlimit 0\n");
    run();
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(has(" ITERATION  ENERGY"));
    EXPECT_TRUE(out.ends_with(" orvex ended without convergence\n"));
    const std::string c = control();
    EXPECT_NE(c.find("$scfmo    scfdump=0"), std::string::npos) << c;
    EXPECT_NE(c.find("     1  a1     eigenvalue="), std::string::npos);
}

// The start orbitals of an unrestricted run at debug level: an empty line, then " alpha: " and the alpha
// orbitals with the alpha occupations, " beta:  " and the beta orbitals with the beta ones.
TEST_F(ScfHarness, UnrestrictedStartOrbitalsPrintedPerSpin) {
    make(oh_coord, oh_atoms,
         "$symmetry c2v\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n"
         "$alpha shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n"
         "$beta shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n",
         "$scfdebug debug 1\n$scfiterlimit 0\n");
    run();
    const auto alpha = out.find("\n \n alpha: \n"), beta = out.find("\n beta:  \n");
    ASSERT_NE(alpha, std::string::npos) << out;
    ASSERT_NE(beta, std::string::npos) << out;
    ASSERT_LT(alpha, beta);
    // b2 holds one alpha electron and no beta electron
    const std::string b2 = "    irrep                  1b2  ";
    const auto a_b2 = out.find(b2, alpha), b_b2 = out.find(b2, beta);
    ASSERT_LT(a_b2, beta) << out;
    ASSERT_NE(b_b2, std::string::npos) << out;
    const auto line3 = [&](std::size_t at) { // the third line after the irrep line
        std::size_t p = at;
        for (int k = 0; k < 3; ++k)
            p = out.find('\n', p) + 1;
        return out.substr(p, out.find('\n', p) - p);
    };
    EXPECT_TRUE(line3(a_b2).starts_with(" occupation ")) << line3(a_b2);
    EXPECT_FALSE(line3(b_b2).starts_with(" occupation ")) << line3(b_b2);
}

// "$cayley found" answers the group standing in the control file, also when it switches the Cayley step off.
TEST_F(ScfHarness, CayleyGroupIsReportedWhenPresent) {
    for (const char* group : {"$cayley off\n", ""}) {
        SCOPED_TRACE(group);
        make(water_coord, water_atoms, water_c2v, std::string(group) + "$scfiterlimit 0\n");
        run();
        EXPECT_EQ(has("\n $cayley found\n"), *group != '\0') << out;
        TearDown();
        dir.clear();
    }
}

// The set-up's order before the first pass: a local hybrid's shell-pair screening right after "$cayley
// found" and before the restart steps (also in a run of no iterations); without S-junctions its line says
// that no pair is neglected, in the SCF's own layout, with S-junctions the screening prints its count.
TEST_F(ScfHarness, LocalHybridScreeningStandsBeforeTheRestartSteps) {
    const std::pair<const char*, const char*> cases[] = {
        {"   s-junc 0\n", "\n number of neglected shell pairs due to overlap:     0\n\n"},
        {"", "\n number of neglected shell pairs due to overlap: "},
    };
    for (const auto& [junctions, line] : cases) {
        SCOPED_TRACE(junctions);
        make(water_coord, water_atoms, water_c2v,
             std::string("$cayley\n$scfiterlimit 0\n$dft\n   functional lh07t-svwn\n   gridsize 1\n") + junctions);
        run();
        const auto cayley = out.find("\n $cayley found\n"), pairs = out.find(line),
                   dump = out.find(" ORVEX restart information ");
        ASSERT_NE(cayley, std::string::npos) << out;
        ASSERT_NE(pairs, std::string::npos) << out;
        ASSERT_NE(dump, std::string::npos) << out;
        EXPECT_LT(cayley, pairs);
        EXPECT_LT(pairs, dump);
        EXPECT_EQ(out.find("neglected shell pairs", pairs + std::strlen(line)), std::string::npos) << "said once";
        TearDown();
        dir.clear();
    }
}

// Fermi smearing is read in the set-up before the DIIS preparation (its settings stand above the overlap
// eigenvalues), and together with individual orbital shifts it is refused there, before any pass.
TEST_F(ScfHarness, FermiSmearingIsSetUpBeforeTheDiisPreparation) {
    const std::string fermi = "$fermi tmstrt=300 tmend=50 tmfac=0.9 hlcrt=1.0e-1 stop=1.0e-3\n";
    make(water_coord, water_atoms, water_c2v, fermi + "$scfdiis errvec=sFDs\n$scfiterlimit 1\n");
    run();
    const auto smearing = out.find("    Fermi smearing switched on"),
               diis = out.find("Eigenvalues of the S matrix (done only for errvec=sFDs):");
    ASSERT_NE(smearing, std::string::npos) << out;
    ASSERT_NE(diis, std::string::npos) << out;
    EXPECT_LT(smearing, diis);
    TearDown();
    make(water_coord, water_atoms, water_c2v, fermi + "$scforbitalshift individual\n b1  1  ( 0.5 )\n");
    run();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has("\n FON calculation and individual shifts not possible\n")) << out;
    EXPECT_FALSE(has(" ITERATION  ENERGY")) << out;
}

// Three iterations do not converge: the report, the failure file, $restart kept and a non-zero exit; the
// restart continues the numbering from the data written and converges to the same energy.
TEST_F(ScfHarness, UnconvergedRunKeepsItsRestartDataAndARestartFinishes) {
    const auto ref = psi4_values();
    make(water_coord, water_atoms, water_c2v, "$scfdump\n$scfiterlimit 3\n");
    run();
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(has("\n convergence criteria cannot be satisfied within     3 iterations !\n\n"));
    EXPECT_TRUE(has(" ATTENTION : $energy will not be updated since \n this calculation did not converge (sob) \n"));
    EXPECT_FALSE(has(" - THIS IS AN OPEN SHELL CALCULATION (GOSH)"));
    EXPECT_TRUE(out.ends_with(" orvex ended without convergence\n"));
    const std::string problem = read_all(dir / "orvex_problem");
    EXPECT_EQ(problem, "\n THE TITLE OF THIS CALCULATION IS ... \nscf harness\n\n"
                       " THE DIRECT SCF CALCULATION FAILED TO CONVERGE\n\n A POSSIBLE REASON MAY BE THAT ...\n"
                       " - THE GEOMETRY IS FAR FROM BEING REASONABLE\n");
    std::string c = control();
    EXPECT_NE(c.find("\n$restart  orvex  twoint\n"), std::string::npos) << c;
    EXPECT_NE(c.find("\n$restartd\n    0    3    0"), std::string::npos) << c;
    EXPECT_EQ(c.find("$energy"), std::string::npos);

    const auto at = c.find("$scfiterlimit 3");
    c.replace(at, 15, "$scfiterlimit 30");
    std::ofstream(dir / "control") << c;
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(" complete restart information read in from $restartd"));
    EXPECT_TRUE(has(" ITERATION  ENERGY          1e-ENERGY        2e-ENERGY     RMS[dD(SAO)]   TOL\n   4  -75."));
    EXPECT_NEAR(energy(), ref.at("h2o_energy"), 1e-8);
    c = control();
    EXPECT_EQ(c.find("$restart"), std::string::npos) << c;
    EXPECT_FALSE(std::filesystem::exists(dir / "dens"));
}

// A restart takes the damping of its $restartd in the domain $scfdamp gives it: a current weight of 1e308
// in the text layout held the orbitals and the restart ended converged at -75.95652 hartree against
// water's -75.96101, exit 0. The edge of the domain restarts (and, so damped, does not converge).
TEST_F(ScfHarness, ARestartTakesTheDampingInTheDomainOfScfdamp) {
    make(water_coord, water_atoms, water_c2v, "$scfdump\n$scfiterlimit 3\n");
    run();
    ASSERT_EQ(status, 2) << out;
    std::string dumped = control();
    dumped.replace(dumped.find("$scfiterlimit 3"), 15, "$scfiterlimit 30");
    // line 4 of $restartd: the two-electron energy, then the current damping, its minimum and its step
    const auto line4 = dumped.find('\n', dumped.find('\n', dumped.find('\n', dumped.find("\n$restartd\n") + 1) + 1) + 1) + 1;
    const struct {
        int field; // 1 damping, 2 minimum, 3 step
        std::string word, message; // message empty: the restart is read
    } cases[] = {
        {1, "1.0e308", "start \"1.0e308\" is outside 0 <= start <= 100"},
        {2, "1.7e308", "min \"1.7e308\" is outside 0 <= min <= 100"},
        {3, "-1.0", "step \"-1.0\" is outside 0 <= step <= 100"},
        {1, "100.0", ""},
    };
    for (const auto& c : cases) {
        std::string text = dumped;
        const std::string word = std::string(20 - c.word.size(), ' ') + c.word;
        text.replace(line4 + 20 * std::size_t(c.field), 20, word);
        std::ofstream(dir / "control") << text;
        run();
        if (c.message.empty()) {
            EXPECT_TRUE(has(" complete restart information read in from $restartd")) << out;
            EXPECT_FALSE(has("is outside")) << out;
            continue;
        }
        EXPECT_EQ(status, 1) << c.word << out;
        EXPECT_TRUE(has("the restart file control, line \"")) << out;
        EXPECT_TRUE(has(c.message)) << c.word << out;
        EXPECT_FALSE(has(" ITERATION  ENERGY")) << out;
    }
}

// A single pass with a density criterion, from the core start: its density change is the start density
// itself, so the pass is not taken for converged (it ended "converged" 7.03 hartree above water's energy,
// exit 0); without the criterion likewise.
TEST_F(ScfHarness, ASinglePassDoesNotEndConverged) {
    for (const std::string denconv : {"", "$denconv 1e-8\n"}) {
        make(water_coord, water_atoms, water_c2v, "$scfiterlimit 1\n");
        if (denconv.empty()) {
            std::string c = control();
            c.erase(c.find("$denconv 1e-8\n"), 14);
            std::ofstream(dir / "control") << c;
        }
        run();
        EXPECT_EQ(status, 2) << denconv << out;
        EXPECT_TRUE(has("\n convergence criteria cannot be satisfied within     1 iterations !\n")) << out;
        EXPECT_FALSE(has("CONVERGED !")) << out;
        TearDown();
    }
}

// A restart dumped past the twentieth pass: the restored difference-density history gets back the room
// of a fresh one, so the restart's next passes extend it (one value short, modump stopped with "the
// difference-density weights holds fewer values than the history"). The heavy damping keeps the first run
// from converging within its 24 passes.
TEST_F(ScfHarness, RestartDumpedPastTheTwentiethPassConverges) {
    const auto ref = psi4_values();
    make(water_coord, water_atoms, water_c2v,
         "$scfdump\n$scfdamp start=3.0 min=3.0 step=0.05\n$scfiterlimit 24\n");
    run();
    ASSERT_EQ(status, 2) << out;
    std::string c = control();
    ASSERT_NE(c.find("\n$restartd\n    0   24    0"), std::string::npos) << c;
    c.replace(c.find("$scfiterlimit 24"), 16, "$scfiterlimit 99");
    std::ofstream(dir / "control") << c;
    run();
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(has(" complete restart information read in from $restartd"));
    EXPECT_NEAR(energy(), ref.at("h2o_energy"), 1e-8);
}

// Started from converged orbitals, the iteration stops at the first pass that tests convergence.
TEST_F(ScfHarness, ConvergedStartOrbitalsNeedNoFurtherWork) {
    const auto ref = psi4_values();
    make(water_coord, water_atoms, water_c2v);
    run();
    ASSERT_EQ(status, 0);
    run();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(iterations(), 3);
    EXPECT_NEAR(energy(), ref.at("h2o_energy"), 1e-8);
    EXPECT_NE(control().find("     2   -75.96100927"), std::string::npos) << "a second $energy line";
}

// The spin-free X2C Hamiltonian in the SCF: HBr and Kr in cc-pVDZ-DK against psi4 1.3.2's SFX2C-1e RHF
// energies (tests/data/scf/psi4_x2c_scf.py, psi4_x2c_values.txt). The directories start from converged
// orbitals of an earlier run, so that the test spends three iterations, not twenty; the energy still comes
// from the full X2C Hamiltonian and Fock builds.
TEST_F(ScfHarness, SpinFreeX2cEnergiesEqualPsi4s) {
    std::map<std::string, double> ref;
    std::istringstream in(read_all(data / "psi4_x2c_values.txt"));
    for (std::string key; in >> key;) {
        if (key[0] == '#') {
            std::getline(in, key);
            continue;
        }
        in >> ref[key];
    }
    for (const char* name : {"hbr", "kr"}) {
        SCOPED_TRACE(name);
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_scfharness_" + std::to_string(rd()) + std::to_string(rd()));
        qx_test::copy_tree(data / (std::string(name) + "_x2c"), dir);
        run();
        EXPECT_EQ(status, 0) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        EXPECT_LE(iterations(), 4);
        EXPECT_NEAR(energy(), ref.at(std::string(name) + "_x2c_energy"), 1e-6);
        TearDown();
        dir.clear();
    }
}

// The MO blocks of $scfmo in the control text.
std::vector<std::pair<std::string, std::vector<std::vector<double>>>> scfmo_blocks(const std::string& ctl) {
    return program_test::mo_group_blocks(ctl, "$scfmo");
}

// The command-line word cofock: one pass from the orbitals given, its Fock matrix in the file cofock (one
// unformatted record of the packed SAO blocks), neither orbitals nor $energy written. From converged
// orbitals that matrix is the converged Fock operator: in the basis of those orbitals it is diagonal with
// psi4's orbital energies.
TEST_F(ScfHarness, CofockRunWritesTheFockMatrixOfItsOrbitals) {
    const auto ref = psi4_values();
    make(water_coord, water_atoms, water_c2v);
    run();
    ASSERT_EQ(status, 0);
    std::string c = control();
    // the cofock basis is read in place of the orbital basis: here the same basis under the other kind
    std::string cobasis = read_all(dir / "basis");
    cobasis.replace(cobasis.find("$basis"), 6, "$cobas");
    std::ofstream(dir / "cobasis") << cobasis;
    c.replace(c.find("basis=o def2-SVP"), 16, "basis=o def2-SVP cobas=o def2-SVP");
    c.replace(c.find("basis=h def2-SVP"), 16, "basis=h def2-SVP cobas=h def2-SVP");
    c.replace(c.find("$basis file=basis\n"), 18, "$basis file=basis\n$cobas file=cobasis\n");
    std::ofstream(dir / "control") << c;
    run({"cofock"});
    EXPECT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_EQ(out.find("\n   2  -75."), std::string::npos) << "one pass only";
    const std::string after = control();
    EXPECT_EQ(after.substr(after.find("$scfmo"), 2000), c.substr(c.find("$scfmo"), 2000))
        << "orbitals rewritten";
    EXPECT_EQ(after.find("\n     2   -75."), std::string::npos) << "a second $energy line";

    const auto blocks = scfmo_blocks(c);
    std::size_t ntri = 0;
    for (const auto& [label, mos] : blocks)
        ntri += mos.size() * (mos.size() + 1) / 2;
    const std::string rec = read_all(dir / "cofock");
    ASSERT_EQ(rec.size(), 8 * ntri + 8);
    std::int32_t head = 0;
    std::memcpy(&head, rec.data(), 4);
    EXPECT_EQ(head, std::int32_t(8 * ntri));
    std::vector<double> f(ntri);
    std::memcpy(f.data(), rec.data() + 4, 8 * ntri);

    std::vector<double> eps;
    double offdiag = 0.0;
    std::size_t start = 0;
    for (const auto& [label, mos] : blocks) {
        const std::size_t n = mos.size();
        const auto fij = [&](std::size_t i, std::size_t j) {
            return i >= j ? f[start + i * (i + 1) / 2 + j] : f[start + j * (j + 1) / 2 + i];
        };
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = 0; q <= p; ++q) {
                double x = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < n; ++j)
                        x += mos[p][i] * fij(i, j) * mos[q][j];
                if (p == q) {
                    eps.push_back(x);
                } else {
                    offdiag = std::max(offdiag, std::abs(x));
                }
            }
        start += n * (n + 1) / 2;
    }
    std::sort(eps.begin(), eps.end());
    ASSERT_GE(eps.size(), 6u);
    EXPECT_NEAR(eps[4], ref.at("h2o_homo"), 1e-6);
    EXPECT_NEAR(eps[5], ref.at("h2o_lumo"), 1e-6);
    EXPECT_LT(offdiag, 1e-6);
}

} // namespace

namespace {

// $firstorder 1 from first-order orbitals: one energy, its line and the $energy entry, no further pass.
TEST_F(ScfHarness, FirstOrderRunEndsAfterOneEnergy) {
    const auto ref = psi4_values();
    make(water_coord, water_atoms, water_c2v);
    run();
    ASSERT_EQ(status, 0);
    std::string c = control();
    c.replace(c.find("scfconv=10 "), 11, "firstorder=1");
    c.insert(c.rfind("$end"), "$firstorder 1\n");
    std::ofstream(dir / "control") << c;
    run();
    EXPECT_FALSE(has(" ITERATION  ENERGY"));
    EXPECT_FALSE(has("convergence criteria"));
    const auto at = out.find("\n   1  -75.96100927");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(std::stod(out.substr(at + 5, 21)), ref.at("h2o_energy"), 1e-8);
    EXPECT_EQ(out.find("\n   2  "), std::string::npos);
    EXPECT_NE(control().find("\n     2   -75.96100927535     0.00000000000     0.00000000000\n"), std::string::npos)
        << control();
}

} // namespace

namespace {

// Water in the 18 standard fields of step 0.001 without symmetry: every field run's energy equals psi4's
// (tests/data/embed/h2o_fields, made by tests/data/embed/psi4_finite_fields.py with psi4 1.3.2), and the
// finite-field analysis writes psi4's analytic dipole and CPHF polarizability into $dipole and
// $polarizability.
TEST_F(ScfHarness, FiniteFieldRunsGivePsi4sDipoleAndPolarizability) {
    std::map<std::string, std::vector<double>> ref;
    {
        std::istringstream in(read_all(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "embed" / "h2o_fields"));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream w(line);
            std::string key;
            w >> key;
            for (double x; w >> x;) ref[key].push_back(x);
        }
    }
    make(water_coord, water_atoms, "$symmetry c1\n$scfmo none\n$closed shells\n a  1-5  ( 2 )\n",
         "$fldopt edelt 0.001 2nd derivative\n");
    run();
    ASSERT_EQ(status, 0) << out;
    std::vector<double> e;
    for (auto at = out.find("|  total energy      ="); at != std::string::npos;
         at = out.find("|  total energy      =", at + 1))
        e.push_back(std::stod(out.substr(at + 22)));
    ASSERT_EQ(e.size(), 19u);
    for (std::size_t i = 0; i < 19; ++i)
        EXPECT_NEAR(e[i], ref.at("energy")[2 * i + 1], 1e-8) << "field " << i;
    const std::string c = control();
    const auto d = c.find("$dipole from orvex\n");
    ASSERT_NE(d, std::string::npos) << c;
    std::istringstream dip(c.substr(d + 19));
    std::string x, y, z;
    double dx, dy, dz;
    dip >> x >> dx >> y >> dy >> z >> dz;
    EXPECT_NEAR(dz, ref.at("dipole")[2], 1e-5);
    EXPECT_NEAR(dz, 0.839281, 1e-5);
    const auto p = c.find("$polarizability");
    ASSERT_NE(p, std::string::npos);
    std::istringstream pol(c.substr(c.find('\n', p) + 1));
    double a[6];
    for (double& v : a) pol >> v;
    const double want[6] = {2.98157, 0.0, 6.79185, 0.0, 0.0, 4.97555}; // xx; xy yy; xz yz zz
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(a[k], want[k], 1e-4) << k;
    EXPECT_TRUE(has("       Dipole moment :"));
}

} // namespace

// Fermi smearing of water, whose frontier gap (about 0.7 Eh) leaves no visible fraction below a few
// thousand kelvin: the schedule of the input and one annealed down to 10 K end on the aufbau
// energy (psi4 above), every occupation step counting the ten electrons, and the occupations written back
// whole.
TEST_F(ScfHarness, FermiSmearingOfAGappedMoleculeEndsOnTheAufbauEnergy) {
    const auto ref = psi4_values();
    struct fermi_case {
        const char* line;
        double final_temperature;
    };
    const std::vector<fermi_case> cases = {
        {"$fermi tmstrt=300 tmend=50 tmfac=0.9 hlcrt=1.0e-1 stop=1.0e-3\n", 300.0},
        {"$fermi tmstrt=300 tmend=10 tmfac=0.5 hlcrt=1.0 stop=1.0e-6\n", 10.0},
    };
    for (const auto& fc : cases) {
        SCOPED_TRACE(fc.line);
        make(water_coord, water_atoms, water_c2v, fc.line);
        run();
        ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        EXPECT_TRUE(has("    Fermi smearing switched on"));
        EXPECT_NEAR(energy(), ref.at("h2o_energy"), 1e-8);
        int steps = 0;
        for (auto at = out.find("Total number of electrons N ="); at != std::string::npos;
             at = out.find("Total number of electrons N =", at + 1), ++steps)
            EXPECT_NEAR(std::stod(out.substr(at + 29)), 10.0, 1e-5);
        EXPECT_GT(steps, 0);
        EXPECT_NEAR(value_after("Occupation numbers calculated for T ="), fc.final_temperature, 1e-5);
        const std::string ctl = control();
        const auto cs = ctl.find("$closed shells\n");
        ASSERT_NE(cs, std::string::npos) << ctl;
        const std::string shells = ctl.substr(cs, ctl.find('$', cs + 1) - cs);
        EXPECT_EQ(shells.find('.'), std::string::npos) << shells;
        TearDown();
        dir.clear();
    }
}

// A negative occupation is refused where it is read, naming the orbital and the group (it used to run 300
// passes at +374.6 Eh and end with exit 2).
TEST_F(ScfHarness, NegativeOccupationIsRefusedAtInput) {
    make(water_coord, water_atoms, "$symmetry c1\n$scfmo none\n$closed shells\n a  1-8  ( -2 )\n");
    run();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(
        has(" <numocc> : negative occupation -2.000000 of orbital 1 a in data group $closed shells\n"))
        << out;
    EXPECT_TRUE(has("error in input of occupation numbers / open-shell information !")) << out;
    EXPECT_FALSE(has(" ITERATION  ENERGY"));
}

// Stretched H2 (cc-pVDZ, R = 6 bohr) at 10000 K shares its two electrons between the bonding and the
// antibonding orbital. With the -T*S term added (addTS) the run converges in the passes of the run without
// it, in both forms of the distribution, and ends on the free energy E - T*S of a numpy FON-RHF on psi4's
// integrals (tests/data/scf/numpy_fon_h2.py). The term used to be in one pass's total and not in the
// next one's, so the energy change never fell (277 passes in the Fermi-Dirac form, no convergence within
// 300 in the error-function form).
TEST_F(ScfHarness, FermiSmearingWithTheEntropyTermConvergesAsWithout) {
    const auto ref = program_test::read_values(data / "fon_values.txt");
    const char* h2 = "$coord\n 0.0 0.0 0.0 h\n 0.0 0.0 6.0 h\n$end\n";
    const char* atoms = "h  1,2    basis=h cc-pVDZ\n";
    const char* groups = "$symmetry c1\n$scfmo none\n$closed shells\n a  1  ( 2 )\n$scfiterlimit 300\n";
    for (const std::string form : {"fd", "erf"}) {
        SCOPED_TRACE(form);
        const std::string fermi =
            std::string("$fermi tmstrt=10000 tmend=10000 tmfac=1.0 hlcrt=1.0e1 stop=1.0e-9") +
            (form == "fd" ? " noerf" : "");
        make(h2, atoms, groups, fermi + "\n");
        run();
        ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        const int without = iterations();
        TearDown();
        make(h2, atoms, groups, fermi + " addTS\n");
        run();
        ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        EXPECT_EQ(iterations(), without);
        EXPECT_NEAR(energy(), ref.at("h2_fon_" + form + "_free_energy"), 1e-9);
        EXPECT_NEAR(value_after("-T*S from Fermi:"), ref.at("h2_fon_" + form + "_mts"), 1e-8);
        TearDown();
        dir.clear();
    }
}

// At 200000 K with Fermi-Dirac statistics every orbital of water above the core holds a visible fraction
// (none falls below the cut of 1e-6 that would take electrons off the count). The pass at the iteration
// limit ends right after its orbital update, before the orbital-energy change and the occupation step:
// a run stopped at 12 passes leaves the occupations made from the orbital energies of pass 11, which a
// run stopped at 11 passes writes with its orbitals. Each fractional occupation f of energy e gives the
// same Fermi level e - kT ln(2/f - 1) to 1e-10, that level is the last one printed, and the occupations
// add up to ten electrons.
TEST_F(ScfHarness, FermiSmearingOccupiesByTheFermiDiracFormula) {
    const std::string fermi = "$fermi tmstrt=200000 tmend=200000 tmfac=1.0 noerf stop=1.0e-14\n";
    make(water_coord, water_atoms, water_c2v, fermi + "$scfiterlimit 11\n");
    run();
    ASSERT_EQ(status, 2) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    const std::string orbitals = control();
    TearDown();
    make(water_coord, water_atoms, water_c2v, fermi + "$scfiterlimit 12\n");
    run();
    ASSERT_EQ(status, 2) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    // twelve iteration lines, but the orbital-energy change of the eleven passes before the limit only
    std::size_t passes = 0, changes = 0;
    for (auto at = out.find(" ITERATION  ENERGY"); at != std::string::npos;
         at = out.find(" ITERATION  ENERGY", at + 1))
        ++passes;
    for (auto at = out.find("Delta Eig. = "); at != std::string::npos; at = out.find("Delta Eig. = ", at + 1))
        ++changes;
    EXPECT_EQ(passes, 12u);
    EXPECT_EQ(changes, 11u);
    const double kt = 3.1668151e-6 * 200000.0;
    const double printed_mu = value_after("Fermi level F =");
    const std::string ctl = control();
    // orbital energies per irrep in irrep order, as the MO group lists them
    std::map<std::string, std::vector<double>> eig;
    for (auto at = orbitals.find("eigenvalue="); at != std::string::npos;
         at = orbitals.find("eigenvalue=", at + 1)) {
        const auto ls = orbitals.rfind('\n', at) + 1;
        std::istringstream w(orbitals.substr(ls, at - ls));
        int index = 0;
        std::string irrep;
        w >> index >> irrep;
        std::string v = orbitals.substr(at + 11, 20);
        std::replace(v.begin(), v.end(), 'D', 'E');
        eig[irrep].push_back(std::stod(v));
        ASSERT_EQ(int(eig[irrep].size()), index);
    }
    // occupations: " a1     1-2   ( 2 )" or one orbital with its fraction
    const auto cs = ctl.find("$closed shells\n");
    ASSERT_NE(cs, std::string::npos) << ctl;
    std::istringstream lines(ctl.substr(cs + 15, ctl.find('$', cs + 1) - cs - 15));
    double electrons = 0.0;
    std::vector<double> levels;
    for (std::string l; std::getline(lines, l);) {
        std::istringstream w(l);
        std::string irrep, range, open;
        double f = 0.0;
        ASSERT_TRUE(w >> irrep >> range >> open >> f) << l;
        const auto dash = range.find('-');
        const int first = std::stoi(range),
                  last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        electrons += f * (last - first + 1);
        // away from 0 and 2, where the 14 written decimals fix ln(2/f - 1) well enough
        if (f > 1.0e-3 && f < 2.0 - 1.0e-3)
            for (int k = first; k <= last; ++k)
                levels.push_back(eig.at(irrep).at(std::size_t(k - 1)) - kt * std::log(2.0 / f - 1.0));
    }
    EXPECT_NEAR(electrons, 10.0, 1e-10);
    ASSERT_GE(levels.size(), 3u) << ctl;
    for (double mu : levels)
        EXPECT_NEAR(mu, levels[0], 1e-10);
    EXPECT_NEAR(levels[0], printed_mu, 1e-5);
}
