// The nuclear-electronic SCF run for real: scf_harness on HCN with its proton quantum ($nucorb, $nucuhf;
// tests/data/neo/hcn), electrons closed-shell and unrestricted. Reference: a NEO-HF written in numpy over
// psi4 1.3.2's integrals (tests/data/neo/numpy_neo_hcn.py, values in neo_hcn.txt).
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "support/reference_values.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "neo";

double reference(const std::string& key) {
    return qx_test::read_key_values((data / "neo_hcn.txt").string()).at(key).at(0);
}

const char* closed_shell = "$symmetry c1\n$scfmo none\n$closed shells\n a  1-7  ( 2 )\n";
const char* unrestricted =
    "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-7  ( 1 )\n"
    "$beta shells\n a  1-7  ( 1 )\n";
// the proton unrestricted (one alpha particle), or restricted with its single occupation
const char* nuclei_unrestricted = "$nucuhf\n$nuc alpha shells\n a  1  ( 1 )\n$nuc beta shells\n";
const char* nuclei_restricted = "$nuclear shells\n a  1  ( 1 )\n";
const char* work_files[] = {"dens",   "nucdens",   "fock",      "nucfock",   "mixefock", "mixnfock",
                            "dfock",  "nucdfock",  "mixedfock", "mixndfock", "ddens",    "nucddens",
                            "errvec", "nucerrvec", "oldfock",   "nucoldfock"};

class NeoHarness : public testing::Test {
  protected:
    fs::path dir;
    int status = -1;
    std::string out;

    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    void fresh_dir() {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_neoharness_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
    }
    // A calculation directory of another molecule: its basis file, coordinates, $atoms lines and
    // $nbas group, with the electrons' and the nuclei's occupations and further groups.
    void make_molecule(const fs::path& basis, const std::string& coord, const std::string& atoms,
                       const std::string& nbas, const std::string& occupations, const std::string& extra) {
        fresh_dir();
        fs::copy_file(basis, dir / "basis");
        std::ofstream(dir / "coord") << coord;
        std::ofstream(dir / "control") << "$title\nneo\n$coord file=coord\n$atoms\n"
                                       << atoms << "$basis file=basis\n"
                                       << nbas << "$nucorb\n"
                                       << occupations << "$scfconv 10\n"
                                       << extra << "$end\n";
    }
    // The calculation directory; with cobas the orbital basis also as the cofock basis.
    void make(const std::string& electrons, const std::string& extra = "$scfiterlimit 100\n",
              bool cobas = false, const std::string& nuclei = nuclei_unrestricted) {
        fresh_dir();
        fs::copy_file(data / "hcn" / "basis", dir / "basis");
        fs::copy_file(data / "hcn" / "coord", dir / "coord");
        const std::string co = cobas ? " \\\n        cobas=" : "";
        std::ostringstream c;
        c << "$title\nhcn neo\n$coord file=coord\n$atoms\n"
          << "q  1    basis=h def2-SVP \\\n        nbas=q neo-et" << (cobas ? co + "h def2-SVP" : "") << "\n"
          << "c  2    basis=c def2-SVP \\\n        nbas=none" << (cobas ? co + "c def2-SVP" : "") << "\n"
          << "n  3    basis=n def2-SVP \\\n        nbas=none" << (cobas ? co + "n def2-SVP" : "") << "\n"
          << "$basis file=basis\n";
        if (cobas) {
            std::string b = read_all(data / "hcn" / "basis");
            b.replace(b.find("$basis"), 6, "$cobas");
            std::ofstream(dir / "cobasis") << b;
            c << "$cobas file=cobasis\n";
        }
        c << read_all(data / "hcn" / "nbas") << "$nucorb\n"
          << nuclei << electrons << "$scfconv 10\n"
          << extra << "$end\n";
        std::ofstream(dir / "control") << c.str();
    }
    void run(const std::vector<std::string>& args = {}) {
        status = program_test::run_in(dir, QX_SCF_HARNESS, args);
        out = read_all(dir / "out");
    }
    std::string control() const { return read_all(dir / "control"); }
    // Runs the calculation made with "$scfiterlimit 5" and "$scfdump", which stops after five passes, and
    // then again with the limit raised; checks that the second run restarted from the dump and numbers its
    // passes on from the sixth. stopped_control: the control file between the two runs.
    void restart_after_five_passes(std::string* stopped_control = nullptr) {
        run();
        EXPECT_EQ(status, 2) << tail();
        std::string c = control();
        if (stopped_control != nullptr) *stopped_control = c;
        c.replace(c.find("$scfiterlimit 5"), 15, "$scfiterlimit 99");
        std::ofstream(dir / "control") << c;
        run();
        ASSERT_EQ(status, 0) << tail();
        EXPECT_TRUE(has(" complete restart information read in from $restartd"));
        const auto head = out.find(" ITER  ENERGY ");
        ASSERT_NE(head, std::string::npos) << tail();
        EXPECT_EQ(out.substr(out.find('\n', head) + 1, 6), "   6  ") << out.substr(head, 400);
    }
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
    int occurrences(const std::string& text) const {
        int n = 0;
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }
    std::string tail() const { return out.substr(out.size() > 4000 ? out.size() - 4000 : 0); }
    // The numbers of the line that follows the last occurrence of head (the first one with first), in
    // Fortran's D exponent form as well.
    std::vector<double> fields_after(const std::string& head, bool last = false) const {
        const auto at = last ? out.rfind(head) : out.find(head);
        std::vector<double> v;
        if (at == std::string::npos) return v;
        const auto from = at + head.size();
        std::string line = out.substr(from, out.find('\n', from) - from);
        for (char& ch : line) {
            if (ch == 'D') ch = 'E';
        }
        std::istringstream w(line);
        for (double x; w >> x;)
            v.push_back(x);
        return v;
    }
    int iterations() const {
        const std::string key = " convergence criteria satisfied after ";
        const auto at = out.find(key);
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + key.size()));
    }
    // the energies of the $energy lines (first column after the line number)
    std::vector<double> energy_lines() const {
        std::vector<double> e;
        const std::string ctl = control();
        const auto at = ctl.find("$energy");
        if (at == std::string::npos) return e;
        std::istringstream in(ctl.substr(ctl.find('\n', at) + 1));
        for (std::string line; std::getline(in, line) && !line.starts_with("$");) {
            std::istringstream w(line);
            int k;
            double x;
            if (w >> k >> x) e.push_back(x);
        }
        return e;
    }
};

