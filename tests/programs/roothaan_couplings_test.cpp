// Restricted open-shell couplings end to end: methylene and its cation (tests/data/dpt/ch2_rohf, def2-SVP)
// with $roothaan and $rohf couplings, converged by scf_harness from the core start, in C1 and in C2v.
// Every row must end on the energy of Roothaan's functional for its a and b, which
// tests/data/scf/roothaan_couplings.py minimises on its own with psi4 1.3.2 integrals and numpy (values
// in tests/data/scf/roothaan_couplings.txt); where the couplings describe a determinant the script also
// gives psi4's own ROHF energy of that state, and the two agree.
//
// What the rows guard:
// - $roothaan with a != 1: the open shell's Coulomb coupling entered four times too strong (a = 7/8 ran
//   as a = 1/2; a doublet written with a = 1/2, b = 1 as a = -1), hidden by the high-spin a = 1;
// - $rohf pairs that do not all agree (three or four shell sets): the coupling matrices of the group
//   never reached the Fock build, every open shell beyond the first had no two-electron operator, and
//   every such run gave one energy whatever its couplings;
// - pairs that reduce to fewer shells than open orbitals, and three different cross couplings, so that
//   a coupling put on the wrong pair of shells shows.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::number_after;
using program_test::read_all;

const fs::path fixture = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "dpt" / "ch2_rohf";
const fs::path values = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "roothaan_couplings.txt";

// occupations: the triplet 3B1 (1a1^2 2a1^2 1b2^2 3a1 1b1), the cation's doublets 2A1 and 2B1 (one open
// orbital after the same closed ones) and its quartet 4B2 (1a1^2 2a1^2 1b2 3a1 1b1)
const std::string triplet_c2v = "$symmetry c2v\n$closed shells\n a1  1-2  ( 2 )\n b2  1  ( 2 )\n"
                                "$open shells type=1\n a1  3  ( 1 )\n b1  1  ( 1 )\n";
const std::string triplet_c1 =
    "$symmetry c1\n$closed shells\n a  1-3  ( 2 )\n$open shells type=1\n a  4-5  ( 1 )\n";
const std::string doublet_c2v = "$symmetry c2v\n$closed shells\n a1  1-2  ( 2 )\n b2  1  ( 2 )\n"
                                "$open shells type=1\n a1  3  ( 1 )\n";
const std::string doublet_c1 =
    "$symmetry c1\n$closed shells\n a  1-3  ( 2 )\n$open shells type=1\n a  4  ( 1 )\n";
const std::string quartet_c2v = "$symmetry c2v\n$closed shells\n a1  1-2  ( 2 )\n$open shells type=1\n"
                                " a1  3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n";
const std::string quartet_c1 =
    "$symmetry c1\n$closed shells\n a  1-2  ( 2 )\n$open shells type=1\n a  3-5  ( 1 )\n";

// $roothaan with one a and b; $rohf groups come after the high-spin $roothaan that sets the two columns
// of the occupations up
std::string roothaan(const char* ab) {
    return std::string("$roothaan 1\n ") + ab + "\n";
}
std::string rohf(const std::string& pairs) {
    return roothaan("a = 1 b = 2") + "$rohf\n" + pairs;
}

struct coupling_case {
    const char* name;
    std::string groups;
    const char* reference; // key in roothaan_couplings.txt
    const char* shells;    // the reader's line on the shells it formed
};

const char* one_shell = " one a and one b parameter are sufficient";
const char* three_sets = " total number of (closed + open) shells =     3";
const char* four_sets = " total number of (closed + open) shells =     4";

