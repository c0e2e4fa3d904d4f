// Open-shell SCF runs from the core-Hamiltonian start, run for real by scf_harness: each row must end on
// the state psi4 1.3.2 reaches, at its energy, within a bound on the passes. Reference values:
// tests/data/scf/psi4_open_shell_table.txt, made by tests/data/scf/psi4_open_shell_table.py (settings
// there: pk integrals, e/d convergence 1e-10, each state fixed by its occupation in the point group of
// the script; the C1 rows expect the same energy). The script also wrote the basis sets of the table,
// tests/data/scf/open_shell/basis, from psi4's own basis files.
//
// What the rows guard:
// - closed and open orbitals in one irrep (CH2 3B1 in C1 and in C2v's a1, NO 2Pi in C1 and in C2v's b1):
//   the second orbital update of an unconverged pass, a full step from the same Fock sets, reached the
//   solution and ran away from it; NH, O2, CH3 and OH, where that update only saves passes, keep their
//   pass counts in view;
// - a closed-shell shift ($scforbitalshift closedshell=, and the closedshell=.4 a general coupling takes
//   without the group) that is printed but never applied: NH2 2B1 and OH 2Pi in C1, whose open orbital
//   lies among the closed ones in energy, cycle without it; so does NH 3Sigma- in C1, whose open pi and
//   closed 3sigma trade places near convergence.
// - UHF from the core start in C1, where the orbital energies alone decide the occupation (references:
//   tests/data/scf/psi4_uhf_core_start_values.txt from psi4_uhf_core_start.py, which keeps only states
//   psi4 reaches from its core and its SAD guess alike; basis tests/data/scf/uhf_core_start_basis): the
//   first pass of a start without vectors damps its two-electron part by 1/(1 + d), so its commutator
//   is half an undamped pass's; kept in the DIIS history, those matrices drew the first extrapolation
//   towards themselves and NO ended on an aufbau solution 0.31 Eh up (<S^2> 1.007), the atoms and CH2
//   five to seven passes later. These rows check <S^2> too.
// - a higher state that the defaults of a UHF run reach: NO 2Pi in cc-pVDZ, where the damped first pass and
//   the automatic virtual shift (the default when no $scforbitalshift is given) together lead 0.52 Eh above
//   psi4's state (<S^2> 1.78). No psi4 run gives that energy, so the row only bounds it above psi4's; either
//   remedy, $scforbitalshift noautomatic or $scfdamp start=0.0, reaches psi4's state. A change of those
//   defaults, or of what they lead to, shows here first.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::number_after;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf";

// the geometries of the psi4 script, in bohr
const char* ch2 = "$coord\n 0.0 0.0 0.0 c\n 0.0 1.8745 0.7980 h\n 0.0 -1.8745 0.7980 h\n$end\n";
const char* nh2 = "$coord\n 0.0 0.0 0.0 n\n 0.0 1.5186 -1.1993 h\n 0.0 -1.5186 -1.1993 h\n$end\n";
const char* no = "$coord\n 0.0 0.0 0.0 n\n 0.0 0.0 2.1747 o\n$end\n";
const char* nh = "$coord\n 0.0 0.0 0.0 n\n 0.0 0.0 1.9580 h\n$end\n";
const char* o2 = "$coord\n 0.0 0.0 -1.1410 o\n 0.0 0.0 1.1410 o\n$end\n";
const char* ch3 =
    "$coord\n 0.0 0.0 0.0 c\n 0.0 0.0 2.0390 h\n 0.0 1.76582 -1.0195 h\n 0.0 -1.76582 -1.0195 h\n$end\n";
const char* oh = "$coord\n 0.0 0.0 0.0 o\n 0.0 0.0 1.8324 h\n$end\n";

// high-spin coupling of the open shells
const std::string high_spin = "$roothaan 1\n a = 1 b = 2\n";
const std::string ch2_c1 =
    "$symmetry c1\n$scfmo none\n$closed shells\n a  1-3  ( 2 )\n$open shells type=1\n a  4-5  ( 1 )\n";
