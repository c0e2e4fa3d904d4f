// End-to-end runs of the built ffgeom in fresh temporary directories: the set-up, the topology paths
// and their stops, exit statuses included.
#include "run_program.hpp"
#include "support/runtime.hpp"
#include "ufflib/atom_types.hpp"
#include "ufflib/topology_file.hpp"
#include "ufflib/typing.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using ffgeom_test::run_result;

const char* const water_coord = "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9897 h\n$end\n";
const std::vector<double> water_xyz = {0, 0, -0.1247, 0, 1.4305, 0.9897, 0, -1.4305, 0.9897};

class Ffgeom : public ::testing::Test {
  protected:
    qx_test::scratch_dir dir;

    run_result run(const std::vector<std::string>& args = {}) {
        return ffgeom_test::run_program(FFGEOM, dir.path(), args);
    }

    // A complete topology file of water written by the library, as an earlier run leaves it.
    void write_water_topology(const std::string& name = "ufftopology") {
        qx::uff::atom_types types;
        qx_test::stdout_of([&] {
            qx::uff::rdparm(std::string(QX_SOURCE_DIR) + "/share/parameter/uffparms.in", types, std::cout);
        });
        qx::uff::topology top;
        const std::vector<std::string> labels = {"o", "h", "h"};
        qx::uff::allocate_topology(top, 3);
        qx_test::stdout_of([&] {
            qx::uff::getgp(top, labels);
            qx::uff::getnxt12(top, water_xyz.data(), 1.1, false, labels, std::cin, std::cout);
            qx::uff::autouff(top, labels);
            qx::uff::atomtype(top, types);
        });
        qx::uff::build_term_lists(top, water_xyz.data(), types);
        qx::uff::outtopo(name, top, {-0.8, 0.4, 0.4});
    }
};

// Runs that cannot do their work end with status 1 and say why: standard output on a full device (the
// results of a run are on it), and a $coord group without atoms.
TEST_F(Ffgeom, FailsWhereItCannotWriteItsOutputOrHasNoAtoms) {
    qx_test::write_file("coord", water_coord);
    qx_test::write_file("control", "$uff\n 20 1 0\n 111111\n 1e-8 1e-5\n 0 1.1\n 100 1e-5 0.3\n 25 0.1 0\n"
                                   " 1 0 0\n F F F\n$end\n");
    const run_result full = ffgeom_test::run_program(FFGEOM, dir.path(), {}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("ffgeom: cannot write standard output: No space left on device"),
              std::string::npos)
        << full.err;
    EXPECT_EQ(full.err.find("UFF ended normally"), std::string::npos);
    fs::remove("uffenergy");
    qx_test::write_file("coord", "$coord\n\n# none\n$end\n");
    const run_result empty = run();
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.out.find("<UFF<-fnatoms> : the $coord group of coord holds no atoms"), std::string::npos);
    EXPECT_FALSE(fs::exists("uffenergy"));
}