TEST_F(NeoHarness, ConvergesToTheNumpyNeoHartreeFockEnergy) {
    const struct {
        const char* name;
        const char* electrons;
        const char* nuclei;
        const char* key;
    } cases[] = {{"closed-shell electrons", closed_shell, nuclei_unrestricted, "neo_hf_closed"},
                 {"unrestricted electrons", unrestricted, nuclei_unrestricted, "neo_hf_uhf"},
                 // a single nucleus has no self-interaction, restricted or not
                 {"restricted proton", closed_shell, nuclei_restricted, "neo_hf_closed"},
                 // on the axis of C4v: the proton's p functions and the electrons' pi orbitals in e
                 {"C4v", "$symmetry c4v\n$scfmo none\n$closed shells\n a1  1-5  ( 2 )\n e  1  ( 2 )\n",
                  "$nucuhf\n$nuc alpha shells\n a1  1  ( 1 )\n$nuc beta shells\n", "neo_hf_closed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.electrons, "$scfiterlimit 100\n", false, c.nuclei);
        run();
        ASSERT_EQ(status, 0) << tail();
        EXPECT_TRUE(has("   Nuclear Basis Set")) << "the nuclear basis is printed under its title";
        EXPECT_TRUE(has(" ITER  ENERGY            1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  "
                        "NORM[dD(SAO)] TOL\n"));
        EXPECT_TRUE(has("\n      nuclei           "));
        EXPECT_TRUE(has("\n ENERGY CONVERGED !\n"));
        EXPECT_TRUE(has(" convergence criteria satisfied after "));
        // Both kinds read $scforbitalshift; without it the proton, whose gap (about 0.02 Eh) lies below the
        // automatic threshold, has its virtual orbitals shifted in every update after the first.
        EXPECT_EQ(occurrences(" automatic virtual orbital shift switched on \n"), 2);
        EXPECT_TRUE(has(": virtual orbitals shifted by"));
        EXPECT_TRUE(has("                    nuclear contributions\n"));
        // the Coulomb line belongs to runs that compute that energy (Kohn-Sham); Hartree-Fock has none
        EXPECT_FALSE(has("Coulomb"));
        EXPECT_TRUE(has(" WARNING : cannot change filename for -mixedfock-"));
        EXPECT_TRUE(has(" WARNING : cannot change filename for -mixndfock-"));
        // the last pass: its energy is the sum of its parts and of the classical repulsion, the mixed
        // energy is the same seen from either kind, and the nuclei line repeats the density change
        std::string pass = std::to_string(iterations());
        pass.insert(0, 4 - std::min<std::size_t>(4, pass.size()), ' '); // the (i4) of the iteration line
        const auto el = fields_after("\n" + pass + "  ");
        const auto nuc = fields_after("\n      nuclei           ", true);
        ASSERT_EQ(el.size(), 6u) << tail();
        ASSERT_EQ(nuc.size(), 5u) << tail();
        EXPECT_NEAR(el[0], 19.225487503433122 + el[1] + el[2] + el[3] + nuc[0] + nuc[1] + nuc[2], 5e-8);
        EXPECT_NEAR(el[3], nuc[2], 1e-8);
        EXPECT_EQ(el[4], nuc[3]);
        const auto e = energy_lines();
        ASSERT_EQ(e.size(), 2u) << control();
        EXPECT_NEAR(e[0], reference(c.key), 1e-8);
        EXPECT_EQ(e[0], e[1]) << "electronic and nuclear analysis write the same total energy";
        EXPECT_EQ(control().find("$restart"), std::string::npos);
        for (const char* f : work_files)
            EXPECT_FALSE(fs::exists(dir / f)) << f;
        EXPECT_FALSE(fs::exists(dir / "orvex_problem"));
        EXPECT_TRUE(out.ends_with(" orvex ended normally\n"));
        TearDown();
        dir.clear();
    }
}

// The way there leaves the energy: the sFDs error vector, full densities in place of difference
// densities, the electrons' integrals on a semi-direct file or in core, a damped start.
TEST_F(NeoHarness, TheEnergyDoesNotDependOnTheWayThere) {
    const char* options[] = {"$scfdiis\n  errvec=sFDs\n", "$scfdenapproxl 0\n",
                             "$scfintunit\n unit=30 size=50 file=twoint\n", "$incore 100\n$scfdenapproxl 1\n",
                             "$scfdamp start=1.0 min=0.5 step=0.05\n",
                             // neither kind shifted: the proton's shift only slows the way there
                             "$scforbitalshift noautomatic\n"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        make(closed_shell, std::string("$scfiterlimit 100\n") + o);
        run();
        ASSERT_EQ(status, 0) << tail();
        const auto e = energy_lines();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_NEAR(e[0], reference("neo_hf_closed"), 1e-8);
        EXPECT_FALSE(fs::exists(dir / "twoint"));
        EXPECT_EQ(has(": virtual orbitals shifted by"),
                  std::string(o).find("noautomatic") == std::string::npos);
        TearDown();
        dir.clear();
    }
}

// No iteration at all: the electrons' start orbitals are written, no pass runs (no protocol, no banner in
// the energy log) and the run reports no convergence.
TEST_F(NeoHarness, IterationLimitZeroWritesTheStartOrbitals) {
    make(closed_shell, "$scfiterlimit 0\n");
    run();
    EXPECT_EQ(status, 2) << tail();
    EXPECT_FALSE(has(" ITER  ENERGY"));
    EXPECT_FALSE(has("nuclear contributions"));
    EXPECT_TRUE(out.ends_with(" orvex ended without convergence\n")) << tail();
    const std::string c = control();
    EXPECT_NE(c.find("$scfmo    scfdump=0"), std::string::npos) << c;
    EXPECT_NE(c.find("     1  a      eigenvalue="), std::string::npos) << c;
    EXPECT_EQ(c.find("$energy"), std::string::npos);
    EXPECT_EQ(read_all(dir / "statistics").find(".ITERATION"), std::string::npos);
}

// A density criterion ($denconv): the protocol shows the RMS change of the electronic density, the run
// ends only on energy and density together, at the energy of the run without it.
TEST_F(NeoHarness, DensityCriterionEndsOnEnergyAndDensity) {
    make(closed_shell, "$scfiterlimit 100\n$denconv 1e-7\n");
    run();
    ASSERT_EQ(status, 0) << tail();
    EXPECT_TRUE(has(" ITER  ENERGY            1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  "
                    "RMS[dD(SAO)]  TOL\n"));
    EXPECT_TRUE(has("\n ENERGY & DENSITY CONVERGED !\n"));
    EXPECT_FALSE(has("\n ENERGY CONVERGED !\n"));
    // the measure of the last pass is the RMS change, below the criterion
    std::string pass = std::to_string(iterations());
    pass.insert(0, 4 - std::min<std::size_t>(4, pass.size()), ' ');
    const auto el = fields_after("\n" + pass + "  ");
    ASSERT_EQ(el.size(), 6u) << tail();
    EXPECT_LT(el[4], 1e-7);
    const auto e = energy_lines();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NEAR(e[0], reference("neo_hf_closed"), 1e-8);
}

// The sFDs error vector: the overlap eigenvalues of the electrons and then of the nuclei (the proton's
// 13 functions in one irrep of C1).
TEST_F(NeoHarness, SfdsShowsTheOverlapEigenvaluesOfBothKinds) {
    make(closed_shell, "$scfiterlimit 1\n$scfdiis\n  errvec=sFDs\n");
    run();
    const std::string head = " Eigenvalues of the S matrix (done only for errvec=sFDs):\n";
    const auto first = out.find(head);
    ASSERT_NE(first, std::string::npos) << tail();
    const auto second = out.find(head, first + 1);
    ASSERT_NE(second, std::string::npos) << "the nuclei's table follows the electrons'";
    EXPECT_LT(second, out.find(" ITER  ENERGY")) << "both before the first pass";
    // the second table's condition number is the nuclear overlap's, not the electrons' again
    const auto row = [&](std::size_t at) {
        const auto from = out.find("\n     a   ", at);
        return out.substr(from, out.find('\n', from + 1) - from);
    };
    EXPECT_NE(row(first), row(second));
}

// The energy log of a run with quantum nuclei goes to the statistics file of the run: a banner for every
// pass, from the second pass the size of each difference density set (electrons' then nuclei's, here
// both unrestricted), the protocol of the mixed build, the total, one- and two-electron energy of the pass
// as the protocol shows them, the increment from the second pass and the damping the pass's protocol shows.
TEST_F(NeoHarness, EnergyLogFollowsEveryPassInTheStatisticsFile) {
    make(unrestricted);
    run();
    ASSERT_EQ(status, 0) << tail();
    const std::string log = read_all(dir / "statistics");
    const int passes = iterations();
    ASSERT_GT(passes, 3);
    // the value of the line label within [from, to): ": " at column 40, the value after it (NaN: none)
    const auto value = [&log](const std::string& label, std::size_t from, std::size_t to) {
        const auto at = log.find("\n" + label, from);
        if (at == std::string::npos || at >= to) return std::nan("");
        EXPECT_EQ(log.substr(at + 40, 2), ": ") << label;
        return std::stod(log.substr(at + 42, 20));
    };
    const auto banner = [](int n) {
        std::string pass = std::to_string(n);
        return "\n\n --------------------" + std::string(5 - pass.size(), ' ') + pass +
               ".ITERATION  --------------------\n";
    };
    double e_before = 0.0;
    std::size_t head = 0;
    for (int n = 1; n <= passes; ++n) {
        SCOPED_TRACE(n);
        const auto at = log.find(banner(n));
        ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
        const auto end = std::min(log.find(".ITERATION", at + 40), log.size());
        // the protocol of pass n: its damping, then the header and the iteration line
        head = out.find(" ITER  ENERGY ", head + 1);
        ASSERT_NE(head, std::string::npos);
        const auto shown = out.rfind(" current damping : ", head);
        const auto from = out.find('\n', head) + 1;
        std::istringstream line(out.substr(from, out.find('\n', from) - from));
        int pass = 0;
        double e_shown = 0.0, e1 = 0.0, e2 = 0.0;
        ASSERT_TRUE(line >> pass >> e_shown >> e1 >> e2);
        ASSERT_EQ(pass, n);
        const double e = value(" total energy", at, end);
        EXPECT_NEAR(e, e_shown, 1e-8);
        // to the ten digits of the protocol's parts
        EXPECT_NEAR(value(" one-electron energy", at, end), e1, 1e-7);
        EXPECT_NEAR(value(" two-electron energy", at, end), e2, 1e-7);
        const double inc = value(" energy increment", at, end);
        if (n == 1) {
            EXPECT_TRUE(std::isnan(inc)) << "no increment in the first pass";
        } else {
            EXPECT_NEAR(inc, e - e_before, 1e-3 * std::abs(e - e_before) + 5e-12);
        }
        e_before = e;
        EXPECT_NEAR(value(" damping factor ttr", at, end), std::stod(out.substr(shown + 19, 6)), 1e-12);
        const std::string block = log.substr(at, end - at);
        // the protocol of the pass's mixed electron-nucleus build (the single proton has no build of its own)
        const auto mixed = block.find(" number of shell pairs ii,jj included :");
        ASSERT_NE(mixed, std::string::npos) << block;
        EXPECT_LT(mixed, block.find("\n total energy")) << block;
        EXPECT_NE(block.find(" cpu-time elapsed since end of\n last fock matrix construction         :"),
                  std::string::npos)
            << block;
        const std::string rms = " RMS of optimized differential CAO density matrix (alpha+beta) =";
        const auto first_set = block.find(rms);
        if (n == 1) {
            EXPECT_EQ(first_set, std::string::npos) << block;
            continue;
        }
        // the electrons' sum and difference of the spins, then the nuclei's
        ASSERT_NE(first_set, std::string::npos) << block;
        const auto third = block.find(rms, block.find(" (alpha-beta) =", first_set));
        ASSERT_NE(third, std::string::npos) << block;
        EXPECT_NE(block.find(" (alpha-beta) =", third), std::string::npos) << block;
        EXPECT_NE(block.find(" RMS (maximum over irreps) of difference density ="), std::string::npos)
            << block;
    }
    EXPECT_EQ(log.find(banner(passes + 1)), std::string::npos) << "no banner beyond the last pass";
}

// An integral threshold that starts looser ($scfstart 7 under $scfconv 10) reports each tightening with
// the old and the new value in the D exponent form.
TEST_F(NeoHarness, ThresholdTighteningIsReportedInTheDForm) {
    make(closed_shell, "$scfiterlimit 4\n$scfstart 7\n");
    run();
    const auto at = out.find(" scftol has been changed from");
    ASSERT_NE(at, std::string::npos) << tail();
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_EQ(line.size(), 29u + 14u + 3u + 14u) << line;
    EXPECT_EQ(line.find('E'), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), 'D'), 2) << line;
}