const std::string ch2_c2v = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-2  ( 2 )\n b2  1  ( 2 )\n"
                            "$open shells type=1\n a1  3  ( 1 )\n b1  1  ( 1 )\n";
const std::string no_c2v = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-5  ( 2 )\n b1  1  ( 2 )\n"
                           " b2  1  ( 2 )\n$open shells type=1\n b1  2  ( 1 )\n";
const std::string no_c1 =
    "$symmetry c1\n$scfmo none\n$closed shells\n a  1-7  ( 2 )\n$open shells type=1\n a  8  ( 1 )\n";
const std::string nh2_c1 =
    "$symmetry c1\n$scfmo none\n$closed shells\n a  1-4  ( 2 )\n$open shells type=1\n a  5  ( 1 )\n";

struct open_shell_case {
    const char* name;
    const char* coord;
    const char* atoms;
    std::string groups;    // symmetry, occupations, coupling, shifts
    const char* reference; // key of the psi4 table
    int max_passes;
    bool uhf = false; // the UHF rows: their own reference file and basis, <S^2> checked as well
    // a row known to end above psi4's state: the window (hartree) of its energy above psi4's, no <S^2> check
    double above_min = 0, above_max = 0;
};

// a UHF run in C1 from the core start with na alpha and nb beta electrons
std::string uhf_c1(int na, int nb) {
    return "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-" +
           std::to_string(na) + "  ( 1 )\n$beta shells\n a  1-" + std::to_string(nb) +
           "  ( 1 )\n$denconv 1e-8\n";
}