TEST_F(Ffgeom, OptimisesWaterToItsNaturalBondsAndAngle) {
    qx_test::write_file("coord", water_coord);
    qx_test::write_file("control", "$title\nwater\n$end\n");
    run_result r = run();
    // the defaults: one evaluation, with the set-up and the control-file groups
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("<UFF<-rdparm>   127 atomtypes are read from file"), std::string::npos);
    EXPECT_NE(r.out.find("   1       o        o_3           1            2\n"
                         "   2       h        h_            2            1\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("1 -cycle"), std::string::npos);
    std::string control = qx_test::read_file("control");
    EXPECT_NE(control.find("$uff\n"), std::string::npos);
    EXPECT_NE(control.find("$ufftopology file=ufftopology\n"), std::string::npos);
    // then to convergence: without torsions, inversions or non-bonded pairs the minimum has the natural
    // O-H length of the UFF table, r(o_3) + r(h_) - r_EN = 0.990254 A = 1.871309 bohr, and theta0(o_3)
    const std::string from = "         1         1          0 ! maxcycle";
    control.replace(control.find(from), from.size(), "       100         1          0 ! maxcycle");
    qx_test::write_file("control", control);
    r = run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("UFF ended normally"), std::string::npos);
    EXPECT_NE(r.out.find("<UFF> Optimization sucessfully ................"), std::string::npos);
    EXPECT_TRUE(fs::exists("uffconverged"));
    EXPECT_FALSE(fs::exists("not.uffconverged"));
    const std::string coord = qx_test::read_file("coord");
    std::vector<double> x;
    std::istringstream in(coord.substr(coord.find('\n') + 1));
    for (int a = 0; a < 3; ++a) {
        double v[3];
        std::string label;
        in >> v[0] >> v[1] >> v[2] >> label;
        x.insert(x.end(), v, v + 3);
    }
    const double d[3] = {x[3] - x[0], x[4] - x[1], x[5] - x[2]},
                 e[3] = {x[6] - x[0], x[7] - x[1], x[8] - x[2]};
    const double rd = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double re = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    EXPECT_NEAR(rd, 1.8713092, 2e-6);
    EXPECT_NEAR(re, 1.8713092, 2e-6);
    const double angle =
        std::acos((d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) / (rd * re)) * 180.0 / std::acos(-1.0);
    EXPECT_NEAR(angle, 104.51, 1e-5);
    // the final Hessian, projected, has the six rigid motions at zero and three positive modes
    EXPECT_NE(r.out.find("Eigenvalues of Hesse matric without Trans. and Rot. : \n"), std::string::npos);
    EXPECT_TRUE(fs::exists("uffhessian0-0"));
    // the default eigenvalue scaling leaves the Hessian as it is: no diagonalisation before the projection
    EXPECT_EQ(r.out.find("Eigenvalues of d2eges"), std::string::npos);
    // in c1 neither the coordinates nor the Hessian are symmetrised
    EXPECT_EQ(r.out.find("Symmetrize"), std::string::npos);
    EXPECT_NE(r.out.find("<UFF> Project trans. and rot. out of hessian \n"), std::string::npos);
}

TEST_F(Ffgeom, ReadsAWholeTopologyAndEndsAfterItWithNegativeModus) {
    qx_test::write_file("coord", water_coord);
    qx_test::write_file("control", "$uff\n 1 -1 0\n 111111\n 1e-8 1e-5\n 0 1.1\n 100 1e-5 0.3\n 25 0.1 0\n"
                                   " 1 0 0\n F F F\n$end\n");
    write_water_topology();
    const std::string before = qx_test::read_file("ufftopology");
    // every argument that names the interactive mode says so; the release line follows the notes
    const run_result r = run({"-interactive", "noninteractive"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("UFF ended normally"), std::string::npos);
    const std::string note = "\n UFF will be used interactively\n\n";
    const std::size_t first = r.out.find(note), second = r.out.find(note, first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(note, second + 1), std::string::npos);
    EXPECT_EQ(r.out.find("\n ffgeom (", second), second + note.size()) << r.out;
    EXPECT_NE(r.out.find(" Molecule: natoms=    3\no        o_3     "), std::string::npos);
    EXPECT_NE(r.out.find("<UFF> Number of fixed atoms is nafix=   0"), std::string::npos);
    // read back and written again: the same lists and charges
    EXPECT_EQ(qx_test::read_file("ufftopology"), before);
    EXPECT_FALSE(fs::exists("uffenergy"));
    EXPECT_EQ(qx_test::read_file("coord"), water_coord);
}

TEST_F(Ffgeom, RefusesBadAndStaleTopologies) {
    qx_test::write_file("coord", water_coord);
    qx_test::write_file("control", "$end\n");
    qx_test::write_file("ufftopology", "$ufftopology\nnothing here\n$end\n");
    run_result r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<UFF> : topology-file is bad !\n"), std::string::npos);
    // a topology of another molecule (two atoms) is refused, naming the file
    qx_test::write_file("control", "$uff\n 1 -1 0\n 111111\n 1e-8 1e-5\n 0 1.1\n 100 1e-5 0.3\n 25 0.1 0\n"
                                   " 1 0 0\n F F F\n$ufftopology file=old.topo\n$end\n");
    qx_test::write_file("old.topo",
                        "$ufftopology\nnxtnei12\n 1 1\n 2\n 2 1\n 1\nnxtnei13\n 1 0\n 2 0\n"
                        "nxtnei14\n 1 0\n 2 0\nconnectivity\n 1\n 1 2 1.4 1.0\nangle\n 0\ntorsion \n 0\n"
                        "inversion\n 0\nnonbond\n 0\nqpartial\n 2\n 0 0\n$end\n");
    r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("topology file old.topo does not fit the coordinates"), std::string::npos) << r.out;
}

