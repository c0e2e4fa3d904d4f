// Kohn-Sham SCF runs through scf_harness: water and OH in def2-SVP with the reference grid, converged
// energies against psi4 1.3.2 (tests/data/dft/ks_energies.txt, made by tests/data/dft/psi4_ks_energies.py;
// the meta-GGA ones in tests/data/dft_mgga/mgga_energies.txt),
// C2v against C1, the default grid against the reference grid, and the refusals of the DFT set-up.
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "water_oh_inputs.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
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

const fs::path source = fs::path(QX_SOURCE_DIR) / "tests" / "data";

// The LDA, GGA and hybrid energies, and the meta-GGA ones (tests/data/dft_mgga/psi4_mgga_energies.py,
// its "scf" lines).
std::map<std::string, double> psi4_energies() {
    std::map<std::string, double> v;
    std::istringstream in(read_all(source / "dft" / "ks_energies.txt") +
                          read_all(source / "dft_mgga" / "mgga_energies.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.rfind("hfxc ", 0) == 0) continue;
        if (line.rfind("scf ", 0) == 0) line = line.substr(4);
        std::istringstream w(line);
        std::string f, mol;
        double e;
        if (w >> f >> mol >> e) v[f + " " + mol] = e;
    }
    return v;
}

using namespace water_oh;

struct run_result {
    int status = -1;
    std::string out;
    double energy() const {
        const std::string label = "|  total energy      =";
        const auto at = out.rfind(label);
        return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
    }
};

// One harness run in a fresh directory with $dft holding the given lines, on the given number of threads
// (0: the environment's thread settings removed).
run_result run_dft_on(const std::string& coord, const std::string& atoms, const std::string& groups,
                      const std::string& dft_lines, int threads) {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / ("qx_ksharness_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(source / "scf" / "basis", dir / "basis");
    std::ofstream(dir / "coord") << coord;
    std::ofstream(dir / "control") << "$title\nks harness\n$coord file=coord\n$atoms\n"
                                   << atoms << "$basis file=basis\n"
                                   << groups << "$scfconv 10\n$denconv 1e-8\n$dft\n"
                                   << dft_lines << "$end\n";
    // env takes its options before the assignments
    const std::string omp = threads > 0 ? "OMP_NUM_THREADS=" + std::to_string(threads) : "";
    const std::string cmd = "cd " + quoted(dir.string()) +
                            " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " + omp + " " +
                            quoted(QX_SCF_HARNESS) + " < /dev/null > out 2> err";
    const int s = std::system(cmd.c_str());
    run_result r;
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = read_all(dir / "out");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

run_result run_dft(const std::string& coord, const std::string& atoms, const std::string& groups,
                   const std::string& dft_lines) {
    return run_dft_on(coord, atoms, groups, dft_lines, 0);
}

struct ks_case {
    std::string functional, molecule;
    double tol = 1e-6;
};

double w_electrons(const std::string& molecule) {
    return molecule == "water" ? 10.0 : 9.0;
}

TEST(KohnShamHarness, ConvergedEnergiesEqualPsi4OnTheReferenceGrid) {
    const auto ref = psi4_energies();
    const std::vector<ks_case> cases = {{"s-vwn_Gaussian", "water"},
                                        {"s-vwn", "water"},
                                        {"b-lyp", "water"},
                                        {"pbe", "water"},
                                        {"b-p", "water"},
                                        {"b3-lyp", "water"},
                                        {"b3-lyp_Gaussian", "water"},
                                        {"pbe0", "water"},
                                        {"pbe", "oh"},
                                        {"b3-lyp", "oh"},
                                        {"tpss", "water"},
                                        {"tpss", "oh"},
                                        // SCAN is grid-sensitive: 1.5e-4 from psi4's on the reference grid,
                                        // while on psi4's own grid the XC energies agree to 1e-8
                                        {"scan", "water", 2e-4}};
    // the runs are independent: start them all, then compare
    std::vector<std::future<run_result>> runs;
    for (const auto& c : cases) {
        const bool w = c.molecule == "water";
        runs.push_back(std::async(std::launch::async, run_dft, w ? water_coord : oh_coord,
                                  w ? water_atoms : oh_atoms, w ? water_c2v : oh_uhf,
                                  "   functional " + c.functional + "\n   reference\n"));
    }
    auto c1 = std::async(std::launch::async, run_dft, water_coord, water_atoms, water_c1,
                         "   functional pbe\n   reference\n");
    auto m3 =
        std::async(std::launch::async, run_dft, water_coord, water_atoms, water_c2v, "   functional pbe\n");
    double pbe_c2v = NAN;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.functional + " " + c.molecule);
        const run_result r = runs[k].get();
        ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        EXPECT_TRUE(r.out.ends_with(" orvex ended normally\n"));
        EXPECT_NE(r.out.find(" convergence criteria satisfied after "), std::string::npos);
        EXPECT_NEAR(r.energy(), ref.at(c.functional + " " + c.molecule), c.tol);
        if (c.functional == "pbe" && c.molecule == "water") pbe_c2v = r.energy();
        // every pass reports the integrated electrons (per spin for UHF) under its iteration line
        const std::string last_exc = r.out.substr(r.out.rfind("  Exc ="));
        EXPECT_NEAR(std::stod(last_exc.substr(last_exc.find("N =") + 3)), w_electrons(c.molecule), 1e-4);
        if (c.molecule == "oh") {
            const std::string na = r.out.substr(r.out.rfind("   Na ="));
            EXPECT_NEAR(std::stod(na.substr(7)), 5.0, 1e-4);
            EXPECT_NEAR(std::stod(na.substr(na.find("Nb =") + 4)), 4.0, 1e-4);
        }
    }
    const run_result rc1 = c1.get();
    ASSERT_EQ(rc1.status, 0);
    EXPECT_NEAR(rc1.energy(), pbe_c2v, 1e-9);
    // the default grid (small grid in the iterations, big grid for the final energy)
    const run_result rm3 = m3.get();
    ASSERT_EQ(rm3.status, 0);
    EXPECT_NEAR(rm3.energy(), pbe_c2v, 1e-4);
}

TEST(KohnShamHarness, RangeSeparatedHybridAndRestrictedOpenShellAreRefused) {
    auto hse =
        std::async(std::launch::async, run_dft, water_coord, water_atoms, water_c2v, "   functional hse06\n");
    const run_result rohf = run_dft(oh_coord, oh_atoms, oh_rohf, "   functional pbe\n");
    EXPECT_EQ(rohf.status, 1);
    EXPECT_NE(rohf.out.find(">>>open shell dft only unrestricted<<<"), std::string::npos);
    const run_result r = hse.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("range-separated hybrids only in halvern"), std::string::npos);
}

