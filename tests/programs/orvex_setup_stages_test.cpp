// The stages of orvex and of its SCF harness: the order of the protocol of the molecule set-up and of the
// end of the run, and the refusals of the DFT and COSMO set-up that only a run with SCF iterations makes
// (the analysis of a finished run takes the same input without a word).
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "water_oh_inputs.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;
using namespace water_oh;

struct run_result {
    int status = -1;
    std::string out;
    std::vector<std::string> files; // what the run left in its directory
    std::string twoint;             // the first integral file of $scfintunit, when the run left one
    bool has(const std::string& t) const { return out.find(t) != std::string::npos; }
    bool left(const std::string& f) const { return std::find(files.begin(), files.end(), f) != files.end(); }
};

// One run of program on a water calculation in def2-SVP whose control file holds the given groups; without
// the basis file the basis sets come from the library.
run_result run_water(const std::string& program, const std::string& groups, bool basis_file = true) {
    program_test::run_dirs dirs("qx_setupstages_");
    const fs::path dir = dirs.fresh();
    if (basis_file) fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "basis", dir / "basis");
    std::ofstream(dir / "coord") << water_coord;
    std::ofstream(dir / "control") << "$title\nwater of the set-up stages\n$coord file=coord\n$atoms\n"
                                   << water_atoms << "$basis file=basis\n"
                                   << groups << "$end\n";
    run_result r;
    r.status = program_test::run_in(dir, program, {});
    r.out = read_all(dir / "out");
    for (const auto& e : fs::directory_iterator(dir))
        r.files.push_back(e.path().filename().string());
    if (fs::exists(dir / "twoint")) r.twoint = read_all(dir / "twoint");
    return r;
}

// The structure and the title come before the lines of the basis-set library, also when the basis then
// cannot be found.
TEST(OrvexSetup, StructureAndTitleBeforeTheBasisSets) {
    const run_result ok = run_water(QX_ORVEX, water_c2v, false);
    ASSERT_EQ(ok.status, 0) << ok.out;
    std::size_t last = 0;
    for (const char* block : {"| Atomic coordinate, charge and isotop information |", "water of the set-up stages",
                              "read basis sets from ", "|               basis set information              |"}) {
        const std::size_t p = ok.out.find(block);
        ASSERT_NE(p, std::string::npos) << block;
        EXPECT_GT(p, last) << block << " out of order";
        last = p;
    }

    std::string atoms = water_atoms;
    atoms.replace(atoms.find("def2-SVP"), 8, "no-such-basis");
    program_test::run_dirs dirs("qx_setupstages_");
    const fs::path dir = dirs.fresh();
    std::ofstream(dir / "coord") << water_coord;
    std::ofstream(dir / "control") << "$coord file=coord\n$atoms\n" << atoms << "$basis file=basis\n"
                                   << water_c2v << "$end\n";
    EXPECT_NE(program_test::run_in(dir, QX_ORVEX, {}), 0);
    const std::string out = read_all(dir / "out");
    EXPECT_NE(out.find("| Atomic coordinate, charge and isotop information |"), std::string::npos) << out;
}

// test-integ and range-separated hybrids are refused by the DFT set-up of an SCF run, before the nuclear
// repulsion and the one-electron integrals; the analysis of the same input goes through.
TEST(OrvexSetup, DftRefusalsOfTheScfRoadOnly) {
    struct refusal {
        const char* dft;
        const char* message;
    };
    for (const refusal& c : {refusal{"$dft\n   functional b-p\n   test-integ\n",
                                     "test-integ option only implemented in omfun"},
                             refusal{"$dft\n   functional hse06\n", "range-separated hybrids only in halvern"}}) {
        SCOPED_TRACE(c.dft);
        const run_result scf = run_water(QX_SCF_HARNESS, std::string(water_c2v) + c.dft);
        EXPECT_EQ(scf.status, 1);
        EXPECT_TRUE(scf.has(std::string("\n ") + c.message + "\n")) << scf.out;
        EXPECT_FALSE(scf.has("nuclear repulsion energy"));
        const run_result analysis = run_water(QX_ORVEX, std::string(water_c2v) + c.dft);
        EXPECT_EQ(analysis.status, 0) << analysis.out;
        EXPECT_FALSE(analysis.has(c.message));
    }
}

