#include "cifconv/crystal.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace qx::cifconv;

crystal_input cell_of(double a, double b, double c, double alpha, double beta, double gamma) {
    crystal_input in;
    in.a = a, in.b = b, in.c = c, in.alpha = alpha, in.beta = beta, in.gamma = gamma;
    return in;
}

// The stop of lattice_vectors for a cell whose six parameters stand on lines 4 to 9 (empty: none).
std::string lattice_stop(crystal_input in) {
    in.cell_lines = {4, 5, 6, 7, 8, 9};
    try {
        lattice_vectors(in);
    } catch (const cif_stop& s) {
        return s.what();
    }
    return {};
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

// The last: a length whose square overflows, which made the third lattice vector infinite.
TEST(Lattice, ImpossibleCellsStop) {
    for (crystal_input in :
         {cell_of(10, 10, 10, 10, 10, 170), cell_of(0, 10, 10, 90, 90, 90), cell_of(10, 10, 10, 90, 90, 180),
          cell_of(10, -1, 10, 90, 90, 90), cell_of(10, 10, 1e160, 90, 90, 90)}) {
        EXPECT_THROW(lattice_vectors(in), cif_stop);
    }
}

// A refused cell names its parameters with their values and the lines they stand in. Angles that close
// the cell flat (its volume zero up to rounding) would put every image on one plane and merge sites.
TEST(Lattice, RefusedCellsNameTheirParameters) {
    const std::string angles_120 =
        "_cell_angle_alpha 120 (line 7), _cell_angle_beta 120 (line 8) and _cell_angle_gamma 120 (line 9)";
    struct Case {
        crystal_input in;
        std::string why;
    } cases[] = {
        {cell_of(5.64, 5.64, 5.64, 120, 120, 120), "the angles " + angles_120 + " give a cell of no volume"},
        {cell_of(5.64, 5.64, 5.64, 60, 60, 120),
         "the angles _cell_angle_alpha 60 (line 7), _cell_angle_beta 60 (line 8) and _cell_angle_gamma 120 "
         "(line 9) give a cell of no volume"},
        {cell_of(5.64, 5.64, 5.64, 90, 30, 60),
         "the angles _cell_angle_alpha 90 (line 7), _cell_angle_beta 30 (line 8) and _cell_angle_gamma 60 "
         "(line 9) give a cell of no volume"},
        {cell_of(10, 10, 10, 10, 10, 170),
         "no cell has the angles _cell_angle_alpha 10 (line 7), _cell_angle_beta 10 (line 8) and "
         "_cell_angle_gamma 170 (line 9)"},
        {cell_of(10, 0, 10, 90, 90, 90), "_cell_length_b 0 (line 5) is no length"},
        {cell_of(10, 10, 10, 90, 180, 90), "_cell_angle_beta 180 (line 8) is no angle of a cell"},
        {cell_of(10, 10, 1e160, 90, 90, 90), "the lengths _cell_length_a 10 (line 4), _cell_length_b 10 "
                                             "(line 5) and _cell_length_c 1e+160 (line 6) "
                                             "are out of the range of double precision"},
        {cell_of(10, 10, 1e-170, 90, 90, 90), "the lengths _cell_length_a 10 (line 4), _cell_length_b 10 "
                                              "(line 5) and _cell_length_c 1e-170 (line 6) "
                                              "are out of the range of double precision"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(lattice_stop(c.in), "Error: the cell parameters do not describe a cell: " + c.why);
    }
    // A thin real cell still passes.
    const lattice thin = lattice_vectors(cell_of(5.64, 5.64, 5.64, 119.99, 119.99, 119.99));
    EXPECT_GT(thin.c[2], 0.0);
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

// Cells far longer along one axis than across the others: once the growth's reach spans 1e19 of the
// thin spacings, its bin numbers no longer fit a long, and the growth doubled its reach for ever. The
// lattice is given directly (the $cell line of control refuses such lengths); each atom still joins the
// one placed before it, in its own cell.
TEST(WholeMolecules, EndsForCellsOfAnyAspect) {
    for (double a : {1e18, 1e20, 1e25}) {
        crystal_input in = cell_of(a, 7, 8, 90, 90, 90);
        in.operations = {identity};
        in.sites = {site("O ", 0.1, 0.5, 0.5), site("H ", 0.6, 0.5, 0.5), site("H ", 0.9, 0.2, 0.5)};
        const lattice l{{a, 0, 0}, {0, 7, 0}, {0, 0, 8}};
        const std::vector<expanded_atom> atoms = whole_molecules(fill_cell(in, l), l);
        ASSERT_EQ(atoms.size(), 3u) << a;
        for (const expanded_atom& at : atoms)
            EXPECT_TRUE(std::isfinite(at.r[0]) && at.r[0] > 0.0 && at.r[0] < a) << a;
    }
}

// The cell's lengths and angles as the $cell line of control holds them (f17.10 in bohr, f9.3), and the
// atom positions as coord holds them (f20.14): what the fields cannot hold is refused before anything is
// written, the widest cell they hold runs.
TEST(Lattice, CellsTheFilesCannotHoldStop) {
    const std::string beyond = " (f17.10 in bohr: 5e-11 <= cell length < 1000000)";
    struct Case {
        crystal_input in;
        std::string why;
    } cases[] = {
        {cell_of(1e20, 10, 10, 90, 90, 90), "_cell_length_a 1e+20 (line 4)" + beyond},
        {cell_of(10, 1e-20, 10, 90, 90, 90), "_cell_length_b 1e-20 (line 5)" + beyond},
        {cell_of(4e-320, 10, 10, 90, 90, 90), "_cell_length_a 3.999955469e-320 (line 4)" + beyond},
        {cell_of(10, 10, 529177.3, 90, 90, 90), "_cell_length_c 529177.3 (line 6)" + beyond},
        {cell_of(10, 10, 10, 90, 90, 1e-4), "_cell_angle_gamma 0.0001 (line 9) (f9.3 in degrees: "
                                             "0.0005 <= cell angle < 179.9995)"},
        // written 180.000, which no cell has (before, the stop allowed for the field's width alone and
        // these ran to a $cell line that cif2coord itself refuses)
        {cell_of(10, 10, 10, 179.9995, 90, 90), "_cell_angle_alpha 179.9995 (line 7) (f9.3 in degrees: "
                                                "0.0005 <= cell angle < 179.9995)"},
        {cell_of(10, 10, 10, 90, 90, 179.9998), "_cell_angle_gamma 179.9998 (line 9) (f9.3 in degrees: "
                                                   "0.0005 <= cell angle < 179.9995)"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(lattice_stop(c.in), "Error: the $cell line of control cannot hold " + c.why);
    }
    // The widest angle the $cell line holds is written 179.999 and the smallest 0.001; both read back as
    // angles of a cell.
    for (const double angle : {179.9994999, 0.0005}) {
        const crystal_input edge = cell_of(10, 10, 10, 90, angle, 90);
        lattice_vectors(edge);
        const std::string line = control_text(edge);
        const std::string written = line.substr(line.size() - 19, 9);
        EXPECT_EQ(written, angle > 1 ? "  179.999" : "    0.001") << line;
        EXPECT_TRUE(cell_angle.domain.holds(std::strtod(written.c_str(), nullptr))) << written;
    }
    // The longest length control holds, just below 1e6 bohr; its atoms lie beyond coord's field.
    crystal_input wide = cell_of(529177.2, 10, 10, 90, 90, 90);
    wide.operations = {identity};
    wide.sites = {site("Ar", 0.5, 0.5, 0.5)};
    const lattice l = lattice_vectors(wide);
    EXPECT_NE(control_text(wide).find("999999.9"), std::string::npos);
    const std::vector<expanded_atom> atoms = whole_molecules(fill_cell(wide, l), l);
    EXPECT_THROW(coord_text(atoms), cif_stop);
    // 5000 A: coord holds the atom at 4724 bohr, and the text reads back as the position.
    crystal_input held = cell_of(5000, 10, 10, 90, 90, 90);
    held.operations = {identity};
    held.sites = {site("Ar", 0.5, 0.5, 0.5)};
    const lattice h = lattice_vectors(held);
    const std::string text = coord_text(whole_molecules(fill_cell(held, h), h));
    EXPECT_NEAR(std::strtod(text.c_str() + 7, nullptr), 2500.0 / 0.5291772083, 1e-10) << text;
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

namespace growth_reference {

// The fill and the molecule growth written out as plainly as they are defined: all 125 translations,
// every operation and site, each image compared with every kept one, and at each growth step every
// placed atom, unplaced atom and translation tried. Slow, but without any search structure, so the
// program's cell lists and heaps can be checked against it.
vec3 add(const vec3& u, const vec3& v) {
    return {u[0] + v[0], u[1] + v[1], u[2] + v[2]};
}
vec3 scaled(double s, const vec3& v) {
    return {s * v[0], s * v[1], s * v[2]};
}

std::vector<expanded_atom> fill(crystal_input in, const lattice& l) {
    for (atom_site& s : in.sites)
        for (double* x : {&s.x, &s.y, &s.z})
            *x -= std::floor(*x);
    std::vector<expanded_atom> kept;
    for (int tx = -2; tx <= 2; ++tx)
        for (int ty = -2; ty <= 2; ++ty)
            for (int tz = -2; tz <= 2; ++tz)
                for (const symmetry_operation& o : in.operations)
                    for (const atom_site& s : in.sites) {
                        const double t[3] = {double(tx), double(ty), double(tz)};
                        vec3 f;
                        bool inside = true;
                        for (int r = 0; r < 3; ++r) {
                            const auto& m = o.m[r];
                            f[r] = t[r] + 1e-9 + (m[0] * s.x + m[1] * s.y + m[2] * s.z) + m[3];
                            inside = inside && std::abs(f[r] - 0.5) <= 0.5;
                        }
                        if (!inside) continue;
                        bool twin = false;
                        for (const expanded_atom& g : kept)
                            for (int a = -2; a <= 2 && !twin; ++a)
                                for (int b = -2; b <= 2 && !twin; ++b)
                                    for (int c = -2; c <= 2 && !twin; ++c) {
                                        vec3 x = to_cartesian(
                                            l, {f[0] - g.r[0] + a, f[1] - g.r[1] + b, f[2] - g.r[2] + c});
                                        twin = dot(x, x) < duplicate_tolerance * duplicate_tolerance;
                                    }
                        if (!twin) kept.push_back({s.symbol, s.radius, f});
                    }
    return kept;
}

std::vector<expanded_atom> grow(std::vector<expanded_atom> atoms, const lattice& l) {
    const std::size_t n = atoms.size();
    for (expanded_atom& a : atoms)
        a.r = to_cartesian(l, a.r);
    std::vector<vec3> shift{{0, 0, 0}};
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            for (int k = -2; k <= 2; ++k)
                if (i || j || k) shift.push_back(add(add(scaled(i, l.a), scaled(j, l.b)), scaled(k, l.c)));
    const vec3 centre = scaled(0.5, add(add(l.a, l.b), l.c));
    std::vector<bool> placed(n, false);
    std::vector<std::size_t> order;
    double nearest = 1e30;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double d2 = 0.0;
        for (int r = 0; r < 3; ++r)
            d2 += (atoms[i].r[r] - centre[r]) * (atoms[i].r[r] - centre[r]);
        if (d2 < nearest) nearest = d2, start = i;
    }
    placed[start] = true;
    order.push_back(start);
    while (order.size() < n) {
        double best = 1e30;
        std::size_t bu = 0, bk = 0;
        for (std::size_t p = 0; p < n; ++p) {
            if (!placed[p]) continue;
            for (std::size_t u = 0; u < n; ++u) {
                if (placed[u]) continue;
                for (std::size_t k = 0; k < shift.size(); ++k) {
                    const vec3& xp = atoms[p].r;
                    const vec3& xu = atoms[u].r;
                    const double dx = xp[0] - (xu[0] + shift[k][0]);
                    const double dy = xp[1] - (xu[1] + shift[k][1]);
                    const double dz = xp[2] - (xu[2] + shift[k][2]);
                    double value =
                        std::sqrt(dx * dx + dy * dy + dz * dz) / (atoms[p].radius + atoms[u].radius);
                    if (k != 0) value += 0.1;
                    if (value < best) best = value, bu = u, bk = k;
                }
            }
        }
        atoms[bu].r = add(atoms[bu].r, shift[bk]);
        placed[bu] = true;
        order.push_back(bu);
    }
    vec3 mean{0, 0, 0};
    for (const expanded_atom& a : atoms)
        mean = add(mean, a.r);
    mean = scaled(1.0 / double(n), mean);
    std::vector<expanded_atom> result;
    for (std::size_t i : order) {
        result.push_back(atoms[i]);
        for (int r = 0; r < 3; ++r)
            result.back().r[r] += centre[r] - mean[r];
    }
    return result;
}

} // namespace growth_reference

// Random crystals, dense and sparse, oblique and cubic, with one, two, four and 48 operations (the
// cubic ones with sites on special positions, where equal distances make ties): the program's fill and
// growth give the atoms, in the order and at the places, of the plain search.
TEST(WholeMolecules, AgreeWithThePlainSearchOnRandomCrystals) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const symmetry_operation inversion = op({-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0});
    const std::vector<symmetry_operation> p21c = {
        identity, op({-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}), inversion,
        op({1, 0, 0, 0}, {0, -1, 0, 0.5}, {0, 0, 1, 0.5})};
    std::vector<symmetry_operation> pm3m;
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& p : perms)
        for (int signs = 0; signs < 8; ++signs) {
            symmetry_operation o;
            for (int r = 0; r < 3; ++r)
                o.m[r][p[r]] = (signs >> r) & 1 ? -1.0 : 1.0;
            pm3m.push_back(o);
        }
    const char* const symbols[] = {"C ", "H ", "O ", "N ", "Cl", "B ", "Na"};
    struct Case {
        crystal_input cell;
        std::vector<symmetry_operation> operations;
        int sites;
        bool special;               // coordinates on a grid of eighths
        bool small_and_big = false; // only H and B, the smallest and the largest radius
    } cases[] = {
        {cell_of(9.1, 10.3, 8.7, 78.0, 101.0, 95.0), {identity}, 120, false},
        {cell_of(7.5, 8.2, 9.9, 90.0, 104.0, 90.0), p21c, 30, false},
        {cell_of(6.2, 6.9, 7.4, 84.0, 96.0, 111.0), {identity, inversion}, 50, false},
        {cell_of(8.0, 8.0, 8.0, 90.0, 90.0, 90.0), pm3m, 6, true},
        {cell_of(30.0, 35.0, 28.0, 90.0, 90.0, 90.0), {identity}, 40, false}, // sparse: long links
        {cell_of(40.0, 40.0, 40.0, 60.0, 60.0, 60.0), {identity, inversion}, 6, false},
        {cell_of(3.0, 3.2, 3.1, 90.0, 90.0, 90.0), {identity}, 3, false},            // images in many cells
        {cell_of(60.0, 55.0, 62.0, 90.0, 90.0, 90.0), {identity}, 150, false, true}, // a sparse gas
    };
    for (Case& c : cases) {
        c.cell.operations = c.operations;
        for (int i = 0; i < c.sites; ++i) {
            const char* sym = c.small_and_big ? symbols[1 + 4 * (random() % 2)] : symbols[random() % 7];
            auto coordinate = [&] {
                return c.special ? double(random() % 8) / 8.0 : 1.6 * unit(random) - 0.3;
            };
            const double x = coordinate(), y = coordinate(), z = coordinate();
            c.cell.sites.push_back(site(sym, x, y, z));
        }
        SCOPED_TRACE(std::to_string(c.cell.a) + " " + std::to_string(c.operations.size()));
        const lattice l = lattice_vectors(c.cell);
        const std::vector<expanded_atom> plain_fill = growth_reference::fill(c.cell, l);
        const std::vector<expanded_atom> filled = fill_cell(c.cell, l);
        ASSERT_EQ(filled.size(), plain_fill.size());
        for (std::size_t i = 0; i < filled.size(); ++i) {
            EXPECT_EQ(filled[i].symbol, plain_fill[i].symbol) << i;
            EXPECT_EQ(filled[i].r, plain_fill[i].r) << i;
        }
        const std::vector<expanded_atom> plain = growth_reference::grow(plain_fill, l);
        const std::vector<expanded_atom> grown = whole_molecules(filled, l);
        ASSERT_EQ(grown.size(), plain.size());
        for (std::size_t i = 0; i < grown.size(); ++i) {
            EXPECT_EQ(grown[i].symbol, plain[i].symbol) << i;
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(grown[i].r[r], plain[i].r[r], 1e-9) << i;
        }
    }
}

// A molecular crystal of water molecules on a 3.1 A grid with random orientations, in P1.
crystal_input water_box(int m, std::mt19937& random) {
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::acos(-1.0));
    const double spacing = 3.1, edge = spacing * m;
    crystal_input in = cell_of(edge, edge, edge, 90, 90, 90);
    in.operations = {identity};
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            for (int k = 0; k < m; ++k) {
                const double a = angle(random), b = angle(random);
                const vec3 o = {(i + 0.5) * spacing, (j + 0.5) * spacing, (k + 0.5) * spacing};
                const vec3 u = {std::cos(a), std::sin(a), 0.0};
                const vec3 v = {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)};
                const double c = std::cos(0.912), s = std::sin(0.912); // half the H-O-H angle
                in.sites.push_back(site("O ", o[0] / edge, o[1] / edge, o[2] / edge));
                for (double sign : {1.0, -1.0})
                    in.sites.push_back(site("H ", (o[0] + 0.96 * (c * u[0] + sign * s * v[0])) / edge,
                                            (o[1] + 0.96 * (c * u[1] + sign * s * v[1])) / edge,
                                            (o[2] + 0.96 * (c * u[2] + sign * s * v[2])) / edge));
            }
    return in;
}

