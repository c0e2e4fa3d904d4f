#include "cifconv/crystal.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace qx::cifconv;

crystal_input cell_of(double a, double b, double c, double alpha, double beta, double gamma) {
    crystal_input in;
    in.a = a, in.b = b, in.c = c, in.alpha = alpha, in.beta = beta, in.gamma = gamma;
    return in;
}

symmetry_operation op(std::array<double, 4> r1, std::array<double, 4> r2, std::array<double, 4> r3) {
    symmetry_operation o;
    o.m = {r1, r2, r3};
    return o;
}
const symmetry_operation identity = op({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});

atom_site site(const char* symbol, double x, double y, double z) {
    return {symbol, element_radius(symbol), x, y, z, symbol};
}

double dot(const vec3& u, const vec3& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}
double distance(const vec3& u, const vec3& v) {
    vec3 d = {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
    return std::sqrt(dot(d, d));
}

TEST(Lattice, VectorsHaveTheCellLengthsAndAngles) {
    const double deg = std::acos(-1.0) / 180.0;
    crystal_input in = cell_of(6.03, 7.11, 8.25, 81.5, 96.2, 104.7);
    lattice l = lattice_vectors(in);
    EXPECT_EQ(l.a[1], 0.0);
    EXPECT_EQ(l.a[2], 0.0);
    EXPECT_EQ(l.b[2], 0.0);
    EXPECT_NEAR(std::sqrt(dot(l.a, l.a)), 6.03, 1e-12);
    EXPECT_NEAR(std::sqrt(dot(l.b, l.b)), 7.11, 1e-12);
    EXPECT_NEAR(std::sqrt(dot(l.c, l.c)), 8.25, 1e-12);
    EXPECT_NEAR(dot(l.b, l.c) / (7.11 * 8.25), std::cos(81.5 * deg), 1e-12);
    EXPECT_NEAR(dot(l.a, l.c) / (6.03 * 8.25), std::cos(96.2 * deg), 1e-12);
    EXPECT_NEAR(dot(l.a, l.b) / (6.03 * 7.11), std::cos(104.7 * deg), 1e-12);
}

TEST(Lattice, ImpossibleCellsStop) {
    for (crystal_input in : {cell_of(10, 10, 10, 10, 10, 170), cell_of(0, 10, 10, 90, 90, 90),
                             cell_of(10, 10, 10, 90, 90, 180), cell_of(10, -1, 10, 90, 90, 90)}) {
        EXPECT_THROW(lattice_vectors(in), cif_stop);
    }
}

TEST(FillCell, CoordinatesOfZeroAreInsideAndOfOneOutside) {
    crystal_input in = cell_of(10, 10, 10, 90, 90, 90);
    in.operations = {identity};
    in.sites = {site("C ", 1.0, 0.5, 0.5)};
    std::vector<expanded_atom> atoms = fill_cell(in, lattice_vectors(in));
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_NEAR(atoms[0].r[0], 1e-9, 1e-15);
    EXPECT_NEAR(atoms[0].r[1], 0.5 + 1e-9, 1e-15);
}

TEST(FillCell, ImagesOfASiteOnAMirrorCoincide) {
    crystal_input in = cell_of(10, 10, 10, 90, 90, 90);
    in.operations = {identity, op({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0})};
    in.sites = {site("O ", 0.2, 0.3, 0.5), site("C ", 0.2, 0.3, 0.25)};
    // O on the mirror at z = 1/2 gives one atom, C off it two (z = 1/4 and 3/4).
    EXPECT_EQ(fill_cell(in, lattice_vectors(in)).size(), 3u);
}

TEST(FillCell, DuplicatesAreJudgedByCartesianDistance) {
    crystal_input in = cell_of(30, 30, 30, 90, 90, 90);
    in.operations = {identity};
    // 0.9 A apart along A in a 30 A cell: two atoms (a squared fractional difference of 0.0009 would merge
    // them).
    in.sites = {site("O ", 0.10, 0.5, 0.5), site("H ", 0.13, 0.5, 0.5)};
    EXPECT_EQ(fill_cell(in, lattice_vectors(in)).size(), 2u);
    // 0.3 A apart: within the duplicate tolerance, so one atom.
    in.sites = {site("O ", 0.10, 0.5, 0.5), site("O ", 0.11, 0.5, 0.5)};
    EXPECT_EQ(fill_cell(in, lattice_vectors(in)).size(), 1u);
}

TEST(FillCell, ImagesOnOppositeFacesOfTheCellAreOneAtom) {
    // A site meant to lie on the mirror x = 0 but given as 0.001: its images at 0.001 and 0.999 are 0.02 A
    // apart in the crystal.
    crystal_input in = cell_of(10, 10, 10, 90, 90, 90);
    in.operations = {identity, op({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0})};
    in.sites = {site("Na", 0.001, 0.5, 0.5)};
    EXPECT_EQ(fill_cell(in, lattice_vectors(in)).size(), 1u);
}

TEST(WholeMolecules, APairCutByACellFaceIsJoined) {
    crystal_input in = cell_of(10, 10, 10, 90, 90, 90);
    in.operations = {identity};
    in.sites = {site("C ", 0.95, 0.5, 0.5), site("C ", 0.05, 0.5, 0.5)};
    lattice l = lattice_vectors(in);
    std::vector<expanded_atom> atoms = whole_molecules(fill_cell(in, l), l);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_NEAR(distance(atoms[0].r, atoms[1].r), 1.0, 1e-9);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(0.5 * (atoms[0].r[r] + atoms[1].r[r]), 5.0, 1e-9);
}

TEST(WholeMolecules, StartsAtTheAtomNearestTheCentreAndCentresTheMean) {
    crystal_input in = cell_of(10, 10, 10, 90, 90, 90);
    in.operations = {identity};
    in.sites = {site("H ", 0.1, 0.1, 0.1), site("C ", 0.45, 0.5, 0.5), site("O ", 0.7, 0.5, 0.5)};
    lattice l = lattice_vectors(in);
    std::vector<expanded_atom> atoms = whole_molecules(fill_cell(in, l), l);
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0].symbol, "C ");
    EXPECT_EQ(atoms[1].symbol, "O "); // 2.5 A from C, nearer in radii than H in any image
    EXPECT_EQ(atoms[2].symbol, "H ");
    vec3 mean{};
    for (const expanded_atom& a : atoms)
        for (int r = 0; r < 3; ++r)
            mean[r] += a.r[r] / 3.0;
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(mean[r], 5.0, 1e-12);
    EXPECT_NEAR(distance(atoms[0].r, atoms[1].r), 2.5, 1e-9);
}