// One iteration with restart dumps on ($scfdump): the report of a run that did not converge, $restart kept,
// the problem file instead of $energy; in cofock mode the Fock matrix of that iteration in the file cofock.
TEST_F(NeoHarness, IterationLimitOneKeepsRestartAndCofockWritesItsMatrix) {
    make(closed_shell, "$scfdump\n$scfiterlimit 1\n");
    run();
    EXPECT_EQ(status, 2) << tail();
    EXPECT_TRUE(has("\n convergence criteria cannot be satisfied within     1 iterations !\n\n")) << tail();
    EXPECT_NE(control().find("$restart  orvex  twoint"), std::string::npos);
    EXPECT_EQ(control().find("$energy"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "orvex_problem"));
    TearDown();
    dir.clear();

    // closed shells and a restricted open shell (HCN+): the Fock matrix alone, no open set
    for (const char* electrons :
         {closed_shell, "$symmetry c1\n$scfmo none\n$closed shells\n a  1-6  ( 2 )\n"
                        "$open shells type=1\n a  7  ( 1 )\n$roothaan 1\n a = 1 b = 2\n"}) {
        SCOPED_TRACE(electrons);
        TearDown();
        make(electrons, "$scfiterlimit 100\n", true);
        run({"cofock"});
        EXPECT_EQ(status, 2) << tail();
        EXPECT_TRUE(has("\n convergence criteria cannot be satisfied within     1 iterations !\n\n"))
            << tail();
        // one unformatted record of the electronic Fock matrix (33 functions, one packed triangle)
        const std::string cof = read_all(dir / "cofock");
        const std::size_t n = 33 * 34 / 2 * 8;
        ASSERT_EQ(cof.size(), n + 8);
    }
}

