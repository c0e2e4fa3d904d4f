// UHF from the core-Hamiltonian start in C1, where the orbital energies alone decide the occupation: open
// shells of molecules and atoms in def2-SVP (tests/data/scf/uhf_core_start_basis) must end on psi4's
// state, with its energy and <S^2>, within a bound on the passes. Reference values: psi4 1.3.2
// (tests/data/scf/psi4_uhf_core_start_values.txt, made by psi4_uhf_core_start.py, which keeps only states
// that psi4 reaches from its core and its SAD guess alike; settings and geometries there).
//
// The first pass of a start without vectors damps the two-electron part of its Fock matrices by
// 1/(1 + d) (d = 1 for open shells), so from the core start its commutator is c = 1/2 of an undamped
// pass's. Kept in the DIIS history, those damped matrices draw the first extrapolation towards themselves:
// NO ends on another aufbau solution 0.31 Eh higher (<S^2> 1.007), and the atoms and CH2 take five to
// seven passes more.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf";

struct uhf_case {
    const char* name; // key prefix of the reference values
    const char* coord;
    const char* atoms;
    int nalpha, nbeta;
    int max_passes;
};

// The number after the last occurrence of label in text (NaN without it).
double number_after(const std::string& text, const std::string& label) {
    const auto at = text.rfind(label);
    return at == std::string::npos ? NAN : std::stod(text.substr(at + label.size()));
}

TEST(UhfCoreStart, OpenShellsInC1ReachPsi4sStates) {
    const auto ref = program_test::read_values(data / "psi4_uhf_core_start_values.txt");
    const std::vector<uhf_case> cases = {
        {"no", "$coord\n 0.0 0.0 0.0 n\n 0.0 0.0 2.1747 o\n$end\n",
         "n  1    basis=n def2-SVP\no  2    basis=o def2-SVP\n", 8, 7, 60},
        {"cn", "$coord\n 0.0 0.0 0.0 c\n 0.0 0.0 2.2144 n\n$end\n",
         "c  1    basis=c def2-SVP\nn  2    basis=n def2-SVP\n", 7, 6, 40},
        {"bo", "$coord\n 0.0 0.0 0.0 b\n 0.0 0.0 2.2766 o\n$end\n",
         "b  1    basis=b def2-SVP\no  2    basis=o def2-SVP\n", 7, 6, 32},
        {"ch2", "$coord\n 0.0 0.0 0.0 c\n 0.0 1.8797 0.7992 h\n 0.0 -1.8797 0.7992 h\n$end\n",
         "c  1    basis=c def2-SVP\nh  2,3    basis=h def2-SVP\n", 5, 3, 23},
        {"b", "$coord\n 0.0 0.0 0.0 b\n$end\n", "b  1    basis=b def2-SVP\n", 3, 2, 20},
        {"c", "$coord\n 0.0 0.0 0.0 c\n$end\n", "c  1    basis=c def2-SVP\n", 4, 2, 20},
        {"n", "$coord\n 0.0 0.0 0.0 n\n$end\n", "n  1    basis=n def2-SVP\n", 5, 2, 20},
        {"o", "$coord\n 0.0 0.0 0.0 o\n$end\n", "o  1    basis=o def2-SVP\n", 5, 3, 20},
    };
    program_test::run_dirs dirs("qx_uhfcore_");
    for (const uhf_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dirs.fresh();
        fs::copy_file(data / "uhf_core_start_basis", dir / "basis");
        std::ofstream(dir / "coord") << c.coord;
        std::ofstream(dir / "control")
            << "$title\nuhf core start\n$coord file=coord\n$atoms\n"
            << c.atoms << "$basis file=basis\n$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n"
            << "$alpha shells\n a  1-" << c.nalpha << "  ( 1 )\n$beta shells\n a  1-" << c.nbeta
            << "  ( 1 )\n"
            << "$scfconv 10\n$denconv 1e-8\n$scfiterlimit 100\n$end\n";
        ASSERT_EQ(program_test::run_in(dir, QX_SCF_HARNESS, {}), 0) << program_test::read_all(dir / "err");
        const std::string out = program_test::read_all(dir / "out");
        const std::string key = c.name;
        EXPECT_NEAR(number_after(out, "|  total energy      ="), ref.at(key + "_energy"), 1e-8);
        EXPECT_NEAR(number_after(out, "<S*S>"), ref.at(key + "_s2"), 1e-5);
        EXPECT_LE(number_after(out, " convergence criteria satisfied after "), c.max_passes);
    }
}

} // namespace