const open_shell_case cases[] = {
    {"CH2 3B1 STO-3G c1", ch2, "c  1    basis=c STO-3G\nh  2-3    basis=h STO-3G\n", ch2_c1 + high_spin,
     "ch2_3b1_sto3g", 22},
    {"CH2 3B1 def2-SVP c1", ch2, "c  1    basis=c def2-SVP\nh  2-3    basis=h def2-SVP\n", ch2_c1 + high_spin,
     "ch2_3b1_svp", 24},
    {"CH2 3B1 def2-SVP c2v", ch2, "c  1    basis=c def2-SVP\nh  2-3    basis=h def2-SVP\n",
     ch2_c2v + high_spin, "ch2_3b1_svp", 24},
    {"CH2 3B1 cc-pVDZ c1", ch2, "c  1    basis=c cc-pVDZ\nh  2-3    basis=h cc-pVDZ\n", ch2_c1 + high_spin,
     "ch2_3b1_ccpvdz", 22},
    {"CH2 3B1 cc-pVDZ c2v", ch2, "c  1    basis=c cc-pVDZ\nh  2-3    basis=h cc-pVDZ\n", ch2_c2v + high_spin,
     "ch2_3b1_ccpvdz", 22},
    // the general coupling: without $scforbitalshift the closed orbitals are shifted by 0.4
    {"CH2 3B1 def2-SVP c1 general coupling", ch2, "c  1    basis=c def2-SVP\nh  2-3    basis=h def2-SVP\n",
     ch2_c1 + high_spin + "$rohf\n 4a-4a a = 1 b = 2\n 4a-5a a = 1 b = 2\n 5a-5a a = 1 b = 2\n",
     "ch2_3b1_svp", 30},
    {"NO 2Pi def2-SVP c2v", no, "n  1    basis=n def2-SVP\no  2    basis=o def2-SVP\n", no_c2v + high_spin,
     "no_2pi_svp", 36},
    {"NO 2Pi cc-pVDZ c2v", no, "n  1    basis=n cc-pVDZ\no  2    basis=o cc-pVDZ\n", no_c2v + high_spin,
     "no_2pi_ccpvdz", 38},
    {"NO 2Pi cc-pVDZ c1", no, "n  1    basis=n cc-pVDZ\no  2    basis=o cc-pVDZ\n", no_c1 + high_spin,
     "no_2pi_ccpvdz", 38},
    {"NH 3Sigma- def2-SVP c1 closed-shell shift", nh, "n  1    basis=n def2-SVP\nh  2    basis=h def2-SVP\n",
     "$symmetry c1\n$scfmo none\n$closed shells\n a  1-3  ( 2 )\n$open shells type=1\n a  4-5  ( 1 )\n" +
         high_spin + "$scforbitalshift closedshell=0.1\n",
     "nh_3sigma_svp", 21},
    {"NH 3Sigma- def2-SVP c2v", nh, "n  1    basis=n def2-SVP\nh  2    basis=h def2-SVP\n",
     "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n$open shells type=1\n b1  1  ( 1 )\n"
     " b2  1  ( 1 )\n" +
         high_spin,
     "nh_3sigma_svp", 21},
    {"O2 3Sigma_g- def2-SVP c1", o2, "o  1-2    basis=o def2-SVP\n",
     "$symmetry c1\n$scfmo none\n$closed shells\n a  1-7  ( 2 )\n$open shells type=1\n a  8-9  ( 1 )\n" +
         high_spin,
     "o2_3sigma_svp", 21},
    {"O2 3Sigma_g- def2-SVP d2h", o2, "o  1-2    basis=o def2-SVP\n",
     "$symmetry d2h\n$scfmo none\n$closed shells\n ag  1-3  ( 2 )\n b1u  1-2  ( 2 )\n b2u  1  ( 2 )\n"
     " b3u  1  ( 2 )\n$open shells type=1\n b2g  1  ( 1 )\n b3g  1  ( 1 )\n" +
         high_spin,
     "o2_3sigma_svp", 22},
    {"CH3 2A2'' def2-SVP c1", ch3, "c  1    basis=c def2-SVP\nh  2-4    basis=h def2-SVP\n",
     "$symmetry c1\n$scfmo none\n$closed shells\n a  1-4  ( 2 )\n$open shells type=1\n a  5  ( 1 )\n" +
         high_spin,
     "ch3_2a2_svp", 22},
    {"OH 2Pi cc-pVDZ c2v", oh, "o  1    basis=o cc-pVDZ\nh  2    basis=h cc-pVDZ\n",
     "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n$open shells type=1\n"
     " b2  1  ( 1 )\n" +
         high_spin,
     "oh_2pi_ccpvdz", 22},
    {"NH2 2B1 def2-SVP c1 closed-shell shift", nh2, "n  1    basis=n def2-SVP\nh  2-3    basis=h def2-SVP\n",
     nh2_c1 + high_spin + "$scforbitalshift closedshell=0.1\n", "nh2_2b1_svp", 24},
    {"OH 2Pi cc-pVDZ c1 closed-shell shift", oh, "o  1    basis=o cc-pVDZ\nh  2    basis=h cc-pVDZ\n",
     "$symmetry c1\n$scfmo none\n$closed shells\n a  1-4  ( 2 )\n$open shells type=1\n a  5  ( 1 )\n" +
         high_spin + "$scforbitalshift closedshell=0.2\n",
     "oh_2pi_ccpvdz", 26},
    {"UHF NO 2Pi def2-SVP c1", no, "n  1    basis=n def2-SVP\no  2    basis=o def2-SVP\n", uhf_c1(8, 7), "no",
     60, true},
    {"UHF NO 2Pi cc-pVDZ c1 defaults: a higher state", no,
     "n  1    basis=n cc-pVDZ\no  2    basis=o cc-pVDZ\n", uhf_c1(8, 7), "no_ccpvdz", 24, true, 0.5, 0.55},
    {"UHF NO 2Pi cc-pVDZ c1 without the automatic shift", no,
     "n  1    basis=n cc-pVDZ\no  2    basis=o cc-pVDZ\n", uhf_c1(8, 7) + "$scforbitalshift noautomatic\n",
     "no_ccpvdz", 50, true},
    {"UHF NO 2Pi cc-pVDZ c1 undamped first pass", no, "n  1    basis=n cc-pVDZ\no  2    basis=o cc-pVDZ\n",
     uhf_c1(8, 7) + "$scfdamp start=0.0\n", "no_ccpvdz", 56, true},
    {"UHF CN 2Sigma+ def2-SVP c1", "$coord\n 0.0 0.0 0.0 c\n 0.0 0.0 2.2144 n\n$end\n",
     "c  1    basis=c def2-SVP\nn  2    basis=n def2-SVP\n", uhf_c1(7, 6), "cn", 40, true},
    {"UHF BO 2Sigma+ def2-SVP c1", "$coord\n 0.0 0.0 0.0 b\n 0.0 0.0 2.2766 o\n$end\n",
     "b  1    basis=b def2-SVP\no  2    basis=o def2-SVP\n", uhf_c1(7, 6), "bo", 32, true},
    {"UHF CH2 3B1 def2-SVP c1", "$coord\n 0.0 0.0 0.0 c\n 0.0 1.8797 0.7992 h\n 0.0 -1.8797 0.7992 h\n$end\n",
     "c  1    basis=c def2-SVP\nh  2,3    basis=h def2-SVP\n", uhf_c1(5, 3), "ch2", 23, true},
    {"UHF B 2P def2-SVP", "$coord\n 0.0 0.0 0.0 b\n$end\n", "b  1    basis=b def2-SVP\n", uhf_c1(3, 2), "b",
     20, true},
    {"UHF C 3P def2-SVP", "$coord\n 0.0 0.0 0.0 c\n$end\n", "c  1    basis=c def2-SVP\n", uhf_c1(4, 2), "c",
     20, true},
    {"UHF N 4S def2-SVP", "$coord\n 0.0 0.0 0.0 n\n$end\n", "n  1    basis=n def2-SVP\n", uhf_c1(5, 2), "n",
     20, true},
    {"UHF O 3P def2-SVP", "$coord\n 0.0 0.0 0.0 o\n$end\n", "o  1    basis=o def2-SVP\n", uhf_c1(5, 3), "o",
     20, true},
};