TEST_F(Ffgeom, MissingInputStops) {
    run_result r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<UFF<-fnatoms> : File coord                is missing !"), std::string::npos);
    qx_test::write_file("coord", "$coord\n 0 0 0 xx\n$end\n");
    r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<UFF<-getgp> : Invalid atom !"), std::string::npos);
    qx_test::write_file("coord", water_coord);
    qx_test::write_file("control", "$symmetry c2x\n$end\n");
    r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<UFF<-symmetry> INVALID SCHOENFLIES SYMBOL ! "), std::string::npos);
    // water bent out of its declared c2v: the run stops before any cycle and names no threshold that
    // ffgeom would not read
    qx_test::write_file("coord", "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9997 h\n$end\n");
    qx_test::write_file("control", "$symmetry c2v\n$end\n");
    r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("fatal error in nucex.\n atom 2 has no image under operation"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("thrsym"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("1 -cycle"), std::string::npos);
}

} // namespace

namespace {

TEST_F(Ffgeom, CoincidentAtomsStopBeforeTheFirstEvaluation) {
    qx_test::write_file("coord", "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 1.4305 0.9897 h\n$end\n");
    qx_test::write_file("control", "$end\n");
    const run_result r = run();
    EXPECT_EQ(r.status, 1);
    // the two hydrogens bond to each other at distance zero
    EXPECT_NE(r.out.find("\n<UFF> atoms     2 and     3 coincide (a bond of zero length)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("1 -cycle"), std::string::npos);
}

} // namespace

namespace {

// A fixed atom with the real force field: it keeps its line, the others move to the constrained minimum.
TEST_F(Ffgeom, FixedAtomStaysWhereItIs) {
    qx_test::write_file("coord", "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h f\n 0 -1.4305 0.9897 h\n$end\n");
    qx_test::write_file("control", "$uff\n 100 1 0\n 111111\n 1e-10 1e-6\n 0 1.1\n 0 1e-5 0.3\n 25 0.1 0\n"
                                   " 1 0 0\n F F F\n$end\n");
    const run_result r = run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("<UFF> Number of fixed atoms is nafix=   1"), std::string::npos);
    EXPECT_TRUE(fs::exists("uffconverged"));
    const std::string coord = qx_test::read_file("coord");
    EXPECT_NE(coord.find("    0.00000000000000      1.43050000000000      0.98970000000000      h f"),
              std::string::npos)
        << coord;
    EXPECT_EQ(coord.find("   -0.12470000000000      o"), std::string::npos) << coord;
}

} // namespace

namespace {

// Water in c2v: every displacement, the final coordinates and the Hessian are symmetrised, and the
// structure stays on its images.
TEST_F(Ffgeom, SymmetricWaterStaysSymmetric) {
    qx_test::write_file("coord", water_coord);
    qx_test::write_file("control",
                        "$symmetry c2v\n$uff\n 100 1 0\n 111111\n 1e-10 1e-6\n 0 1.1\n 100 1e-5 0.3\n"
                        " 25 0.1 0\n 1 0 0\n F F F\n$end\n");
    const run_result r = run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("<UFF<-uffrelax> Symmetrize displacements to c2v \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<UFF> Symmetrize coordinates to c2v \n"), std::string::npos);
    EXPECT_NE(r.out.find("<UFF> Symmetrize hessian to c2v \n"), std::string::npos);
    EXPECT_EQ(r.out.find("can't symmetrize"), std::string::npos);
    std::istringstream in(qx_test::read_file("coord").substr(7));
    double x[9];
    std::string label;
    for (int a = 0; a < 3; ++a)
        in >> x[3 * a] >> x[3 * a + 1] >> x[3 * a + 2] >> label;
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(x[4], -x[7]);
    EXPECT_EQ(x[5], x[8]);
}

} // namespace

