// Terms of the SCF that are integrated over the symmetry-unique part of the molecule only fill the two
// partners of a complex-conjugate pair of irreps (held as one irrep "e" of dimension 1 in C3) unevenly:
// without the merge of the two partner blocks the e levels split and the SCF ends somewhere else. Ammonia
// in C3 must give the energy of C1 and e levels that come in degenerate pairs.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";

struct run_result {
    double energy = 0.0;
    std::vector<double> e_levels; // the eigenvalues of irrep e, in file order
};

// One SCF of ammonia from the core Hamiltonian in group with the occupation given and extra groups.
run_result run_ammonia(const char* group, const char* occupied, const std::string& extra) {
    const std::string coord = program_test::ammonia_coord(14);
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("qx_symmerge_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(data / "scf" / "basis", dir / "basis");
    std::ofstream(dir / "coord") << coord;
    std::ofstream(dir / "control") << "$title\nammonia\n$symmetry " << group
                                   << "\n$coord file=coord\n$atoms\nn  1    basis=n def2-SVP\nh  2-4    "
                                      "basis=h def2-SVP\n$basis file=basis\n$scfmo none\n$closed shells\n"
                                   << occupied << "$scfconv 9\n$denconv 1e-8\n"
                                   << extra << "$end\n";
    const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    const std::string out = read_all(dir / "out");
    run_result r;
    EXPECT_EQ(status, 0) << out;
    const auto at = out.rfind("|  total energy      =");
    EXPECT_NE(at, std::string::npos) << out;
    if (at != std::string::npos) r.energy = std::stod(out.substr(at + 22));
    std::istringstream orbitals(read_all(dir / "control"));
    for (std::string l; std::getline(orbitals, l);) {
        const auto e = l.find("  e      eigenvalue=");
        if (e == std::string::npos) continue;
        std::string v = l.substr(e + 20, l.find(' ', e + 20) - e - 20);
        std::replace(v.begin(), v.end(), 'D', 'E');
        r.e_levels.push_back(std::stod(v));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

struct term_case {
    const char* name;
    const char* groups;  // the groups that switch the term on
    double energy_tol;   // C3 against C1: the grid or cavity is laid out in the group's own frame
};

const term_case terms[] = {
    // the grid covers the symmetry-unique atoms (unmerged: 0.2 Eh below C1, the e levels 0.4 Eh apart)
    {"dft", "$dft\n functional b-p\n gridsize m3\n", 1e-5},
    // the cavity is symmetric to its construction's tolerance (unmerged: the e levels 6e-6 apart)
    {"cosmo", "$cosmo\n", 2e-6},
};

class ComplexPairTerms : public ::testing::TestWithParam<term_case> {};

TEST_P(ComplexPairTerms, C3GivesTheEnergyOfC1AndDegenerateELevels) {
    const term_case& t = GetParam();
    const run_result c3 = run_ammonia("c3", " a  1-3  ( 2 )\n e  1-2  ( 2 )\n", t.groups);
    const run_result c1 = run_ammonia("c1", " a  1-5  ( 2 )\n", t.groups);
    EXPECT_NEAR(c3.energy, c1.energy, t.energy_tol);
    ASSERT_GE(c3.e_levels.size(), 4u);
    // the SAOs of e hold both partners: its levels pair up, 1e with 2e, 3e with 4e, ...
    for (std::size_t k = 0; k + 1 < c3.e_levels.size(); k += 2)
        EXPECT_NEAR(c3.e_levels[k], c3.e_levels[k + 1], 1e-7) << "levels " << k + 1 << " and " << k + 2;
}

INSTANTIATE_TEST_SUITE_P(Terms, ComplexPairTerms, ::testing::ValuesIn(terms),
                         [](const ::testing::TestParamInfo<term_case>& info) { return std::string(info.param.name); });

} // namespace