// The values after every label in the output, in order.
std::vector<double> values_after(const std::string& out, const std::string& label) {
    std::vector<double> v;
    for (auto at = out.find(label); at != std::string::npos; at = out.find(label, at + 1))
        v.push_back(std::stod(out.substr(at + label.size())));
    return v;
}

// $dft debug 1: every pass shows its crierr, and every pass that goes on to the next its cpu and wall
// seconds (the converged pass ends before that line).
TEST(KohnShamHarness, DebugLevelShowsCrierrAndPassTimes) {
    const run_result r = run_dft(water_coord, water_atoms, water_c2v, "   functional s-vwn\n   debug 1\n");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto count = [&](const std::string& text) {
        int c = 0;
        for (auto p = r.out.find(text); p != std::string::npos; p = r.out.find(text, p + 1)) ++c;
        return c;
    };
    const int passes = count(" current damping : ");
    ASSERT_GT(passes, 2);
    EXPECT_EQ(count("\n \n               convergency: crierr= "), passes);
    EXPECT_EQ(count("\n\n complete iteration : cpu         "), passes - 1);
    EXPECT_EQ(count("\n                      wall        "), passes - 1);
}

// The XC integration shares its grid batches out over the threads: one and four threads give the same
// iterations, the same XC energy in every iteration and the same total energy to round-off (LDA, GGA, a
// hybrid, meta-GGA; closed shell and UHF).
TEST(KohnShamHarness, OneAndFourThreadsGiveTheSameIterationsAndEnergies) {
    struct thread_case {
        std::string functional, molecule;
    };
    const std::vector<thread_case> cases = {{"s-vwn", "water"}, {"b-p", "water"}, {"pbe0", "water"},
                                            {"tpss", "water"},  {"b-p", "oh"},    {"tpss", "oh"}};
    std::vector<std::future<run_result>> runs;
    for (const auto& c : cases) {
        const bool w = c.molecule == "water";
        for (int threads : {1, 4})
            runs.push_back(std::async(std::launch::async, run_dft_on, w ? water_coord : oh_coord,
                                      w ? water_atoms : oh_atoms, w ? water_c2v : oh_uhf,
                                      "   functional " + c.functional + "\n", threads));
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].functional + " " + cases[k].molecule);
        const run_result one = runs[2 * k].get(), four = runs[2 * k + 1].get();
        ASSERT_EQ(one.status, 0) << one.out.substr(one.out.size() > 3000 ? one.out.size() - 3000 : 0);
        ASSERT_EQ(four.status, 0) << four.out.substr(four.out.size() > 3000 ? four.out.size() - 3000 : 0);
        EXPECT_NE(four.out.find("OpenMP run-time library returned nthreads =  4"), std::string::npos);
        const auto iterations = [](const std::string& out) {
            const std::string label = " convergence criteria satisfied after ";
            const auto at = out.find(label);
            return at == std::string::npos ? -1 : std::stoi(out.substr(at + label.size()));
        };
        EXPECT_GT(iterations(one.out), 0);
        EXPECT_EQ(iterations(four.out), iterations(one.out));
        EXPECT_NEAR(four.energy(), one.energy(), 1e-12 * std::abs(one.energy()));
        const std::vector<double> exc1 = values_after(one.out, "  Exc ="),
                                  exc4 = values_after(four.out, "  Exc =");
        ASSERT_EQ(exc4.size(), exc1.size());
        ASSERT_FALSE(exc1.empty());
        // Pass by pass the Fock build's and the grid's round-off on four threads carries into the next
        // density, so the passes agree less tightly than the converged energy. Once the orbital residual
        // of the pass before has fallen below 1e-7, the error vectors DIIS weights are so small that that
        // round-off (about 1e-14 of the Fock matrix) is a part in a million of them: the extrapolated Fock
        // matrix, and with it the next density, then differs between the runs by a fraction of the last
        // step (UHF OH with TPSS: 2.4e-10 of Exc in its last pass, the converged energies equal to 1e-12).
        const std::vector<double> res1 = values_after(one.out, "max. resid. norm for Fia-block=");
        ASSERT_EQ(res1.size(), exc1.size());
        for (std::size_t i = 0; i < exc1.size(); ++i) {
            const bool diis_round_off = i > 0 && res1[i - 1] < 1e-7;
            EXPECT_NEAR(exc4[i], exc1[i], (diis_round_off ? 1e-8 : 1e-10) * std::abs(exc1[i]))
                << "pass " << i;
        }
    }
}

