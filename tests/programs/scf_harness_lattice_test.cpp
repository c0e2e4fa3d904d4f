// Water in a periodic point-charge lattice ($embed), run through scf_harness (def2-SVP, core-Hamiltonian
// start) in C1 and in point groups the lattice keeps or breaks. The C1 reference is psi4 1.3.2 with the
// lattice as a neutral Evjen cube of external charges (tests/data/embedlattice/psi4_lattice.txt, made by
// psi4_lattice.py there; HF/def2-SVP, pk, convergence 1e-10).
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "support/runtime.hpp"
#include "water_oh_inputs.hpp"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";

// Rock salt of unit charges 5 bohr apart (cubic cell of side 10, eight sites), the sites shifted by
// origin: with origin (2.5, 2.5, 2.5) the water sits at the centre of a cube of sites, where the lattice's
// potential is odd under either mirror plane of the water and keeps only its C2 axis; with the oxygen's
// position the oxygen replaces a cation, whose site has the full cubic symmetry.
std::string rock_salt(double ox, double oy, double oz) {
    std::ostringstream g;
    g.precision(12);
    g << "$embed\n periodic 3\n cell\n 10 10 10 90 90 90\n content\n";
    const int site[8][4] = {{0, 0, 0, 1},  {1, 1, 0, 1},  {1, 0, 1, 1},  {0, 1, 1, 1},
                            {1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, -1}, {1, 1, 1, -1}};
    for (const auto& x : site)
        g << " q " << ox + 5 * x[0] << ' ' << oy + 5 * x[1] << ' ' << oz + 5 * x[2] << ' ' << x[3] << '\n';
    g << " end\n";
    return g.str();
}

struct lattice_run {
    std::string out, err;
    int status = -1;
    double energy = NAN;
};

// Closed-shell water in the group (c1, c2 or c2v) with the lattice, in a scratch directory of its own.
lattice_run run(const std::string& group, const std::string& lattice) {
    const qx_test::scratch_dir dir;
    fs::copy_file(data / "scf" / "basis", dir.path() / "basis");
    const std::string groups =
        group == "c1"    ? water_oh::water_c1
        : group == "c2v" ? water_oh::water_c2v
                         : "$symmetry c2\n$scfmo none\n$closed shells\n a  1-3  ( 2 )\n b  1-2  ( 2 )\n";
    qx_test::write_file(dir.path() / "coord", water_oh::water_coord);
    qx_test::write_file(dir.path() / "control", "$title\nlattice\n$coord file=coord\n$atoms\n" +
                                                    std::string(water_oh::water_atoms) +
                                                    "$basis file=basis\n" + groups +
                                                    "$scfconv 10\n$denconv 1e-8\n" + lattice + "$end\n");
    lattice_run r;
    r.status = program_test::run_in(dir.path(), QX_SCF_HARNESS, {});
    r.out = read_all(dir.path() / "out");
    r.err = read_all(dir.path() / "err");
    const std::string label = "|  total energy      =";
    const auto at = r.out.rfind(label);
    if (at != std::string::npos) r.energy = std::stod(r.out.substr(at + label.size()));
    return r;
}

// The lattice centred between sites polarises the water by 4 mEh in C1 (psi4 with the Evjen cube); the
// run's far field stops at second order, which leaves 1.5e-5 Eh of the cube's value out here. C2, which the
// lattice keeps, gives the C1 energy; C2v, whose mirror planes turn the lattice's potential into its
// negative, cannot hold it in its totally symmetric H and stops instead of running the bare molecule.
TEST(LatticeEmbeddedScf, LatticeBetweenSitesKeepsOnlyTheTwofoldAxis) {
    const double psi4 =
        program_test::read_values(data / "embedlattice" / "psi4_lattice.txt").at("lattice_energy");
    const std::string lattice = rock_salt(2.5, 2.5, 2.5);
    const lattice_run c1 = run("c1", lattice);
    ASSERT_EQ(c1.status, 0) << c1.err;
    EXPECT_NEAR(c1.energy, psi4, 2.5e-5);
    const lattice_run c2 = run("c2", lattice);
    ASSERT_EQ(c2.status, 0) << c2.err;
    EXPECT_NEAR(c2.energy, c1.energy, 1e-9);

    const lattice_run c2v = run("c2v", lattice);
    EXPECT_EQ(c2v.status, 1) << c2v.out;
    EXPECT_NE(
        c2v.out.find(" <pcembed> : the embedding lattice does not have the symmetry of the point group c2v"),
        std::string::npos)
        << c2v.out;
    EXPECT_EQ(c2v.out.find("|  total energy      ="), std::string::npos);
}

// With the oxygen on a cation site the lattice has every symmetry of the water: each group gives the C1
// energy, which lies far from the bare molecule's.
TEST(LatticeEmbeddedScf, LatticeWithTheWatersSymmetryGivesOneEnergyInEveryGroup) {
    const std::string lattice = rock_salt(0.0, 0.0, -0.124);
    const lattice_run c1 = run("c1", lattice);
    ASSERT_EQ(c1.status, 0) << c1.err;
    const double bare = program_test::read_values(data / "embedscf" / "psi4_values.txt").at("h2o_energy");
    EXPECT_GT(std::fabs(c1.energy - bare), 1e-3);
    for (const char* group : {"c2", "c2v"}) {
        const lattice_run r = run(group, lattice);
        ASSERT_EQ(r.status, 0) << group << r.err;
        EXPECT_NEAR(r.energy, c1.energy, 1e-9) << group;
    }
}

} // namespace