// The orbital-dependent functionals (localized Hartree-Fock, the exact-exchange optimized effective
// potential) belong to another program: the SCF and the analysis alike stop in the DFT set-up, before the
// nuclear repulsion.
TEST(OrvexSetup, OrbitalDependentFunctionalsStopEveryRun) {
    for (const char* functional : {"lhf", "oep"})
        for (const char* program : {QX_SCF_HARNESS, QX_ORVEX}) {
            SCOPED_TRACE(std::string(functional) + " " + program);
            const run_result r =
                run_water(program, std::string(water_c2v) + "$dft\n   functional " + functional + "\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.has("\n Use omfun to run orbital-dependent DFT functionals\n")) << r.out;
            EXPECT_FALSE(r.has("nuclear repulsion energy"));
        }
}

// Kohn-Sham open shells are unrestricted only: restricted open-shell occupations with $dft stop the SCF and
// the analysis alike in the DFT set-up, before the nuclear repulsion.
TEST(OrvexSetup, RestrictedOpenShellDftStopsEveryRun) {
    const std::string cation = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n"
                               "$open shells type=1\n b2  1  ( 1 )\n$roothaan 1\n a = 1 b = 2\n"
                               "$dft\n   functional b-p\n";
    for (const char* program : {QX_SCF_HARNESS, QX_ORVEX}) {
        SCOPED_TRACE(program);
        const run_result r = run_water(program, cation);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.has("\n >>>open shell dft only unrestricted<<<\n")) << r.out;
        EXPECT_FALSE(r.has("nuclear repulsion energy"));
    }
}

// An isodensity cavity cannot be restarted: it is made from the density of the orbitals it was built
// with, which a restart no longer has.
TEST(OrvexSetup, IsodensityCavityRefusesARestart) {
    const std::string cosmo = "$cosmo\n epsilon=78.39\n$cosmo_atoms\no  1 \\\n  radius=  1.7200\nh  2-3 \\\n"
                              "  radius=  1.3000\n$cosmo_isodens\n all_dens=0.0015\n";
    const run_result r = run_water(QX_SCF_HARNESS, std::string(water_c1) + cosmo + "$restart  orvex\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.has("COSMO: restart not impl. for isodens cavity\n"
                      "Please increase $scfiter and redo the calculation (with the orig. mos)\n"))
        << r.out;
    EXPECT_TRUE(r.has("\n COSMO: ERROR: no restart for isodens cav.\n"));
    EXPECT_FALSE(r.has("nuclear repulsion energy"));
    // the stop comes before the standard cavity is kept for the isodensity one
    EXPECT_FALSE(r.left("cosmo_transfer_orig.tmp"));
    // without the restart request the run goes on to the iterations
    const run_result fresh = run_water(QX_SCF_HARNESS, std::string(water_c1) + cosmo + "$scfiterlimit 1\n");
    EXPECT_FALSE(fresh.has("no restart for isodens"));
    EXPECT_TRUE(fresh.has("nuclear repulsion energy")) << fresh.out;
}

// Frozen charges of an earlier solvent cycle ($cosmo_correlated cycle) read the cavity back, which an
// isodensity cavity cannot be: the SCF stops before it reads anything, the analysis of a finished run
// takes the same input without a word.
TEST(OrvexSetup, IsodensityCavityRefusesFrozenCharges) {
    const std::string cosmo = "$cosmo\n epsilon=78.39\n$cosmo_atoms\no  1 \\\n  radius=  1.7200\nh  2-3 \\\n"
                              "  radius=  1.3000\n$cosmo_isodens\n all_dens=0.0015\n$cosmo_correlated\n cycle\n";
    const run_result r = run_water(QX_SCF_HARNESS, std::string(water_c1) + cosmo);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.has("\n Combination of the isodensity approach and frozen charges not implemented\n"))
        << r.out;
    EXPECT_FALSE(r.has("nuclear repulsion energy"));
    const run_result analysis = run_water(QX_ORVEX, std::string(water_c2v) + cosmo);
    EXPECT_EQ(analysis.status, 0) << analysis.out;
    EXPECT_FALSE(analysis.has("frozen charges"));
}

