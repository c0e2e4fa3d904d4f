// The SCF on one and on four threads (scf_harness, the orvex stages with the analysis-only switch off):
// closed-shell, unrestricted and restricted open-shell Hartree-Fock with and without symmetry, a pure and
// a hybrid functional, and COSMO in water give the same energy to 1e-12 (relative) after the same number
// of iterations. The thread count comes in as the environment or the command line gives it.
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "water_oh_inputs.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iomanip>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::quoted;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";

using namespace water_oh;
const char* water_cosmo =
    "$cosmo\n  epsilon=78.39\n$cosmo_atoms\no 1 \\\n   radius=  1.72\nh 2,3 \\\n   radius=  1.30\n";

struct run_result {
    int status = -1;
    std::string out;
    double energy() const {
        const std::string label = "|  total energy      =";
        const auto at = out.rfind(label);
        return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
    }
    int iterations() const {
        const std::string label = " convergence criteria satisfied after ";
        const auto at = out.find(label);
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + label.size()));
    }
};

// One harness run in a fresh directory; env: the environment words given to the run (OMP_NUM_THREADS),
// args: its command line.
run_result run(const std::string& coord, const std::string& atoms, const std::string& groups,
               const std::string& env, const std::vector<std::string>& args) {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / ("qx_scfthreads_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(data / "scf" / "basis", dir / "basis");
    std::ofstream(dir / "coord") << coord;
    std::ofstream(dir / "control") << "$title\nscf threads\n$coord file=coord\n$atoms\n"
                                   << atoms << "$basis file=basis\n"
                                   << groups << "$scfconv 10\n$denconv 1e-8\n$end\n";
    std::string cmd = "cd " + quoted(dir.string()) + " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " +
                      env + " " + quoted(QX_SCF_HARNESS);
    for (const auto& a : args)
        cmd += " " + quoted(a);
    cmd += " < /dev/null > out 2> err";
    const int s = std::system(cmd.c_str());
    run_result r;
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = read_all(dir / "out");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

struct thread_case {
    const char* name;
    const char* coord;
    const char* atoms;
    std::string groups;
    bool command_line;  // four threads by -nthreads rather than OMP_NUM_THREADS
    const char* marker; // a line of the term the case is about
};

TEST(ScfThreads, FourThreadsGiveTheOneThreadEnergyAfterTheSameIterations) {
    const std::vector<thread_case> cases = {
        {"rhf c1", water_coord, water_atoms, water_c1, false, "|  total energy"},
        {"rhf c2v", water_coord, water_atoms, water_c2v, true, "|  total energy"},
        {"uhf", oh_coord, oh_atoms, oh_uhf, false, "<S*S>"},
        {"rohf", oh_coord, oh_atoms, oh_rohf, false, "off diagonal lagrangian"},
        {"pbe", water_coord, water_atoms, std::string(water_c1) + "$dft\n   functional pbe\n", false, "PBE"},
        {"b3-lyp uhf", oh_coord, oh_atoms, std::string(oh_uhf) + "$dft\n   functional b3-lyp\n", false,
         "hybrid functional: B3-LYP"},
        {"cosmo", water_coord, water_atoms, std::string(water_c2v) + water_cosmo, false, "COSMO RESULTS"},
    };
    std::vector<std::future<run_result>> one, four;
    for (const auto& c : cases) {
        one.push_back(std::async(std::launch::async, run, c.coord, c.atoms, c.groups, "OMP_NUM_THREADS=1",
                                 std::vector<std::string>{}));
        four.push_back(std::async(
            std::launch::async, run, c.coord, c.atoms, c.groups, c.command_line ? "" : "OMP_NUM_THREADS=4",
            c.command_line ? std::vector<std::string>{"-nthreads", "4"} : std::vector<std::string>{}));
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const run_result a = one[k].get(), b = four[k].get();
        ASSERT_EQ(a.status, 0) << a.out;
        ASSERT_EQ(b.status, 0) << b.out;
        // the run was really given four threads
        const char* four_threads = cases[k].command_line ? "Number of threads given on command line:  4"
                                                         : "OpenMP run-time library returned nthreads =  4";
        EXPECT_NE(b.out.find(four_threads), std::string::npos) << b.out.substr(0, 400);
        EXPECT_NE(a.out.find(cases[k].marker), std::string::npos) << a.out;
        EXPECT_GT(a.iterations(), 0);
        EXPECT_EQ(b.iterations(), a.iterations());
        EXPECT_LE(std::abs(b.energy() - a.energy()), 1e-12 * std::abs(a.energy()))
            << std::setprecision(17) << a.energy() << " " << b.energy();
    }
}

} // namespace