TEST(OpenShellConvergence, CoreStartRunsReachPsi4sStateWithinTheirPassBound) {
    const auto rohf_ref = program_test::read_values(data / "psi4_open_shell_table.txt");
    const auto uhf_ref = program_test::read_values(data / "psi4_uhf_core_start_values.txt");
    program_test::run_dirs dirs("qx_open_shell_");
    for (const open_shell_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dirs.fresh();
        fs::copy_file(c.uhf ? data / "uhf_core_start_basis" : data / "open_shell" / "basis", dir / "basis");
        std::ofstream(dir / "coord") << c.coord;
        std::ofstream(dir / "control") << "$title\nopen shell\n$coord file=coord\n$atoms\n"
                                       << c.atoms << "$basis file=basis\n"
                                       << c.groups << "$scfconv 10\n$scfiterlimit 300\n$end\n";
        const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
        const std::string out = read_all(dir / "out");
        const std::string tail = out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        EXPECT_EQ(status, 0) << tail;
        const double passes = number_after(out, " convergence criteria satisfied after ");
        const double energy = number_after(out, "|  total energy      =");
        if (std::isnan(passes) || std::isnan(energy)) {
            ADD_FAILURE() << "no converged energy\n" << tail;
            continue;
        }
        EXPECT_LE(passes, c.max_passes);
        const std::string key = c.reference;
        const double psi4_energy = c.uhf ? uhf_ref.at(key + "_energy") : rohf_ref.at(key);
        if (c.above_max > 0) {
            EXPECT_GT(energy - psi4_energy, c.above_min);
            EXPECT_LT(energy - psi4_energy, c.above_max);
        } else if (c.uhf) {
            EXPECT_NEAR(energy, psi4_energy, 1e-8);
            EXPECT_NEAR(number_after(out, "<S*S>"), uhf_ref.at(key + "_s2"), 1e-5);
        } else {
            EXPECT_NEAR(energy, psi4_energy, 1e-9);
        }
    }
}

} // namespace