// The finite-field results close the post-SCF steps: the field table follows the gap check of the last
// field run.
TEST(OrvexSetup, FieldPrintoutAfterTheGapCheck) {
    const run_result r = run_water(QX_SCF_HARNESS, std::string(water_c1) +
                                                       "$fldopt\n fields on\n$electrostatic field\n 0.0 0.0 0.001\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t gap = r.out.rfind(" HOMO-LUMO gap:"), table = r.out.find("       Finite fields :");
    ASSERT_NE(gap, std::string::npos);
    ASSERT_NE(table, std::string::npos) << r.out;
    EXPECT_LT(gap, table);
    // The field run (not the field-free one) prints its nuclear energy: the field-free repulsion plus the
    // nuclei's energy in the field, -F sum_A Z_A z_A = -0.001 (8 (-0.124) + 2 0.984).
    const std::string free_line = "          nuclear repulsion energy  :",
                      field_line = "\n\n nuclear repulsion energy  :";
    const std::size_t f0 = r.out.find(free_line), f1 = r.out.find(field_line);
    ASSERT_NE(f0, std::string::npos);
    ASSERT_NE(f1, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(field_line, f1 + 1), std::string::npos);
    EXPECT_NEAR(std::stod(r.out.substr(f1 + field_line.size(), 20)),
                std::stod(r.out.substr(f0 + free_line.size(), 20)) - 0.001 * 0.976, 1e-10);
}

// The integral files of $scfintunit serve the Fock builds of the SCF: the analysis of orbitals read from
// file neither reports their space nor checks their names, while the SCF road does both.
TEST(OrvexSetup, IntegralFilesBelongToTheScfRoad) {
    for (const char* line : {" unit=30 size=50 file=twoint\n", " unit=30 size=50 file=sub/twoint\n"}) {
        SCOPED_TRACE(line);
        const std::string groups = std::string(water_c1) + "$scfintunit\n" + line;
        const run_result analysis = run_water(QX_ORVEX, groups);
        EXPECT_EQ(analysis.status, 0) << analysis.out;
        EXPECT_FALSE(analysis.has("2e-integral file(s)")) << analysis.out;
        EXPECT_FALSE(analysis.has("may not hold a directory")) << analysis.out;
        EXPECT_TRUE(analysis.has("electrostatic moments"));
        const run_result scf = run_water(QX_SCF_HARNESS, groups + "$scfiterlimit 1\n");
        EXPECT_TRUE(scf.has(std::string(line).find('/') == std::string::npos
                                ? "disc space (kbyte) allocation for  1 2e-integral file(s)"
                                : " file names in $scfintunit may not hold a directory : sub/twoint"))
            << scf.out;
    }
}

// Whether bytes begin with one sequential record: a 4-byte length n, n bytes, and n once more.
bool starts_with_a_record(const std::string& bytes) {
    if (bytes.size() < 8) return false;
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, bytes.data(), 4);
    if (head == 0 || bytes.size() < std::size_t(head) + 8) return false;
    std::memcpy(&tail, bytes.data() + 4 + head, 4);
    return head == tail;
}

// The integral files are record files unless $i/o holds a capital C, which writes the first table's files
// as plain words through the stream routines; a lower-case c changes nothing. The unconverged run keeps
// its file, so its layout can be seen.
TEST(OrvexSetup, CapitalCOfIoSelectsTheStreamLayoutOfTheIntegralFiles) {
    struct layout_case {
        const char* io;
        bool records;
    };
    for (const layout_case& c : {layout_case{"", true}, layout_case{"$i/o  cfs\n", true},
                                 layout_case{"$i/o  C\n", false}}) {
        SCOPED_TRACE(c.io);
        const run_result scf = run_water(QX_SCF_HARNESS, std::string(water_c1) + c.io +
                                                             "$scfintunit\n unit=30 size=50 file=twoint\n"
                                                             "$scfiterlimit 1\n");
        EXPECT_TRUE(scf.has("disc space (kbyte) allocation for  1 2e-integral file(s)")) << scf.out;
        ASSERT_TRUE(scf.left("twoint")) << scf.out;
        ASSERT_GE(scf.twoint.size(), 16u);
        EXPECT_EQ(starts_with_a_record(scf.twoint), c.records);
    }
}