// Restart dumps past the twentieth pass: the difference-density history then holds its 21 densities,
// and the dump of every pass writes them (it stopped the run with "modump: the difference-density weights
// holds fewer values than the history"). The heavy damping keeps the run from converging before; the
// restart then converges.
TEST_F(NeoHarness, RestartDumpsGoOnPastTheTwentiethPassAndARestartConverges) {
    make(closed_shell, "$scfdump\n$scfdamp start=3.0 min=3.0 step=0.05\n$scfiterlimit 24\n");
    run();
    EXPECT_EQ(status, 2) << tail();
    EXPECT_TRUE(has("\n convergence criteria cannot be satisfied within    24 iterations !\n")) << tail();
    EXPECT_NE(control().find("\n$restartd\n"), std::string::npos);
    // the next run continues from the orbitals and the history dumped and ends where a fresh run ends
    std::string c = control();
    c.replace(c.find("$scfiterlimit 24"), 16, "$scfiterlimit 99");
    c.replace(c.find("$scfdamp start=3.0 min=3.0"), 26, "$scfdamp start=0.3 min=0.1");
    std::ofstream(dir / "control") << c;
    run();
    ASSERT_EQ(status, 0) << tail();
    EXPECT_TRUE(has("$restart flag 'orvex  twoint' will be switched off !"));
    const auto e = energy_lines();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NEAR(e[0], reference("neo_hf_closed"), 1e-8);
    EXPECT_EQ(control().find("$restart"), std::string::npos) << control();
}

// A run stopped after five iterations and restarted: the restart reads the electrons' history back,
// numbers its iterations on from the sixth, and ends on the energy of an uninterrupted run (the numpy
// NEO-HF reference), which it misses if any completion mixes stored records of another history.
TEST_F(NeoHarness, RestartContinuesTheStoppedRunsIterationsToItsEnergy) {
    for (const char* electrons : {closed_shell, unrestricted}) {
        SCOPED_TRACE(electrons);
        make(electrons, "$scfdump\n$scfiterlimit 5\n");
        std::string stopped;
        ASSERT_NO_FATAL_FAILURE(restart_after_five_passes(&stopped));
        ASSERT_NE(stopped.find("\n$restartd\n    0    5    0"), std::string::npos) << stopped;
        EXPECT_GT(iterations(), 6);
        const auto e = energy_lines();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_NEAR(e[0], reference(std::string(electrons) == closed_shell ? "neo_hf_closed" : "neo_hf_uhf"),
                    1e-8);
        EXPECT_EQ(control().find("$restart"), std::string::npos);
        TearDown();
        dir.clear();
    }
}

