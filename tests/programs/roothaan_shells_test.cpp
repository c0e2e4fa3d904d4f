// Several $rohf open shells in one irrep, end to end: O2 3Sigma_g- with one shell for each pi_g* orbital
// (both are bg in C2h, a in C1), the N atom 4S with one shell for each p orbital in C1, high-spin and with
// three different cross couplings, and CH2 with the triplet's orbitals and couplings no determinant has
// (each open orbital with itself a = 3/4 b = 0) in C1. Each row runs scf_harness from the core start, then
// once more from the orbitals it wrote. It must end on the energy of Roothaan's functional for its
// couplings, which tests/data/scf/roothaan_couplings.py minimises on its own with psi4 1.3.2 integrals and
// numpy in the row's point group (values in tests/data/scf/roothaan_couplings.txt; for the high-spin rows
// the same number is psi4's own ROHF energy of the state), in no more passes than the same state takes in
// its full point group (the rows without a partner) and three more.
//
// What the rows guard: every lower-symmetry row ran into the iteration limit before, its energy wandering
// 1e-5 to 3e-3 Eh above the minimum:
// - shells that the couplings cannot tell apart (O2, N high-spin): the open-open rotation costs no energy,
//   the extrapolated Fock sets turned the open orbitals into one another by up to 45 degrees a pass, and
//   each shell's Fock set of the next pass came from other orbitals than its history;
// - shells that differ (N mixed): near-degenerate open orbitals traded shells in the energy order of the
//   update;
// - the CH2 row: the open-open step over the coupled operator's diagonal difference overshot tenfold a pass.
//
// O2 in C1 runs with a closed-shell shift of 0.1: with the 0.4 that a general coupling takes by default the
// core start in C1 ends on a stationary point 0.26 Eh above (-149.20723, before the mend as after it). The C1
// value is psi4's state, the symmetric stationary point that a start of that symmetry keeps; the functional
// has a minimum of broken symmetry below it (o2_3sigma_rohf_c1_broken_symmetry in the values).
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::number_after;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";

struct molecule {
    const char* coord; // $coord group, bohr; empty: the coord file of tests/data/dpt/ch2_rohf
    const char* atoms;
};
const molecule o2{"$coord\n 0.0 0.0 -1.1410 o\n 0.0 0.0 1.1410 o\n$end\n", "o  1-2    basis=o def2-SVP\n"};
const molecule n_atom{"$coord\n 0.0 0.0 0.0 n\n$end\n", "n  1    basis=n def2-SVP\n"};
const molecule ch2{"", "c  1    basis=c def2-SVP\nh  2,3    basis=h def2-SVP\n"};

// the high-spin $roothaan that sets up the two columns of the occupations before the $rohf pairs
const std::string rohf = "$roothaan 1\n a = 1 b = 2\n$rohf\n";

std::string o2_pairs(const char* first, const char* second) {
    const std::string a = first, b = second;
    return rohf + " " + a + "-" + a + " a = 1/2 b = 1\n " + b + "-" + b + " a = 1/2 b = 1\n " + a + "-" + b +
           " a = 1 b = 2\n";
}

// N 4S: one shell for each p orbital; high-spin or three different cross couplings
std::string n_pairs(const char* p1, const char* p2, const char* p3, bool mixed) {
    const std::string a = p1, b = p2, c = p3;
    std::string s = rohf;
    for (const std::string& x : {a, b, c})
        s += " " + x + "-" + x + " a = 1/2 b = 1\n";
    s += " " + a + "-" + b + (mixed ? " a = 1/2 b = 1/2\n" : " a = 1 b = 2\n");
    s += " " + a + "-" + c + " a = 1 b = 2\n";
    s += " " + b + "-" + c + (mixed ? " a = 3/4 b = 3/2\n" : " a = 1 b = 2\n");
    return s;
}

std::string ch2_pairs(const char* p1, const char* p2) {
    const std::string a = p1, b = p2;
    return rohf + " " + a + "-" + a + " a = 3/4 b = 0\n " + b + "-" + b + " a = 3/4 b = 0\n " + a + "-" + b +
           " a = 1 b = 2\n";
}

const std::string o2_d2h =
    "$symmetry d2h\n$closed shells\n ag  1-3  ( 2 )\n b1u  1-2  ( 2 )\n b2u  1  ( 2 )\n"
    " b3u  1  ( 2 )\n$open shells type=1\n b2g  1  ( 1 )\n b3g  1  ( 1 )\n";
const std::string o2_c2h =
    "$symmetry c2h\n$closed shells\n ag  1-3  ( 2 )\n au  1-2  ( 2 )\n bu  1-2  ( 2 )\n"
    "$open shells type=1\n bg  1-2  ( 1 )\n";
const std::string o2_c1 =
    "$symmetry c1\n$closed shells\n a  1-7  ( 2 )\n$open shells type=1\n a  8-9  ( 1 )\n";
const std::string n_d2h =
    "$symmetry d2h\n$closed shells\n ag  1-2  ( 2 )\n$open shells type=1\n b1u  1  ( 1 )\n"
    " b2u  1  ( 1 )\n b3u  1  ( 1 )\n";