double seconds_to_build(const crystal_input& in) {
    const auto t0 = std::chrono::steady_clock::now();
    const lattice l = lattice_vectors(in);
    const std::vector<expanded_atom> atoms = whole_molecules(fill_cell(in, l), l);
    EXPECT_EQ(atoms.size(), in.sites.size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Eight times the sites takes about eight times as long (a search over all pairs would take 64 times).
// The two sizes are timed in turn and the best of each kept, so a burst of load from other tests
// running beside this one inflates neither alone.
TEST(WholeMolecules, TimeGrowsAboutLinearlyWithTheSiteCount) {
    std::mt19937 random(7);
    const crystal_input small = water_box(11, random),
                        large = water_box(22, random); // 3,993 and 31,944 sites
    double t_small = 1e30, t_large = 1e30;
    for (int repeat = 0; repeat < 5; ++repeat) {
        t_small = std::min(t_small, seconds_to_build(small));
        t_large = std::min(t_large, seconds_to_build(large));
    }
    EXPECT_LT(t_large, 25.0 * std::max(t_small, 1e-3)) << t_small << " s and " << t_large << " s";
}

// Along a long thin cell: after H (x = 100 A) and B (101.5 A) the best link is the B-B pair 20 A apart
// (20 / 4.96 = 4.03), beyond the first reach of the search, while an H 14 A away is nearer but worth more
// (15.5 / 3.78 = 4.10 from B). The far B must come third.
TEST(WholeMolecules, AFarLinkThatIsWorthLessIsTakenFirst) {
    crystal_input in = cell_of(200.0, 7.0, 7.0, 90.0, 90.0, 90.0);
    in.operations = {identity};
    in.sites = {site("H ", 0.5, 0.5, 0.5), site("B ", 0.5075, 0.5, 0.5), site("H ", 0.43, 0.5, 0.5),
                site("B ", 0.6075, 0.5, 0.5)};
    const lattice l = lattice_vectors(in);
    const std::vector<expanded_atom> filled = fill_cell(in, l);
    const std::vector<expanded_atom> grown = whole_molecules(filled, l);
    const std::vector<expanded_atom> plain = growth_reference::grow(filled, l);
    ASSERT_EQ(grown.size(), 4u);
    ASSERT_EQ(plain.size(), 4u);
    const char* const expected[] = {"H ", "B ", "B ", "H "};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(grown[i].symbol, expected[i]) << i;
        EXPECT_EQ(plain[i].symbol, expected[i]) << i;
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(grown[i].r[r], plain[i].r[r], 1e-9);
    }
    EXPECT_NEAR(grown[2].r[0] - grown[1].r[0], 20.0, 1e-9);
}

// Every edge of what the $cell line and coord take is written through its field and reads back inside
// its domain.
TEST(Output, DeclaredNumbersWriteAndReadBackAtTheirEdges) {
    EXPECT_EQ(qx::declaration_faults(qx::cifconv::cifconv_quantities), std::vector<std::string>{});
}