// $scfdebug debug: the Fock matrices of both kinds in every pass, the index running through the whole
// array of a kind (the proton's 13 functions: 91 elements a set, the beta set from 92).
TEST_F(NeoHarness, DebugPrintsTheFockMatricesOfBothKinds) {
    make(closed_shell, "$scfiterlimit 1\n$scfdebug debug 1\n");
    run();
    EXPECT_TRUE(has("\n closed-shell fock matrix\n      1 ")) << tail();
    EXPECT_TRUE(has("\nnuclear closed-shell fock matrix\n      1 "));
    EXPECT_TRUE(has("\nnuclear open-shell fock matrix\n     92 "));
    EXPECT_TRUE(has("D+")) << "the D exponent of the layout";
}

// orvex stays analysis-only with quantum nuclei: it reads the nuclear basis, analyses the electronic
// orbitals the NEO run wrote and leaves no work file.
TEST_F(NeoHarness, OrvexAnalysesTheElectronicOrbitals) {
    make(closed_shell);
    run();
    ASSERT_EQ(status, 0);
    const int s = program_test::run_in(dir, QX_ORVEX, {});
    out = read_all(dir / "out");
    EXPECT_EQ(s, 0) << tail();
    EXPECT_TRUE(has("   Nuclear Basis Set"));
    EXPECT_FALSE(has(" ITER  ENERGY"));
    EXPECT_TRUE(out.ends_with(" orvex ended normally\n"));
    for (const char* f : work_files)
        EXPECT_FALSE(fs::exists(dir / f)) << f;
}

// What the iteration with quantum nuclei cannot take stops the run, naming it: exchange and correlation
// (it has no such step).
TEST_F(NeoHarness, RunsTheIterationCannotTakeStop) {
    const std::pair<const char*, const char*> cases[] = {
        {"$dft\n functional b-p\n",
         "Kohn-Sham runs with quantum nuclei ($nucorb with $dft) are refused: the nuclear-electronic SCF has "
         "no exchange-correlation step"}};
    for (const auto& [group, message] : cases) {
        SCOPED_TRACE(group);
        make(closed_shell, std::string("$scfiterlimit 100\n") + group);
        run();
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(has("\n " + std::string(message) + "\n orvex ended abnormally\n")) << tail();
        TearDown();
        dir.clear();
    }
}

// Restricted open-shell electrons with quantum nuclei. OH (2Pi, the open 1pi in b2 of C2v; def2-SVP, O-H
// 1.8324 bohr) with its proton quantum.
const char* const oh_coord = "$coord\n 0.0 0.0 0.0 o\n 0.0 0.0 1.8324 q\n$end\n";
const char* const oh_atoms =
    "o  1    basis=o def2-SVP \\\n        nbas=none\nq  2    basis=h def2-SVP \\\n        nbas=q neo-et\n";
const char* const oh_rohf = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n"
                            "$open shells type=1\n b2  1  ( 1 )\n$roothaan 1\n a = 1 b = 2\n"
                            "$nuclear shells\n a1  1  ( 1 )\n";
const char* const oh_uhf = "$symmetry c2v\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n"
                           " a1  1-3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n$beta shells\n a1  1-3  ( 1 )\n"
                           " b1  1  ( 1 )\n$nuclear shells\n a1  1  ( 1 )\n";

// In the limit of a proton basis of one very tight s function (exponent a) the proton is a point charge
// with the kinetic energy 3a/(2M) of that function, so the run's energy less it is the energy of OH with a
// classical proton: psi4 1.3.2's ROHF and UHF energies (tests/data/scf/psi4_values.txt, psi4_scf.py), to
// 1e-6 Eh (the finite width of the proton leaves about rho_e(0) pi / (2a), below 1e-7 Eh here). A coupling
// that entered the open shell's operator twice, or an energy without the open shell's exchange, misses
// it by far more. The open-shell outputs of a restricted run follow. From the core start each row stays
// within its pass bound: the unrestricted electrons leave their damped first pass out of the DIIS history
// as the run with a classical proton does (20 passes in both); kept there, it drew the first extrapolation
// towards the damped matrices and the run took 27.
TEST_F(NeoHarness, TightProtonWithOpenShellElectronsEqualsTheClassicalOH) {
    const double a = 1.0e7, proton_mass = 1836.15267596;
    const std::string tight = "$nbas\n*\nq neo-et\n*\n   1  s\n  1.0e7  1.0\n*\n";
    const auto psi4 =
        program_test::read_values(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "psi4_values.txt");
    const fs::path basis = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "basis";
    const struct {
        const char* electrons;
        const char* key;
        int max_passes;
    } cases[] = {{oh_rohf, "oh_rohf_energy", 19}, {oh_uhf, "oh_uhf_energy", 22}};
    for (const auto& [electrons, key, max_passes] : cases) {
        SCOPED_TRACE(key);
        make_molecule(basis, oh_coord, oh_atoms, tight, electrons, "$scfiterlimit 100\n");
        run();
        ASSERT_EQ(status, 0) << tail();
        const auto e = energy_lines();
        ASSERT_EQ(e.size(), 2u) << control();
        EXPECT_NEAR(e[0] - 1.5 * a / proton_mass, psi4.at(key), 1e-6);
        EXPECT_GT(iterations(), 0) << tail();
        EXPECT_LE(iterations(), max_passes);
        if (std::string(key) == "oh_rohf_energy") {
            // no irrep holds both closed and open orbitals: no multipliers, but the matrices of offdia
            EXPECT_TRUE(has("  we do NOT expect any off diagonal lagrangian")) << tail();
            EXPECT_TRUE(fs::exists(dir / "offdia"));
        }
        TearDown();
        dir.clear();
    }
}

