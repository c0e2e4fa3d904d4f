// GL2 singles after Kohn-Sham runs of scf_harness: the printed block against the formula evaluated with
// numpy on psi4 1.3.2's converged orbitals and integrals (tests/data/gl2/gl2_values.txt, made by
// tests/data/gl2/psi4_gl2.py, whose header gives the settings; the same SCF settings as the converged
// energies of scf_harness_dft_test.cpp), the file fock_offdiag, and the functionals without an exchange
// part of their own.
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

// "functional molecule quantity" -> value
std::map<std::string, double> psi4_values() {
    std::map<std::string, double> v;
    std::istringstream in(read_all(source / "gl2" / "gl2_values.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string f, mol, q;
        double x;
        if (w >> f >> mol >> q >> x) v[f + " " + mol + " " + q] = x;
    }
    return v;
}

using namespace water_oh;

struct run_result {
    int status = -1;
    std::string out, offdiag;
    // the number after the last occurrence of label
    double after(const std::string& label) const {
        const auto at = out.rfind(label);
        return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
    }
};

// One harness run with $gl2sing in a fresh directory.
run_result run_gl2(const std::string& coord, const std::string& atoms, const std::string& groups,
                   const std::string& functional) {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / ("qx_gl2harness_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(source / "scf" / "basis", dir / "basis");
    std::ofstream(dir / "coord") << coord;
    std::ofstream(dir / "control") << "$title\ngl2 harness\n$coord file=coord\n$atoms\n"
                                   << atoms << "$basis file=basis\n"
                                   << groups << "$scfconv 10\n$denconv 1e-8\n$gl2sing\n$dft\n   functional "
                                   << functional << "\n   reference\n$end\n";
    const std::string cmd = "cd " + quoted(dir.string()) + " && env -u SMPCPUS -u QUIVRTMPDIR " +
                            quoted(QX_SCF_HARNESS) + " < /dev/null > out 2> err";
    const int s = std::system(cmd.c_str());
    run_result r;
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = read_all(dir / "out");
    if (fs::exists(dir / "fock_offdiag")) r.offdiag = read_all(dir / "fock_offdiag");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

// The SCF energies agree with psi4's to about 1e-9 on this grid. The exchange energies are first order in
// the density, which both programs converge to 1e-8 (d_convergence, $denconv): 1e-7; the singles, squares
// of elements of V_x - K that move with it, to 1e-8 (at most 2.3e-9 apart, b3-lyp). The electron count sums
// the grid weights over the density: both grids reproduce it to 1e-8.
TEST(Gl2SinglesHarness, CorrectionEqualsTheFormulaOnPsi4Orbitals) {
    const auto ref = psi4_values();
    struct gl2_case {
        std::string functional, molecule, groups;
    };
    const std::vector<gl2_case> cases = {{"b-p", "water", water_c2v}, {"b-p", "water", water_c1},
                                         {"b-p", "oh", oh_uhf},       {"b3-lyp", "water", water_c2v},
                                         {"pbe", "water", water_c2v}, {"tpss", "water", water_c2v}};
    std::vector<std::future<run_result>> runs;
    for (const auto& c : cases) {
        const bool w = c.molecule == "water";
        runs.push_back(std::async(std::launch::async, run_gl2, w ? water_coord : oh_coord,
                                  w ? water_atoms : oh_atoms, c.groups, c.functional));
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        const std::string key = c.functional + " " + c.molecule + " ";
        SCOPED_TRACE(key + (c.groups == water_c1 ? "c1" : "c2v"));
        const run_result r = runs[k].get();
        ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        EXPECT_TRUE(r.out.ends_with(" orvex ended normally\n"));
        EXPECT_NEAR(r.after("|  total energy      ="), ref.at(key + "energy"), 1e-8);
        EXPECT_NEAR(r.after(" Exact exchange energy       : "), ref.at(key + "exact"), 1e-7);
        EXPECT_NEAR(r.after(" Semi-local exchange energy  : "), ref.at(key + "semilocal"), 1e-7);
        EXPECT_NEAR(r.after(" Singles contribution to GL2 correlation energy:"), ref.at(key + "singles"),
                    1e-8);
        if (c.molecule == "oh") {
            EXPECT_NEAR(r.after("  Na ="), ref.at(key + "na"), 1e-8);
            EXPECT_NEAR(r.after("        Nb ="), ref.at(key + "nb"), 1e-8);
            EXPECT_EQ(r.out.find("\n N ="), std::string::npos);
        } else {
            EXPECT_NEAR(r.after("\n N ="), ref.at(key + "n"), 1e-8);
        }
        // one record per density set; without symmetry the packed triangle over all 24 orbitals
        const auto records = lines_of(r.offdiag);
        EXPECT_EQ(records.size(), c.molecule == "oh" ? 2u : 1u);
        if (c.groups == water_c1) {
            std::istringstream in(records.at(0));
            std::vector<double> v;
            for (double x; in >> x;)
                v.push_back(x);
            EXPECT_EQ(v.size(), 24u * 25u / 2u);
        }
    }
}

// Non-self-consistent nonlocal correlation ($donl, C1 only) adds its correction to the energy after the
// iterations and leaves the orbitals as they are; the singles take the exchange part alone, so the block
// equals that of the plain run and psi4's numbers of the same functional (taken in C2v).
TEST(Gl2SinglesHarness, NonlocalCorrelationAfterTheIterationsLeavesTheSinglesAlone) {
    const auto ref = psi4_values();
    auto plain = std::async(std::launch::async, run_gl2, water_coord, water_atoms, water_c1, "pbe");
    auto nl = std::async(std::launch::async, run_gl2, water_coord, water_atoms,
                         std::string(water_c1) + "$donl\n", "pbe");
    const run_result p = plain.get(), r = nl.get();
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    ASSERT_EQ(p.status, 0);
    EXPECT_NE(r.out.find("using non-scf NL method"), std::string::npos);
    // the correction is there: some millihartree for water
    EXPECT_GT(std::abs(r.after("|  total energy      =") - p.after("|  total energy      =")), 1e-4);
    for (const char* label : {" Exact exchange energy       : ", " Semi-local exchange energy  : ",
                              " Singles contribution to GL2 correlation energy:", "\n N ="}) {
        SCOPED_TRACE(label);
        EXPECT_NEAR(r.after(label), p.after(label), 1e-9);
    }
    EXPECT_NEAR(r.after(" Exact exchange energy       : "), ref.at("pbe water exact"), 1e-7);
    EXPECT_NEAR(r.after(" Semi-local exchange energy  : "), ref.at("pbe water semilocal"), 1e-7);
    EXPECT_NEAR(r.after(" Singles contribution to GL2 correlation energy:"), ref.at("pbe water singles"),
                1e-8);
    EXPECT_EQ(r.offdiag, p.offdiag);
}

// A functional whose exchange part has no number of its own stops in the kernel; one evaluated by a
// library, which would give its whole functional as the exchange part, is refused.
TEST(Gl2SinglesHarness, FunctionalsWithoutAnExchangePartStop) {
    struct stop_case {
        std::string functional, message;
    };
    const std::vector<stop_case> cases = {
        {"b-lyp", "Invalid value of nfun ( 102 ) in <gga_r1>!"},
        {"libxc 101\n   functional libxc add 1 130",
         "GL2 singles need the exchange part alone of the functional, which a libxc or XCFun "
         "functional does not provide"}};
    std::vector<std::future<run_result>> runs;
    for (const auto& c : cases)
        runs.push_back(
            std::async(std::launch::async, run_gl2, water_coord, water_atoms, water_c2v, c.functional));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].functional);
        const run_result r = runs[k].get();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(" convergence criteria satisfied after "), std::string::npos);
        EXPECT_NE(r.out.find(cases[k].message), std::string::npos)
            << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        EXPECT_EQ(r.out.find("GL2 Single Excitations"), std::string::npos);
    }
}

} // namespace