TEST(Output, FixedFields) {
    EXPECT_EQ(fixed_field(-0.5, 20, 14), "   -0.50000000000000");
    EXPECT_EQ(fixed_field(90.0, 9, 3), "   90.000");
    EXPECT_EQ(fixed_field(123456.0, 9, 3), "*********");
    EXPECT_EQ(fixed_field(2e6, 17, 10), "*****************");
}

TEST(Output, CubicCellLineAndAtomAtTheCentre) {
    crystal_input in = cell_of(10, 10, 10, 90, 90, 90);
    in.operations = {identity};
    in.sites = {site("Ar", 0.0, 0.0, 0.0)};
    lattice l = lattice_vectors(in);
    EXPECT_EQ(control_text(in),
              "$symmetry c1\n$coord file=coord\n$periodic    3\n$cell\n"
              "    18.8972613392    18.8972613392    18.8972613392   90.000   90.000   90.000\n");
    // 5 A = 9.448630669606259... bohr
    const std::string x = "    9.44863066960626  ";
    EXPECT_EQ(coord_text(whole_molecules(fill_cell(in, l), l)), "$coord\n" + x + x + x + "      Ar\n$end\n");
    std::vector<expanded_atom> one_letter = {{"C ", 2.0, {0.0, 0.0, 0.0}}};
    EXPECT_EQ(coord_text(one_letter),
              "$coord\n    0.00000000000000      0.00000000000000      0.00000000000000"
              "        C \n$end\n");
    EXPECT_EQ(coord_text({}), "$coord\n$end\n");
}

} // namespace