// Closed and open orbitals in one irrep (OH with its open shell in a1, the proton in the even-tempered
// basis): the converged orbitals are stationary with the coupling in the Fock sets, so the two halves of
// each closed-open multiplier written for the gradient programs agree. (With the two orbital updates of
// a pass the default damping leaves this open shell swinging about its solution by 1e-6 Eh; a damping
// of 0.5 to 0.3 converges.)
TEST_F(NeoHarness, OpenShellInAClosedShellsIrrepLeavesEqualMultiplierHalves) {
    const fs::path basis = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "basis";
    make_molecule(
        basis, oh_coord, oh_atoms, read_all(data / "hcn" / "nbas"),
        "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-2  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n"
        "$open shells type=1\n a1  3  ( 1 )\n$roothaan 1\n a = 1 b = 2\n$nuclear shells\n a1  1  ( 1 )\n",
        "$scfiterlimit 100\n$scfdamp start=0.5 min=0.3 step=0.05\n");
    run();
    ASSERT_EQ(status, 0) << tail();
    EXPECT_NE(control().find("$off-diagonal lagrange multipliers\n"), std::string::npos);
    const auto at = out.find("calculating closed-open Fock off-diagonals");
    ASSERT_NE(at, std::string::npos) << tail();
    const auto end = out.find(" off-diagonal lagrange multipliers written to file control", at);
    ASSERT_NE(end, std::string::npos) << tail();
    int pairs = 0;
    std::istringstream lines(out.substr(at, end - at));
    for (std::string l; std::getline(lines, l);) {
        for (char& ch : l)
            if (ch == 'D') ch = 'E';
        std::istringstream w(l);
        long i = 0, j = 0;
        double x = 0.0, y = 0.0;
        if (!(w >> i >> j >> x >> y)) continue;
        EXPECT_NEAR(x, y, 1e-6) << l;
        ++pairs;
    }
    EXPECT_EQ(pairs, 2) << out.substr(at, 800);
}

// A restricted open-shell run stopped after five iterations and restarted ends on the energy of the
// uninterrupted run: the restart data carry the open shell's density and Fock sets with the closed ones.
TEST_F(NeoHarness, RestartOfOpenShellElectronsEndsOnTheUninterruptedEnergy) {
    const fs::path basis = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "basis";
    const std::string nbas = read_all(data / "hcn" / "nbas");
    make_molecule(basis, oh_coord, oh_atoms, nbas, oh_rohf, "$scfiterlimit 100\n");
    run();
    ASSERT_EQ(status, 0) << tail();
    const auto whole = energy_lines();
    ASSERT_EQ(whole.size(), 2u) << control();
    TearDown();
    make_molecule(basis, oh_coord, oh_atoms, nbas, oh_rohf, "$scfdump\n$scfiterlimit 5\n");
    ASSERT_NO_FATAL_FAILURE(restart_after_five_passes());
    const auto e = energy_lines();
    ASSERT_EQ(e.size(), 2u) << control();
    EXPECT_NEAR(e[0], whole[0], 1e-8);
}

// Restricted open shells are updated twice in a pass that has not converged, the second time from the
// orbitals of the first: with an automatic shift above every gap each update shifts the virtual orbitals
// of every occupied irrep once, so the second pass (the first one has no shift without start vectors)
// shows each irrep's line twice. The proton, a closed shell of one orbital in a1, is updated once and
// adds one a1 line.
TEST_F(NeoHarness, OpenShellOrbitalsAreUpdatedTwiceInAPass) {
    const fs::path basis = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "basis";
    make_molecule(basis, oh_coord, oh_atoms, read_all(data / "hcn" / "nbas"), oh_rohf,
                  "$scfiterlimit 2\n$scforbitalshift automatic=5.0\n");
    run();
    EXPECT_EQ(status, 2) << tail();
    for (const char* irrep : {"a1", "b1", "b2"}) {
        SCOPED_TRACE(irrep);
        const std::string line = "          irrep " + std::string(irrep) + "  : virtual orbitals shifted by";
        EXPECT_EQ(occurrences(line), std::string(irrep) == "a1" ? 3 : 2) << tail();
    }
}

// A one-atom run (a hydrogen atom whose proton is quantum) writes what the control file asks of an
// atomic run: $dump basis set puts the energy and the virial ratio into the basis, the ratio being the
// nuclei's (their analysis comes last).
TEST_F(NeoHarness, OneAtomRunDumpsTheBasisWithTheNucleiVirialRatio) {
    make_molecule(
        data / "hcn" / "basis", "$coord\n 0.0 0.0 0.0 q\n$end\n",
        "q  1    basis=h def2-SVP \\\n        nbas=q neo-et\n", read_all(data / "hcn" / "nbas"),
        std::string("$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1  ( 1 )\n"
                    "$beta shells\n") +
            nuclei_restricted,
        "$scfiterlimit 100\n$dump basis set\n");
    run();
    ASSERT_EQ(status, 0) << tail();
    const auto e = energy_lines();
    ASSERT_EQ(e.size(), 2u) << control();
    const double virial = fields_after(":  virial theorem    =", true).at(0);
    const std::string basis = read_all(dir / "basis");
    const auto at = basis.find("# SCF energy is ");
    ASSERT_NE(at, std::string::npos) << basis;
    std::istringstream w(basis.substr(at + 16));
    double energy = NAN, ratio = NAN;
    std::string au, label, theorem, eq;
    w >> energy >> au >> label >> theorem >> eq >> ratio;
    EXPECT_NEAR(energy, e[0], 1e-10);
    EXPECT_NEAR(ratio, virial, 1e-9);
    EXPECT_NE(control().find("#$dump basis set"), std::string::npos);
}