// The printout of a run with its timing and date lines taken out.
std::string without_clock_lines(const std::string& out) {
    std::istringstream in(out);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find("cpu-time") == std::string::npos && line.find("wall-time") == std::string::npos &&
            line.rfind("    20", 0) != 0)
            kept += line + '\n';
    return kept;
}

// Four threads give the same bits run after run: the printouts of eight runs started together agree but for
// their clocks. A sum over threads in the order they finish shows here as the sign of a printed zero (the
// C2v water's dipole components off its axis), which such sums flipped in most runs.
TEST(KohnShamHarness, FourThreadRunsRepeatToTheBit) {
    std::vector<std::future<run_result>> runs;
    for (int k = 0; k < 8; ++k)
        runs.push_back(std::async(std::launch::async, run_dft_on, water_coord, water_atoms, water_c2v,
                                  "   functional pbe0\n", 4));
    std::string first;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const run_result r = runs[k].get();
        ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        const std::string kept = without_clock_lines(r.out);
        if (k == 0) {
            EXPECT_NE(kept.find("OpenMP run-time library returned nthreads =  4"), std::string::npos);
            EXPECT_NE(kept.find("dipole moment"), std::string::npos);
            first = kept;
        } else {
            EXPECT_EQ(kept, first) << "run " << k;
        }
    }
}

} // namespace