const std::string n_c1 =
    "$symmetry c1\n$closed shells\n a  1-2  ( 2 )\n$open shells type=1\n a  3-5  ( 1 )\n";
const std::string ch2_c2v = "$symmetry c2v\n$closed shells\n a1  1-2  ( 2 )\n b2  1  ( 2 )\n"
                            "$open shells type=1\n a1  3  ( 1 )\n b1  1  ( 1 )\n";
const std::string ch2_c1 =
    "$symmetry c1\n$closed shells\n a  1-3  ( 2 )\n$open shells type=1\n a  4-5  ( 1 )\n";

struct shells_case {
    const char* name;
    const molecule* mol;
    std::string groups;
    const char* reference;  // key in roothaan_couplings.txt
    const char* full_group; // the row of the same state in its full point group (null: this is one)
};

// the full point groups first: their pass counts bound the rows after them
const shells_case cases[] = {
    {"O2 d2h", &o2, o2_d2h + o2_pairs("1b2g", "1b3g"), "psi4_o2_3sigma", nullptr},
    {"N high-spin d2h", &n_atom, n_d2h + n_pairs("1b1u", "1b2u", "1b3u", false), "psi4_n_4s", nullptr},
    {"N mixed d2h", &n_atom, n_d2h + n_pairs("1b1u", "1b2u", "1b3u", true), "n_rohf_mixed_d2h", nullptr},
    {"CH2 a = 3/4 b = 0 c2v", &ch2, ch2_c2v + ch2_pairs("3a1", "1b1"), "ch2_3b1_rohf_self_34_0_c2v", nullptr},
    {"O2 c2h", &o2, o2_c2h + o2_pairs("1bg", "2bg"), "o2_3sigma_rohf_c2h", "O2 d2h"},
    {"O2 c1", &o2, o2_c1 + o2_pairs("8a", "9a") + "$scforbitalshift closedshell=0.1\n", "o2_3sigma_rohf_c1",
     "O2 d2h"},
    {"N high-spin c1", &n_atom, n_c1 + n_pairs("3a", "4a", "5a", false), "n_4s_rohf_c1", "N high-spin d2h"},
    {"N mixed c1", &n_atom, n_c1 + n_pairs("3a", "4a", "5a", true), "n_rohf_mixed_c1", "N mixed d2h"},
    {"CH2 a = 3/4 b = 0 c1", &ch2, ch2_c1 + ch2_pairs("4a", "5a"), "ch2_3b1_rohf_self_34_0_c1",
     "CH2 a = 3/4 b = 0 c2v"},
};

struct scf_end {
    int status;
    double passes, energy;
    std::string tail;
};

scf_end run_scf(const fs::path& dir) {
    scf_end r;
    r.status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    const std::string out = read_all(dir / "out");
    r.tail = out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    r.passes = number_after(out, " convergence criteria satisfied after ");
    r.energy = number_after(out, "|  total energy      =");
    return r;
}

TEST(RoothaanShells, SeveralOpenShellsInOneIrrepReachTheMinimumInTheirFullGroupsPasses) {
    const auto ref = program_test::read_values(data / "scf" / "roothaan_couplings.txt");
    program_test::run_dirs dirs("qx_roothaan_shells_");
    std::map<std::string, double> full_passes;
    for (const shells_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dirs.fresh();
        if (*c.mol->coord == '\0') {
            fs::copy_file(data / "dpt" / "ch2_rohf" / "coord", dir / "coord");
            fs::copy_file(data / "dpt" / "ch2_rohf" / "basis", dir / "basis");
        } else {
            std::ofstream(dir / "coord") << c.mol->coord;
            fs::copy_file(data / "scf" / "open_shell" / "basis", dir / "basis");
        }
        std::ofstream(dir / "control") << "$title\nopen shells in one irrep\n$coord file=coord\n$atoms\n"
                                       << c.mol->atoms << "$basis file=basis\n$scfmo none\n"
                                       << c.groups << "$scfconv 10\n$scfiterlimit 100\n$end\n";
        const scf_end core = run_scf(dir);
        EXPECT_EQ(core.status, 0) << core.tail;
        if (std::isnan(core.passes) || std::isnan(core.energy)) {
            ADD_FAILURE() << "no converged energy from the core start\n" << core.tail;
            continue;
        }
        EXPECT_NEAR(core.energy, ref.at(c.reference), 1e-9) << core.tail;
        if (c.full_group == nullptr) {
            full_passes[c.name] = core.passes;
        } else {
            EXPECT_LE(core.passes, full_passes.at(c.full_group) + 3) << core.tail;
        }
        // from the orbitals the run wrote
        const scf_end again = run_scf(dir);
        EXPECT_EQ(again.status, 0) << again.tail;
        EXPECT_NEAR(again.energy, ref.at(c.reference), 1e-9) << again.tail;
        EXPECT_LE(again.passes, 10) << again.tail;
    }
}

} // namespace