// Where restricted open shells and unrestricted orbitals are one state: every electron alpha (no closed
// shell, no beta orbital), so both runs optimise the same determinant and must end on the same energy.
// H2 in its triplet 1sigma_g 1sigma_u (1.4 bohr), one proton quantum in the even-tempered basis (its
// coupling to the electrons far from the point-charge limit). The open shells' coupling is the high-spin
// one (a = 1, b = 2).
TEST_F(NeoHarness, AllAlphaOpenShellsEqualTheUnrestrictedRun) {
    const std::string coord = "$coord\n 0.0 0.0 0.0 q\n 0.0 0.0 1.4 h\n$end\n";
    const std::string atoms = "q  1    basis=h def2-SVP \\\n        nbas=q neo-et\nh  2    basis=h def2-SVP "
                              "\\\n        nbas=none\n";
    const std::string nbas = read_all(data / "hcn" / "nbas");
    const char* rohf = "$symmetry c1\n$scfmo none\n$open shells type=1\n a  1-2  ( 1 )\n$roothaan 1\n"
                       " a = 1 b = 2\n";
    const char* uhf =
        "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-2  ( 1 )\n"
        "$beta shells\n";
    std::vector<double> energies;
    for (const char* electrons : {rohf, uhf}) {
        SCOPED_TRACE(electrons);
        make_molecule(data / "hcn" / "basis", coord, atoms, nbas, std::string(electrons) + nuclei_restricted,
                      "$scfiterlimit 300\n");
        run();
        ASSERT_EQ(status, 0) << tail();
        const auto e = energy_lines();
        ASSERT_EQ(e.size(), 2u) << control();
        energies.push_back(e[0]);
        TearDown();
        dir.clear();
    }
    EXPECT_NEAR(energies[0], energies[1], 1e-8);
}

// Frozen-density embedding acts on the electrons: a write run split after the quantum proton's atom
// writes the electrons' KXC and ZJ pairs over the def2-SVP functions of H (5) and of C and N (28),
// reports the electrons' Coulomb and exchange energies (the numpy NEO-HF's, to first order in the density
// error) and keeps the energy of the plain run.
TEST_F(NeoHarness, FrozenDensityWriteRunWritesTheElectronsMatrices) {
    // The proton unshifted: with the automatic shift its slow update meets the energy criterion while
    // the density is still some 1e-6 away in its Coulomb energy.
    make(closed_shell, "$scfiterlimit 100\n$fde write 2\n$scforbitalshift noautomatic\n");
    run();
    ASSERT_EQ(status, 0) << tail();
    EXPECT_NEAR(fields_after("|  total energy      =", true).at(0), reference("neo_hf_closed"), 1e-8);
    const auto parts = fields_after("Coulomb and hyb. exchange energy:", true);
    ASSERT_EQ(parts.size(), 2u) << tail();
    EXPECT_NEAR(parts[0], reference("neo_closed_coulomb"), 1e-7);
    EXPECT_NEAR(parts[1], reference("neo_closed_exchange"), 1e-7);
    for (const char* stem : {"fde_KXC", "fde_ZJ"}) {
        SCOPED_TRACE(stem);
        std::istringstream one(read_all(dir / (std::string(stem) + ".1.mat")));
        std::istringstream two(read_all(dir / (std::string(stem) + ".2.mat")));
        long m1 = 0, b1 = 0, m2 = 0, b2 = 0;
        one >> m1 >> b1;
        two >> m2 >> b2;
        EXPECT_EQ(m1, 15);
        EXPECT_EQ(m2, 28 * 29 / 2);
        EXPECT_EQ(b1, 1);
        EXPECT_EQ(b2, 1);
    }
    // The KXC pair is the exchange part of the electrons' G, -1/2 K: K(m, m) = sum (m n|m s) D(n, s) is
    // the trace of two positive semidefinite matrices, so every diagonal element is below zero (the
    // Coulomb part or the whole G would have positive ones).
    std::istringstream kxc(read_all(dir / "fde_KXC.2.mat"));
    long m = 0, blocks = 0;
    kxc >> m >> blocks;
    for (long i = 1, at = 1; at <= m; ++i)
        for (long j = 1; j <= i; ++j, ++at) {
            double x = NAN;
            kxc >> x;
            if (i == j) {
                EXPECT_LT(x, 0.0) << "diagonal element " << i;
            }
        }
}

// The single-energy mode on converged electronic orbitals: one energy, one line, a $energy line without the
// kinetic and potential parts, no iteration protocol.
TEST_F(NeoHarness, FirstOrderRunEndsAfterOneEnergy) {
    make(closed_shell);
    run();
    ASSERT_EQ(status, 0);
    std::string c = control();
    c.replace(c.find("scfconv=10 "), 11, "firstorder=1");
    c.insert(c.rfind("$end"), "$firstorder 1\n");
    c.erase(c.find("$energy"), c.find("$last SCF") - c.find("$energy"));
    std::ofstream(dir / "control") << c;
    run();
    EXPECT_FALSE(has(" ITER  ENERGY"));
    EXPECT_FALSE(has("convergence criteria"));
    const auto at = out.find("\n   1  -9");
    ASSERT_NE(at, std::string::npos) << tail();
    EXPECT_EQ(out.find("\n   2  "), std::string::npos);
    const double e = std::stod(out.substr(at + 5, 21));
    const auto lines = energy_lines();
    ASSERT_EQ(lines.size(), 1u) << control();
    EXPECT_NEAR(lines[0], e, 1e-10);
    EXPECT_NE(control().find("     0.00000000000     0.00000000000\n"), std::string::npos) << control();
    // the energy log of the pass: the three energies, each label at column 1 and ": " at column 40
    const std::string log = read_all(dir / "statistics");
    const auto total = log.find("\n total energy" + std::string(26, ' ') + ": ");
    ASSERT_NE(total, std::string::npos) << log;
    EXPECT_NEAR(std::stod(log.substr(total + 42, 20)), e, 1e-10);
    EXPECT_NE(log.find("\n one-electron energy" + std::string(19, ' ') + ": ", total), std::string::npos)
        << log;
    EXPECT_NE(log.find("\n two-electron energy" + std::string(19, ' ') + ": ", total), std::string::npos)
        << log;
    EXPECT_EQ(log.find("damping factor"), std::string::npos) << log;
}

} // namespace