// A run with its proton quantum (HCN of the NEO fixture, in orvex: the analysis of core-guess orbitals).
run_result run_hcn_with_quantum_proton(const std::string& nuclei, const std::string& groups) {
    program_test::run_dirs dirs("qx_setupstages_");
    const fs::path dir = dirs.fresh();
    const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "neo" / "hcn";
    fs::copy_file(data / "basis", dir / "basis");
    fs::copy_file(data / "coord", dir / "coord");
    std::ofstream(dir / "control") << "$title\nhcn\n$coord file=coord\n$atoms\n"
                                   << "q  1    basis=h def2-SVP \\\n        nbas=q neo-et\n"
                                   << "c  2    basis=c def2-SVP \\\n        nbas=none\n"
                                   << "n  3    basis=n def2-SVP \\\n        nbas=none\n$basis file=basis\n"
                                   << read_all(data / "nbas") << "$nucorb\n"
                                   << nuclei << "$symmetry c1\n$scfmo none\n$closed shells\n a  1-7  ( 2 )\n"
                                   << groups << "$end\n";
    run_result r;
    r.status = program_test::run_in(dir, QX_ORVEX, {});
    r.out = read_all(dir / "out");
    return r;
}

std::size_t occurrences(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// The core-Hamiltonian start orbitals of the quantum nuclei, one set per nuclear spin, show their
// eigenvalues at the MO debug level of $scfdebug (the electrons' core guess shows them in every run).
TEST(OrvexSetup, QuantumNucleiShowTheirCoreGuessAtTheDebugLevel) {
    const std::string restricted = "$nuclear shells\n a  1  ( 1 )\n";
    const std::string unrestricted = "$nucuhf\n$nuc alpha shells\n a  1  ( 1 )\n$nuc beta shells\n";
    const std::string eigenvalues = " eigenvalues of the one electron operator :";
    struct run_case {
        const std::string* nuclei;
        const char* groups;
        std::size_t eigenvalues; // the electrons' set included
    };
    for (const run_case& c : {run_case{&restricted, "", 1}, run_case{&unrestricted, "", 1},
                              run_case{&restricted, "$scfdebug\n vectors 1\n", 2},
                              run_case{&unrestricted, "$scfdebug\n vectors 1\n", 3}}) {
        SCOPED_TRACE(*c.nuclei + c.groups);
        const run_result r = run_hcn_with_quantum_proton(*c.nuclei, c.groups);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(occurrences(r.out, eigenvalues), c.eigenvalues) << r.out;
    }
}

// The point group is set up and printed once; the nuclear basis and then the orbital basis get their SAOs in
// it, each reporting its largest shell orbit after the group's printout.
TEST(OrvexSetup, QuantumNucleiReportTheirShellOrbitsAfterTheOnePointGroup) {
    const run_result r = run_hcn_with_quantum_proton("$nuclear shells\n a  1  ( 1 )\n", "");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string group = "\n symmetry group of the molecule :   c1";
    const std::string orbits = "\n maximum number of shells which are related by symmetry :  1\n\n";
    EXPECT_EQ(occurrences(r.out, group), 1u) << r.out;
    EXPECT_EQ(occurrences(r.out, orbits), 2u) << r.out;
    EXPECT_LT(r.out.find(group), r.out.find(orbits)) << r.out;
}

// The one-electron step runs once for the electrons and once for the quantum nuclei, each with its header
// and threshold line; $finnuc spreads the classical nuclei for both (one set-up block per pass, one radius
// line per element in each). The second pass leaves the electrons' dipole-integral file as it was.
TEST(OrvexSetup, QuantumNucleiHaveTheirOwnOneElectronPass) {
    const std::string nuclei = "$nuclear shells\n a  1  ( 1 )\n";
    const run_result plain = run_hcn_with_quantum_proton(nuclei, "");
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(occurrences(plain.out, "\n         -----------------\n         -S,T+V- integrals\n"), 2u)
        << plain.out;
    EXPECT_EQ(occurrences(plain.out, "\n 1e-integrals will be neglected if expon. factor < "), 2u) << plain.out;
    const run_result finite = run_hcn_with_quantum_proton(nuclei, "$finnuc\n");
    ASSERT_EQ(finite.status, 0) << finite.out;
    EXPECT_EQ(occurrences(finite.out, " Using finite size model (gaussian charge distribution) for the nuclei. \n"),
              2u)
        << finite.out;
    EXPECT_EQ(occurrences(finite.out, " RMS radius: c"), 2u) << finite.out;
}

} // namespace