const coupling_case cases[] = {
    {"triplet, $roothaan a = 7/8 b = 1, c2v", triplet_c2v + roothaan("a = 7/8 b = 1"),
     "ch2_3b1_roothaan_a0.875_b1", ""},
    {"triplet, $roothaan a = 7/8 b = 1, c1", triplet_c1 + roothaan("a = 7/8 b = 1"),
     "ch2_3b1_roothaan_a0.875_b1", ""},
    {"triplet, $rohf a = 7/8 b = 1 for every pair, c1",
     triplet_c1 + rohf(" 4a-4a a = 7/8 b = 1\n 5a-5a a = 7/8 b = 1\n 4a-5a a = 7/8 b = 1\n"),
     "ch2_3b1_roothaan_a0.875_b1", one_shell},
    {"doublet 2A1, $roothaan a = 1/2 b = 1, c2v", doublet_c2v + roothaan("a = 1/2 b = 1"), "psi4_ch2p_2a1",
     ""},
    // from the core start in C1 the open orbital is 1b1
    {"doublet 2B1, $roothaan a = 1/2 b = 1, c1", doublet_c1 + roothaan("a = 1/2 b = 1"), "psi4_ch2p_2b1", ""},
    {"high-spin triplet, $rohf, two open shells, c2v",
     triplet_c2v + rohf(" 3a1-3a1 a = 1/2 b = 1\n 1b1-1b1 a = 1/2 b = 1\n 3a1-1b1 a = 1 b = 2\n"),
     "psi4_ch2_3b1", three_sets},
    {"high-spin triplet, $rohf, two open shells, c1",
     triplet_c1 + rohf(" 4a-4a a = 1/2 b = 1\n 5a-5a a = 1/2 b = 1\n 4a-5a a = 1 b = 2\n"), "psi4_ch2_3b1",
     three_sets},
    {"triplet, $rohf, no coupling between the open shells, c2v",
     triplet_c2v + rohf(" 3a1-3a1 a = 1/2 b = 1\n 1b1-1b1 a = 1/2 b = 1\n 3a1-1b1 a = 0 b = 0\n"),
     "ch2_3b1_rohf_self_half_cross_00", three_sets},
    {"high-spin quartet, $rohf, three open shells, c2v",
     quartet_c2v + rohf(" 3a1-3a1 a = 1/2 b = 1\n 1b1-1b1 a = 1/2 b = 1\n 1b2-1b2 a = 1/2 b = 1\n"
                        " 3a1-1b1 a = 1 b = 2\n 3a1-1b2 a = 1 b = 2\n 1b1-1b2 a = 1 b = 2\n"),
     "psi4_ch2p_4b2", four_sets},
    {"high-spin quartet, $rohf, three open shells, c1",
     quartet_c1 +
         rohf(" 3a-3a a = 1/2 b = 1\n 4a-4a a = 1/2 b = 1\n 5a-5a a = 1/2 b = 1\n 3a-4a a = 1 b = 2\n"
              " 3a-5a a = 1 b = 2\n 4a-5a a = 1 b = 2\n"),
     "psi4_ch2p_4b2", four_sets},
    // 4a and 5a couple alike with everything: one shell of two orbitals beside the shell of 3a
    {"high-spin quartet, $rohf, three open orbitals in two shells, c1",
     quartet_c1 + rohf(" 3a-3a a = 1/2 b = 1\n 4a-4a a = 1 b = 2\n 5a-5a a = 1 b = 2\n 3a-4a a = 1 b = 2\n"
                       " 3a-5a a = 1 b = 2\n 4a-5a a = 1 b = 2\n"),
     "psi4_ch2p_4b2", three_sets},
    {"quartet occupation, $rohf, three different cross couplings, c2v",
     quartet_c2v + rohf(" 3a1-3a1 a = 1/2 b = 1\n 1b1-1b1 a = 1/2 b = 1\n 1b2-1b2 a = 1/2 b = 1\n"
                        " 3a1-1b1 a = 1/2 b = 1/2\n 3a1-1b2 a = 1 b = 2\n 1b1-1b2 a = 3/4 b = 3/2\n"),
     "ch2p_4b2_rohf_mixed", four_sets},
};

TEST(RoothaanCouplings, ScfReachesRoothaansEnergyForItsCouplings) {
    const auto ref = program_test::read_values(values);
    program_test::run_dirs dirs("qx_roothaan_couplings_");
    for (const coupling_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dirs.fresh();
        for (const char* f : {"basis", "coord"})
            fs::copy_file(fixture / f, dir / f);
        std::ofstream(dir / "control")
            << "$title\ncouplings\n$coord file=coord\n$atoms\nc  1    basis=c def2-SVP\n"
            << "h  2,3    basis=h def2-SVP\n$basis file=basis\n$scfmo none\n"
            << c.groups << "$scfconv 10\n$scfiterlimit 200\n$end\n";
        const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
        const std::string out = read_all(dir / "out");
        const std::string tail = out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        EXPECT_EQ(status, 0) << tail;
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << tail;
        if (*c.shells != '\0') {
            EXPECT_NE(out.find(c.shells), std::string::npos) << out.substr(0, 4000);
        }
        EXPECT_FALSE(std::isnan(number_after(out, " convergence criteria satisfied after "))) << tail;
        EXPECT_NEAR(number_after(out, "|  total energy      ="), ref.at(c.reference), 1e-9) << tail;
    }
}

} // namespace