// The electrons' terms of the electronic SCF act on the electrons of a run with quantum nuclei. In the
// limit of a proton basis of one very tight s function (exponent a) the proton is a point charge with the
// kinetic energy 3a/(2 M) of that function: the run's energy less it equals the energy of the run with a
// classical proton at the same place (HCN, def2-SVP), to 1e-6 Eh (the finite width leaves about
// rho_e(0) pi / (2a), 1e-7 Eh here), and each term's printed value equals the electronic run's. In the
// field runs the proton feels the field as the classical one does.
TEST_F(NeoHarness, TightProtonEqualsTheClassicalProtonWithEachElectronTerm) {
    const double a = 1.0e7, proton_mass = 1836.15267596;
    const std::string tight = "$nbas\n*\nq neo-et\n*\n   1  s\n  1.0e7  1.0\n*\n";
    const struct {
        const char* name;
        std::string groups;
        std::vector<const char*> lines; // the term's printed lines (the last of each is compared)
    } cases[] = {
        {"no term", "", {}},
        // the radii of both runs given (the quantum proton's atom q has no default), and the segments of
        // a hydrogen those of the other atoms (q is not counted as hydrogen)
        {"COSMO",
         "$cosmo\n  epsilon=78.39\n  nspa=92\n  nsph=92\n$cosmo_atoms\nq  1 \\\n  radius=  1.3000\nc  2 \\\n "
         " radius=  2.0000\n"
         "n  3 \\\n  radius=  1.8300\n",
         {"Ediel ="}},
        {"Fermi smearing",
         "$fermi tmstrt=3000 tmend=500 tmfac=0.9 hlcrt=1.0e-1 stop=1.0e-3 addTS\n",
         {"-T*S from Fermi:"}},
        // a charged polarizable site 4 bohr beyond the proton: its interaction with the nuclei and the
        // polarisation energy of the dipole that the proton's field helps induce
        {"polarizable embedding",
         "$point_charges pe\n 0.0 0.0 -6.0 0.5 5.0\n",
         {"nuclear electrostatic interaction energy :", "Epol ="}},
        // seven runs: no field and +-0.001 a.u. along each axis (the proton sits on the z axis)
        {"electric fields", "$fldopt edelt 0.001 1st derivative\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // the electrons with a classical proton: the atom q becomes h
        make(closed_shell, "$scfiterlimit 100\n" + c.groups, false, nuclei_restricted);
        std::string ctl = control();
        const std::string nbas = read_all(data / "hcn" / "nbas");
        ctl.replace(ctl.find(nbas), nbas.size(), tight);
        std::ofstream(dir / "control") << ctl;
        run();
        ASSERT_EQ(status, 0) << tail();
        const auto neo = energy_lines();
        ASSERT_FALSE(neo.empty()) << tail();
        std::vector<std::vector<double>> neo_terms;
        for (const char* line : c.lines)
            neo_terms.push_back(fields_after(line, true));
        const fs::path neo_dir = dir;
        dir.clear();
        make(closed_shell, "$scfiterlimit 100\n" + c.groups, false, nuclei_restricted);
        ctl = control();
        const std::string quantum = "q  1    basis=h def2-SVP \\\n        nbas=q neo-et";
        ctl.replace(ctl.find(quantum), quantum.size(), "h  1    basis=h def2-SVP");
        for (const char* g : {"$nucorb\n", "$nuclear shells\n a  1  ( 1 )\n"})
            ctl.erase(ctl.find(g), std::string(g).size());
        ctl.erase(ctl.find(nbas), nbas.size());
        for (const char* key : {"        nbas=none\n"})
            for (auto at = ctl.find(key); at != std::string::npos; at = ctl.find(key))
                ctl.replace(at - 3, std::string(key).size() + 3, "\n");
        if (const auto at = ctl.find("\nq  1 \\\n  radius"); at != std::string::npos) ctl[at + 1] = 'h';
        std::ofstream(dir / "control") << ctl;
        std::string coord = read_all(dir / "coord");
        const auto q = coord.find(" q\n");
        ASSERT_NE(q, std::string::npos) << coord;
        coord.replace(q, 3, " h\n");
        std::ofstream(dir / "coord") << coord;
        run();
        ASSERT_EQ(status, 0) << tail();
        // one $energy line a run, two with quantum nuclei (the electrons' and the nuclei's analysis)
        const auto el = energy_lines();
        ASSERT_FALSE(el.empty()) << control();
        ASSERT_EQ(neo.size(), 2 * el.size());
        for (std::size_t k = 0; k < el.size(); ++k)
            EXPECT_NEAR(neo[2 * k] - 1.5 * a / proton_mass, el[k], 1e-6) << "run " << k;
        for (std::size_t k = 0; k < c.lines.size(); ++k) {
            SCOPED_TRACE(c.lines[k]);
            const auto el_term = fields_after(c.lines[k], true);
            ASSERT_FALSE(el_term.empty()) << tail();
            ASSERT_FALSE(neo_terms[k].empty());
            EXPECT_NEAR(neo_terms[k][0], el_term[0], 1e-6);
        }
        std::error_code ec;
        fs::remove_all(neo_dir, ec);
        TearDown();
        dir.clear();
    }
}