namespace {

// The set-up report: the banner, the debug level only when the control file sets it, the terms that
// the term selection switches on (here bond, torsion and van der Waals) in their fixed order, and the
// memory estimate, 572 n^2 + 36696 n + 8 n t + 8 s + 27590 bytes; for water in c1 (n = 3, t = 1) and a
// structure record of s words, (142850 + 8 s) / 2^20 MB, which prints as 0.14 for any s below 1149.
TEST_F(Ffgeom, SetUpReportNamesTheTermsAndTheMemory) {
    qx_test::write_file("coord", water_coord);
    const std::string uff = "$uff\n 1 1 0\n 101010\n 1e-8 1e-5\n 0 1.1\n 100 1e-5 0.3\n 25 0.1 0\n"
                            " 1 0 0\n F F F\n";
    qx_test::write_file("control", "$uffdebug 1\n" + uff + "$end\n");
    run_result r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string blanks(15, ' ');
    EXPECT_NE(
        r.out.find("\n" + blanks + "\n" + blanks + "                      f f g e o m\n" + blanks + "\n"),
        std::string::npos)
        << r.out;
    // the release line of the run's start, and again right above the program's banner
    const std::string release = "\n ffgeom (";
    const std::size_t first = r.out.find(release), banner = r.out.find("f f g e o m");
    ASSERT_NE(first, std::string::npos) << r.out;
    const std::size_t second = r.out.find(release, first + 1);
    ASSERT_LT(second, banner) << r.out;
    const std::string line = r.out.substr(first, r.out.find('\n', first + 1) - first);
    EXPECT_EQ(r.out.substr(second, line.size()), line);
    EXPECT_TRUE(std::regex_match(r.out.substr(second + line.size(), banner + 11 - second - line.size()),
                                 std::regex("\n\n    [^\n]+\n\n {15}\n {37}f f g e o m")))
        << r.out;
    EXPECT_NE(r.out.find("\n\n<UFF> Debug print level is set to  1\n"), std::string::npos);
    EXPECT_NE(r.out.find("<UFF> The following terms are included in the Force Field !\n"
                         "<UFF> Bond      terms       are included !\n"
                         "<UFF> Torsion   terms       are included !\n"
                         "<UFF> Nonbonded terms (vdW) are included !\n"
                         "\n<UFF> Required memory :    0.14 MB\n\n"),
              std::string::npos)
        << r.out;
    const std::string dots(49, '.');
    // framed by empty lines (list-directed writes without items)
    EXPECT_NE(r.out.find("\n\n " + dots + "\n  Optimization\n " + dots + "\n\n"), std::string::npos) << r.out;
    qx_test::write_file("control", uff + "$end\n");
    r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Debug print level"), std::string::npos);
}

} // namespace

namespace {

// A single evaluation prepares the Hessian as a converged run does: with the numerical Hessian it goes to
// "uffnumhessian" whatever $uffhessian names, a non-default eigenvalue scaling diagonalises it first, and
// the principal-axes step puts the centre of mass of the shifted molecule at the origin.
TEST_F(Ffgeom, FinalHessianNumericalScaledAndInPrincipalAxes) {
    qx_test::write_file("coord", "$coord\n 5 0 -0.1247 o\n 5 1.4305 0.9897 h\n 5 -1.4305 0.9897 h\n$end\n");
    qx_test::write_file("control", "$uff\n 1 1 0\n 111111\n 1e-8 1e-5\n 0 1.1\n 100 1e-5 0.3\n 25 0.1 0\n"
                                   " 2 0 0\n T T F\n$uffhessian file=myhess\n$end\n");
    const run_result r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("<UFF> Use numerical hessian instead of analytical one !\n"), std::string::npos);
    EXPECT_TRUE(fs::exists("uffnumhessian"));
    EXPECT_FALSE(fs::exists("myhess"));
    EXPECT_FALSE(fs::exists("not.uffconverged"));
    const auto scaled = r.out.find("Eigenvalues of d2eges : \n");
    const auto projected = r.out.find("Eigenvalues of Hesse matric without Trans. and Rot. : \n");
    ASSERT_NE(scaled, std::string::npos) << r.out;
    ASSERT_NE(projected, std::string::npos);
    EXPECT_LT(scaled, projected);
    EXPECT_NE(r.out.find("prinicpal axis system"), std::string::npos);
    std::istringstream in(qx_test::read_file("coord").substr(7));
    double x[9];
    std::string label;
    for (int a = 0; a < 3; ++a)
        in >> x[3 * a] >> x[3 * a + 1] >> x[3 * a + 2] >> label;
    const double m[3] = {15.999, 1.008, 1.008}; // standard atomic weights; the isotope choice moves it < 1e-4
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR((m[0] * x[c] + m[1] * x[3 + c] + m[2] * x[6 + c]) / 18.015, 0.0, 1e-3) << c;
}

} // namespace

namespace {

// Per cycle of a run's report: its gradient norm and the lines between its report and the next cycle's
// (or the run's end).
struct cycle_block {
    double g = 0.0;
    std::string text;
};
std::vector<cycle_block> cycle_blocks(const std::string& out) {
    std::vector<cycle_block> blocks;
    const std::string head = " -cycle       ", norm = "|dE/dxyz| = ";
    for (std::size_t at = out.find(head); at != std::string::npos;) {
        const std::size_t next = out.find(head, at + head.size());
        cycle_block b;
        b.text = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // the last cycle's lines end where the run's end begins
        for (const char* end : {"<UFF> Optimization sucessfully", "<UFF> Write fmat on file"})
            if (const std::size_t e = b.text.find(end); e != std::string::npos) b.text.resize(e);
        std::string g = b.text.substr(b.text.find(norm) + norm.size(), 12);
        g[g.find('D')] = 'E';
        b.g = std::stod(g);
        blocks.push_back(b);
        at = next;
    }
    return blocks;
}

// The step kind and the start of the line-search grid follow the gradient norm of each cycle: with the
// line search on, each cycle whose norm grew over the last one flips ahls between 0 and -1 (0 at the start);
// Newton steps project the rigid motions out of the Hessian while the norm is at least 0.001, and below it
// in cycles 1, 11, 21 ... only; quasi-Newton steps never.
TEST_F(Ffgeom, StepKindAndLineSearchStartFollowTheGradientNorm) {
    qx_test::write_file("coord", "$coord\n 0 0 -0.3 o\n 0 1.9 1.4 h\n 0 -1.2 0.7 h\n$end\n");
    const auto control = [](const std::string& epssteep) {
        return "$uff\n 30 1 0\n 111111\n 1e-8 1e-5\n 0 1.1\n " + epssteep +
               " 1e-9 0.3\n 25 0.1 0\n 1 0 0\n F F F\n$end\n";
    };
    qx_test::write_file("control", control("0"));
    run_result r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<cycle_block> blocks = cycle_blocks(r.out);
    ASSERT_GT(blocks.size(), 3u) << r.out;
    double ahls = 0.0;
    int flips = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const bool grew = k > 0 && blocks[k].g > blocks[k - 1].g;
        const bool to_zero = blocks[k].text.find("<UFF> Set ahls to zero !\n") != std::string::npos;
        const bool to_minus = blocks[k].text.find("<UFF> Set ahls to -1.d0 !\n") != std::string::npos;
        EXPECT_EQ(to_zero || to_minus, grew) << "cycle " << k + 1;
        if (grew) {
            EXPECT_EQ(to_minus, ahls == 0.0) << "cycle " << k + 1;
            ahls = ahls < 0.0 ? 0.0 : -1.0;
            ++flips;
        }
        EXPECT_EQ(blocks[k].text.find("Project trans."), std::string::npos) << "cycle " << k + 1;
    }
    EXPECT_GT(flips, 0) << r.out; // the run has to meet the case

    fs::remove("uffgradient");
    qx_test::write_file("coord", "$coord\n 0 0 -0.3 o\n 0 1.9 1.4 h\n 0 -1.2 0.7 h\n$end\n");
    qx_test::write_file("control", control("100"));
    r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    blocks = cycle_blocks(r.out);
    ASSERT_GT(blocks.size(), 1u) << r.out;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const bool projected =
            blocks[k].text.find("<UFF> Project trans. and rot. out of hessian \n") != std::string::npos;
        EXPECT_EQ(projected, blocks[k].g >= 0.001 || k % 10 == 0)
            << "cycle " << k + 1 << ", g " << blocks[k].g;
    }
}

} // namespace
