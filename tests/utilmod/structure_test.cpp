// Geometry of the structure record: principal axes against an independent eigen-solution, triclinic
// cells, the lattice and car readers, the radii reader.
#include "algebralib/lapack.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/atom_attrib.hpp"
#include "utilmod/structure_io.hpp"
#include "utilmod/sys_struct.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <vector>

using namespace qx;
using qx_test::workdir;
using qx_test::write;

namespace {

constexpr double pi = 3.141592653589793;

double det3(const double* e) {
    return e[0] * (e[4] * e[8] - e[7] * e[5]) - e[3] * (e[1] * e[8] - e[7] * e[2]) +
           e[6] * (e[1] * e[5] - e[4] * e[2]);
}

// The inertia tensor built here from its definition, sum m (|d|^2 1 - d d^T), and solved by LAPACK.
void reference_inertia(const std::vector<double>& xyz, const std::vector<double>& mass, double w[3],
                       double t[9]) {
    const std::size_t n = mass.size();
    double cm[3] = {0, 0, 0}, mt = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mt += mass[i];
        for (int k = 0; k < 3; ++k)
            cm[k] += mass[i] * xyz[3 * i + k];
    }
    for (double& c : cm)
        c /= mt;
    std::fill(t, t + 9, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = xyz[3 * i + k] - cm[k];
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                t[3 * b + a] += mass[i] * ((a == b ? r2 : 0.0) - d[a] * d[b]);
    }
    double a[9];
    std::copy(t, t + 9, a);
    double work[64];
    std::int64_t info = 0;
    dsyev('N', 'L', 3, a, 3, w, work, 64, info);
    ASSERT_EQ(info, 0);
}

TEST(Inertia, MomentsAndRightHandedAxesAgreeWithAnIndependentSolution) {
    // an asymmetric top (no symmetry, four different masses) and a slightly bent, rotated chain
    const std::vector<std::vector<double>> geometries = {
        {0.1, -0.3, 0.7, 1.9, 0.4, -0.2, -1.1, 2.3, 0.9, 0.6, -1.7, 1.8},
        {-2.0, 0.3, 0.5, 0.1, 0.2, 0.3, 2.1, -0.2, 0.1, 4.0, 0.1, -0.4},
    };
    const std::vector<double> mass = {12.0, 1.00782503, 15.99491462, 31.97207117};
    for (const auto& g : geometries) {
        double want[3], t[9];
        reference_inertia(g, mass, want, t);
        std::vector<double> xyz = g;
        const std::vector<std::string> sym(4, "c");
        double cm[3], evec[9], eval[3];
        inert(xyz, mass, cm, evec, eval, 4, sym, false, {}, false, false, std::cout);
        std::array<double, 3> got = {eval[0], eval[1], eval[2]};
        std::sort(got.begin(), got.end());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[std::size_t(k)], want[k], 1e-10 * std::max(1.0, want[k]));
        // each axis is a unit eigenvector of its own moment, and the axes form a right-handed frame
        for (int k = 0; k < 3; ++k) {
            const double* v = evec + 3 * k;
            for (int a = 0; a < 3; ++a) {
                double tv = 0;
                for (int b = 0; b < 3; ++b)
                    tv += t[3 * b + a] * v[b];
                EXPECT_NEAR(tv, eval[k] * v[a], 1e-10);
            }
            for (int j = 0; j < 3; ++j) {
                double dot = 0;
                for (int a = 0; a < 3; ++a)
                    dot += v[a] * evec[3 * j + a];
                EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-12);
            }
        }
        EXPECT_NEAR(det3(evec), 1.0, 1e-12);
        // principal axis k lies closest to Cartesian axis k among the remaining axes
        EXPECT_GE(std::abs(evec[0]), std::max(std::abs(evec[3]), std::abs(evec[6])));
        EXPECT_GE(std::abs(evec[4]), std::abs(evec[7]));

        // transformed coordinates are principal-axis coordinates: their tensor is diagonal
        inert(xyz, mass, cm, evec, eval, 4, sym, false, {}, true, false, std::cout);
        double w2[3], t2[9];
        reference_inertia(xyz, mass, w2, t2);
        EXPECT_NEAR(t2[1], 0.0, 1e-10);
        EXPECT_NEAR(t2[2], 0.0, 1e-10);
        EXPECT_NEAR(t2[5], 0.0, 1e-10);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(t2[4 * k], eval[k], 1e-10 * std::max(1.0, eval[k]));
    }
}

TEST(Inertia, PrintedStagesOfADiagonalTensor) {
    // two unit masses on z at -1 and 1: T = diag(2, 2, 0), no diagonalisation, the unit axes, det 1
    std::vector<double> xyz = {0, 0, -1, 0, 0, 1};
    const std::vector<double> mass = {1, 1};
    const std::vector<std::string> sym = {"h       ", "h       "};
    double cm[3], evec[9], eval[3];
    testing::internal::CaptureStdout();
    inert(xyz, mass, cm, evec, eval, 2, sym, false, {}, true, true, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string pairs = "         2.00000    2.00000    0.00000\n\n"
                              "         1.00000    0.00000    0.00000\n"
                              "         0.00000    1.00000    0.00000\n"
                              "         0.00000    0.00000    1.00000\n\n";
    const std::string atoms = "    1 h     0.00000000000000    0.00000000000000   -1.00000000000000\n"
                              "    2 h     0.00000000000000    0.00000000000000    1.00000000000000\n";
    const std::string d50(50, '-'), d51(51, '-');
    EXPECT_EQ(out, "\n"
                   "         -----------------\n"
                   "         tensor of inertia\n"
                   "         -----------------\n"
                   "         2.00000\n"
                   "         0.00000    2.00000\n"
                   "         0.00000    0.00000    0.00000\n"
                   "\n"
                   "    ----------------------------------------\n"
                   "    eigenvalues & -vectors of inertia tensor\n"
                   "    ----------------------------------------\n" +
                       pairs +
                       "\n  DETERMINANT of reordered matrix of eigenvectors of inertia :  1.00000\n"
                       "\n   " +
                       d50 + "\n   reordered eigenvalues & -vectors of inertia tensor\n   " + d50 + "\n" +
                       pairs +
                       "\n center of mass :     0.00000000000000    0.00000000000000    0.00000000000000\n"
                       "\n"
                       "          --------------------------\n"
                       "          center of mass coordinates\n"
                       "          --------------------------\n" +
                       atoms + "\n   " + d51 +
                       "\n   center of mass coordinates in principal axis system\n   " + d51 + "\n" + atoms);
}

TEST(Inertia, LinearMoleculeAlongZKeepsTheUnitAxes) {
    std::vector<double> xyz = {0, 0, -1.1, 0, 0, 0, 0, 0, 1.2};
    const std::vector<double> mass = {16, 12, 16};
    const std::vector<std::string> sym = {"o", "c", "o"};
    double cm[3], evec[9], eval[3];
    inert(xyz, mass, cm, evec, eval, 3, sym, false, {}, false, false, std::cout);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(evec[k], k % 4 == 0 ? 1.0 : 0.0);
    EXPECT_NEAR(eval[2], 0.0, 1e-14);
    EXPECT_GT(eval[0], 1.0);
}

// The cell matrices of a triclinic cell are inverse to each other, their columns have the cell's
// lengths and angles, and the reciprocal vectors are dual to the direct ones.
void check_cell(const structure& s, const std::array<double, 6>& cell) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double pq = 0, ab = 0;
            for (int k = 0; k < 3; ++k) {
                pq += s.f2c[std::size_t(3 * k + i)] * s.c2f[std::size_t(3 * j + k)];
                ab += s.latvec[std::size_t(3 * i + k)] * s.recvec[std::size_t(3 * j + k)];
            }
            EXPECT_NEAR(pq, i == j ? 1.0 : 0.0, 1e-12) << i << j;
            EXPECT_NEAR(ab, i == j ? 2 * pi : 0.0, 1e-12) << i << j;
        }
    auto col = [&](int k) { return &s.f2c[std::size_t(3 * k)]; };
    auto dot = [&](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(std::sqrt(dot(col(k), col(k))), cell[std::size_t(k)], 1e-12);
    EXPECT_NEAR(dot(col(1), col(2)), cell[1] * cell[2] * std::cos(cell[3]), 1e-11);
    EXPECT_NEAR(dot(col(0), col(2)), cell[0] * cell[2] * std::cos(cell[4]), 1e-11);
    EXPECT_NEAR(dot(col(0), col(1)), cell[0] * cell[1] * std::cos(cell[5]), 1e-11);
    // V = abc sqrt(1 - ca^2 - cb^2 - cg^2 + 2 ca cb cg)
    const double ca = std::cos(cell[3]), cb = std::cos(cell[4]), cg = std::cos(cell[5]);
    EXPECT_NEAR(s.volume,
                cell[0] * cell[1] * cell[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg),
                1e-10);
}

TEST(Cell, TriclinicFromCellParameters) {
    workdir w("triclinic");
    write("control", "$coord\n 1.0 2.0 3.0 h\n$periodic 3\n$cell\n 8 9 10 70 80 100\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, true, s, std::cout);
    check_cell(s, {8, 9, 10, 70 * pi / 180, 80 * pi / 180, 100 * pi / 180});
    EXPECT_EQ(s.f2c[1], 0.0);
    EXPECT_GT(s.f2c[4], 0.0); // a2 in the xy plane with a positive y component
}

TEST(Cell, TriclinicFromLatticeVectorsInAngstrom) {
    workdir w("triclinic_lat");
    write("control", "$coord\n 1.0 2.0 3.0 h\n$periodic 3\n$lattice ang\n 4.0 0.3 -0.2\n 1.1 5.0 0.4\n"
                     " -0.7 0.9 6.0\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, true, s, std::cout);
    const double f = 1.8897261339212517;
    const double a[3][3] = {
        {4.0 * f, 0.3 * f, -0.2 * f}, {1.1 * f, 5.0 * f, 0.4 * f}, {-0.7 * f, 0.9 * f, 6.0 * f}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(s.latvec[std::size_t(3 * k + j)], a[k][j], 1e-14);
    auto len = [](const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    auto ang = [&](const double* u, const double* v) {
        return std::acos((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (len(u) * len(v)));
    };
    check_cell(s, {len(a[0]), len(a[1]), len(a[2]), ang(a[1], a[2]), ang(a[0], a[2]), ang(a[0], a[1])});
}

TEST(Cell, LatticeReaderForms) {
    workdir w("lattice");
    struct item {
        const char* text;
        std::int64_t nper;
        mat3 want;
    } items[] = {
        {"$periodic 2\n$lattice\n 5 0\n# skipped\n\n 0 6\n$end\n", 2, {5, 0, 0, 0, 6, 0, 0, 0, 1}},
        {"$periodic 1\n$lattice\n 7,\n$end\n", 1, {7, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& it : items) {
        write("control", it.text);
        bool found = false;
        std::int64_t n = -1;
        mat3 lat{}, grad{};
        rdlatvec("control", 0, found, n, lat, grad);
        EXPECT_TRUE(found) << it.text;
        EXPECT_EQ(n, it.nper);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(lat[std::size_t(k)], it.want[std::size_t(k)]) << it.text << k;
    }
    // with "ang" every entry is converted, the default third vector included
    write("control", "$periodic 2\n$lattice  Ang\n 5 0\n 0 6\n$end\n");
    bool found = false;
    std::int64_t n = 0;
    mat3 lat{}, grad{};
    rdlatvec("control", 0, found, n, lat, grad);
    EXPECT_DOUBLE_EQ(lat[8], 1.8897261339212517);
    EXPECT_DOUBLE_EQ(lat[0], 5 * 1.8897261339212517);
    // no $periodic: nothing read, the argument untouched
    write("control", "$lattice\n 5 0 0\n$end\n");
    lat.fill(-3);
    rdlatvec("control", 0, found, n, lat, grad);
    EXPECT_FALSE(found);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lat[0], -3);
    // errors
    const std::pair<const char*, const char*> bad[] = {
        {"$periodic 4\n$lattice\n 1 0 0\n$end\n", " Wrong number of periodic directions!"},
        {"$periodic 2\n$lattice\n 5 0\n$end\n", " Error reading lattice vectors/gradient"},
        {"$periodic 2\n$lattice\n 5 x\n 0 6\n$end\n", " Error reading lattice vectors/gradient"},
    };
    for (const auto& [text, msg] : bad) {
        write("control", text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(rdlatvec("control", 0, found, n, lat, grad), fatal) << text;
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(msg), std::string::npos) << text << out;
    }
}

TEST(Cell, CellReaderForms) {
    workdir w("cellgroup");
    struct item {
        const char* text;
        std::array<double, 6> want;
    } items[] = {
        // a blank or comment line before the data line holds no data
        {"$periodic 1\n$cell\n\n# a only\n 10\n$end\n", {10, 1, 1, 90, 90, 90}},
        {"$periodic 2\n$cell\n 4 5 120\n$end\n", {4, 5, 1, 90, 90, 120}},
        {"$periodic 2\n$cell fullcell\n 4 5 6 80 85 120\n$end\n", {4, 5, 6, 80, 85, 120}},
    };
    for (const auto& it : items) {
        write("control", it.text);
        std::int64_t n = -1;
        std::array<double, 6> cell{};
        rdcll("control", 0, n, cell);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(cell[std::size_t(k)], it.want[std::size_t(k)]) << it.text << k;
    }
}

// The gradient groups: $gradlatt holds blocks of a header line, the lattice vectors and their gradient,
// the last block winning; $grdcell has the layout of $cell without unit conversion or sign check.
TEST(Cell, GradientGroups) {
    workdir w("gradients");
    write("control", "$periodic 2\n$gradlatt\n  cycle 1\n 5 0\n 0 6\n 0.1 0.2\n 0.3 0.4\n"
                     "# next\n  cycle 2\n 5.5 0\n# skipped\n 0 6.5\n -0.1 -0.2\n -0.3 -0.4\n$end\n");
    bool found = false;
    std::int64_t n = 0;
    mat3 lat{}, grad;
    grad.fill(7.0);
    rdlatvec("control", 1, found, n, lat, grad);
    EXPECT_TRUE(found);
    EXPECT_EQ(n, 2);
    const mat3 want_lat = {5.5, 0, 0, 0, 6.5, 0, 0, 0, 1},
               want_grad = {-0.1, -0.2, 0, -0.3, -0.4, 0, 0, 0, 0};
    EXPECT_EQ(lat, want_lat);
    EXPECT_EQ(grad, want_grad);

    write("control", "$periodic 2\n$grdcell ang\n -0.5 0.25 -2\n$end\n");
    std::array<double, 6> cell{};
    rdcll("control", 1, n, cell);
    const std::array<double, 6> want_cell = {-0.5, 0.25, 0, 0, 0, -2};
    EXPECT_EQ(cell, want_cell);
    // with "ang" the cell edges are converted, the defaults included
    write("control", "$periodic 1\n$cell  ang\n 10\n$end\n");
    rdcll("control", 0, n, cell);
    EXPECT_DOUBLE_EQ(cell[0], 10 * 1.8897261339212517);
    EXPECT_DOUBLE_EQ(cell[1], 1.8897261339212517);
    EXPECT_EQ(cell[5], 90.0);
    // a group given twice: the last one wins
    write("control", "$periodic 1\n$cell\n 10\n$cell\n 12\n$end\n");
    rdcll("control", 0, n, cell);
    EXPECT_EQ(cell[0], 12.0);
    // without $periodic the cell argument is left as it was
    write("control", "$cell\n 10\n$end\n");
    cell.fill(-4.0);
    rdcll("control", 0, n, cell);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cell[0], -4.0);
}

TEST(Cell, CellReaderStops) {
    workdir w("cellstops");
    const std::string huge(std::size_t(1) << 21, '1');
    write("cellfile", "$cell\n 10\n");
    const struct {
        std::string text;
        std::int64_t iread;
        const char* message;
    } cases[] = {
        {"$periodic 1\n$cell\n -10\n$end\n", 0, " Cell parameters cannot be negative"},
        // NaN passes the sign test, an infinity the reading: both are no lattice
        {"$periodic 1\n$cell\n nan\n$end\n", 0, "$cell in control, line \"nan\": a \"nan\" is not a finite number"},
        {"$periodic 2\n$cell\n 4 5 inf\n$end\n", 0,
         "$cell in control, line \"4 5 inf\": gamma \"inf\" is not a finite number"},
        {"$periodic 2\n$grdcell\n 0.1 1e999 0\n$end\n", 1,
         "$grdcell in control, line \"0.1 1e999 0\": b \"1e999\" is not a finite number"},
        {"$periodic 1\n$end\n", 0, " Cell parameters/gradient not found!"},
        {"$periodic 1\n$cell\n$end\n", 0, " Error reading cell parameters/gradient"},
        {"$periodic 1\n$cell\n ten\n$end\n", 0, " Error reading cell parameters/gradient"},
        {"$periodic 1\n$cell\n", 0, " Error reading cell parameters/gradient"},
        // a line that cannot be read stops the run even where a later group would be read
        {"$periodic 1\n$cell\n" + huge + "\n$cell\n 10\n$end\n", 0,
         " Error reading cell parameters/gradient"},
        {"$periodic 1\n$cell\n 10\n$end\n", 2, " Wrong option in rdcll"},
        {"$periodic -1\n$cell\n 10\n$end\n", 0, " Wrong number of periodic directions!"},
    };
    for (const auto& c : cases) {
        write("control", c.text);
        std::int64_t n = 0;
        std::array<double, 6> cell{};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(rdcll("control", c.iread, n, cell), fatal) << c.message;
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.text.substr(0, 60) << "\n"
                                                          << out.substr(0, 400);
        modtrace("reset");
    }
    // the group may live in another file
    write("control", "$periodic 1\n$cell file=cellfile\n$end\n");
    std::int64_t n = 0;
    std::array<double, 6> cell{};
    rdcll("control", 0, n, cell);
    EXPECT_EQ(cell[0], 10.0);
    // the lattice reader: an unknown mode, and a vector line cut by the next group
    bool found = false;
    mat3 lat{}, grad{};
    write("control", "$periodic 2\n$gradlatt\n head\n 5 0\n$end\n");
    for (const auto& [iread, message] :
         {std::pair<std::int64_t, const char*>{2, " Invalid value of iread in rdlatvec"},
          {1, " Error reading lattice vectors/gradient"}}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(rdlatvec("control", iread, found, n, lat, grad), fatal) << message;
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(message), std::string::npos) << out;
        modtrace("reset");
    }
}

// Wrapping along the periodic directions keeps what lies within the tolerance of the cell and maps the
// rest into it; a component within 1e-14 of 1 becomes 0; non-periodic directions stay as computed.
TEST(Cell, FractionalWrapping) {
    const std::array<double, 6> cell = {2.0, 3.0, 4.0, pi / 2, pi / 2, pi / 2};
    const double in[] = {-0.05, 1.05, 1.5, -0.5, -1.0, 1.0 - 1e-15};
    const double out[] = {-0.05, 1.05, 0.5, 0.5, 0.0, -1e-15};
    for (std::size_t k = 0; k < std::size(in); ++k) {
        // the value in x (periodic) and in z (non-periodic for nper = 2)
        std::vector<double> f = {in[k], 0.25, in[k]}, x(3), back(3);
        frac2xyz(1, cell, f, x);
        EXPECT_NEAR(x[0], 2.0 * in[k], 1e-15);
        xyz2frac(1, 2, 0.1, cell, x, back);
        EXPECT_NEAR(back[0], out[k], 1e-14) << in[k];
        EXPECT_NEAR(back[1], 0.25, 1e-15);
        EXPECT_NEAR(back[2], in[k], 1e-15) << in[k];
    }
}

TEST(Cell, UnphysicalAnglesStop) {
    mat3 p{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(f2carmat({1, 1, 1, 0.2, 0.2, 1.5}, p), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("unphysical unit cell dimentions!"), std::string::npos);
}

// The periodic completion on records filled by hand: wrapping keeps atoms within the tolerance of the
// cell, the non-periodic directions are centred, fractional input becomes Cartesian before it is kept as
// read, and the shortest distance sees images across the cell boundary.
TEST(Cell, PeriodicCompletionPlacesTheAtoms) {
    workdir w("pbcpost");
    struct item {
        const char* coord;
        bool lattice;
        std::int64_t nper;
        std::vector<double> xyz;
        std::vector<double> want_xyz, want_inp;
        double rmin;
    } items[] = {
        // one periodic direction: the means 0 and 0.1 of directions 2 and 3 are moved to 1/2
        {"$coord\n", true, 1, {0, 0, 0, 0, 0, 2}, {0, 5, 4, 0, 5, 6}, {0, 0, 0, 0, 0, 2}, 2.0},
        // 1.05 lies within the tolerance and stays; 1.0 exactly is the cell's own origin
        {"$coord\n", false, 3, {10.5, 2, 3}, {10.5, 2, 3}, {10.5, 2, 3}, 10.0},
        {"$coord\n", false, 3, {10, 2, 3}, {0, 2, 3}, {10, 2, 3}, 10.0},
        // fractional input
        {"$coord   FRAC\n", false, 3, {0.5, 0.5, 0.5}, {5, 5, 5}, {5, 5, 5}, 10.0},
        // 0.1 bohr apart across the boundary
        {"$coord frac\n",
         true,
         3,
         {0.995, 0.5, 0.5, 0.005, 0.5, 0.5},
         {9.95, 5, 5, 0.05, 5, 5},
         {9.95, 5, 5, 0.05, 5, 5},
         0.1},
    };
    for (const auto& it : items) {
        SCOPED_TRACE(it.coord);
        write("control", std::string(it.coord) + " 0 0 0 h\n$end\n");
        structure s;
        const auto n = std::int64_t(it.xyz.size() / 3);
        sys_struct::allocate_struct(n, s);
        s.xyz = it.xyz;
        s.nper = it.nper;
        if (it.lattice)
            s.latvec = {10, 0, 0, 0, 10, 0, 0, 0, 10};
        else
            s.cell = {10, 10, 10, 90, 90, 90};
        pbcpostproc("control", it.lattice, s);
        for (std::size_t k = 0; k < it.xyz.size(); ++k) {
            EXPECT_NEAR(s.xyz[k], it.want_xyz[k], 1e-12) << k;
            EXPECT_NEAR(s.xyzinp[k], it.want_inp[k], 1e-12) << k;
        }
        EXPECT_NEAR(s.rmin, it.rmin, 1e-12);
        EXPECT_NEAR(s.volume, 1000, 1e-9);
        EXPECT_NEAR(s.cell[5], pi / 2, 1e-15);
        EXPECT_NEAR(s.c2f[0], 0.1, 1e-16);
        EXPECT_NEAR(s.recvec[8], 2 * pi / 10, 1e-15);
        EXPECT_EQ(s.iper[1], it.nper >= 2 ? 1 : 0);
    }
}

// The cubic cell of 10 bohr from $cell with one atom outside it: the atom is wrapped into the cell and
// the box, the cell centre, the metric and the periodic flags follow from the cell alone.
TEST(Cell, CubicCellBoxCentreAndMetric) {
    workdir w("pbcpost_cubic");
    write("control", "$coord\n 0 0 0 h\n$end\n");
    structure s;
    sys_struct::allocate_struct(1, s);
    s.xyz = {12, -3, 5};
    s.nper = 3;
    s.cell = {10, 10, 10, 90, 90, 90};
    pbcpostproc("control", false, s);
    const double want_frac[] = {0.2, 0.7, 0.5}, want_xyz[] = {2, 7, 5}, want_inp[] = {12, -3, 5};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(s.frac[k], want_frac[k], 1e-15) << k;
        EXPECT_NEAR(s.xyz[k], want_xyz[k], 1e-13) << k;
        EXPECT_EQ(s.xyzinp[k], want_inp[k]) << k;
        EXPECT_NEAR(s.boxlen[k], 10, 1e-13) << k;
        EXPECT_NEAR(s.boxcen[k], 5, 1e-13) << k;
        EXPECT_NEAR(s.cellcen[k], 5, 1e-13) << k;
        EXPECT_EQ(s.iper[k], 1) << k;
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(s.f2c[3 * j + k], j == k ? 10.0 : 0.0, 1e-13) << k << j;
            EXPECT_NEAR(s.metric[3 * j + k], j == k ? 100.0 : 0.0, 1e-11) << k << j;
        }
    }
    EXPECT_NEAR(s.boxmax, 10, 1e-13);
    EXPECT_NEAR(s.rmin, 10, 1e-12); // the atom's own image one cell away
}

// A triclinic cell given once by its parameters and once by the lattice vectors these make: both roads
// give the same cell, reciprocal vectors (a_i . b_j = 2 pi delta_ij), inverse and metric.
TEST(Cell, TriclinicCellAgreesFromParametersAndFromLatticeVectors) {
    workdir w("pbcpost_triclinic");
    write("control", "$coord\n 0 0 0 h\n$end\n");
    structure p, l;
    for (structure* s : {&p, &l}) {
        sys_struct::allocate_struct(1, *s);
        s->xyz = {1.0, 2.0, 3.0};
        s->nper = 3;
    }
    p.cell = {7.5, 8.25, 9.0, 80, 100, 115};
    pbcpostproc("control", false, p);
    l.latvec = p.f2c;
    pbcpostproc("control", true, l);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(l.cell[k], p.cell[k], 1e-12) << k;
    EXPECT_NEAR(p.cell[3], 80 * pi / 180, 1e-14);
    EXPECT_NEAR(l.volume, p.volume, 1e-10);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(l.recvec[k], p.recvec[k], 1e-13) << k;
        EXPECT_NEAR(l.c2f[k], p.c2f[k], 1e-13) << k;
        EXPECT_NEAR(l.metric[k], p.metric[k], 1e-11) << k;
    }
    for (const structure* s : {&p, &l})
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double d = 0;
                for (int c = 0; c < 3; ++c)
                    d += s->latvec[3 * i + c] * s->recvec[3 * j + c];
                EXPECT_NEAR(d, i == j ? 2 * pi : 0.0, 1e-12) << i << j;
            }
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(l.xyz[k], p.xyz[k], 1e-12) << k;
}

TEST(Cell, PeriodicCompletionStops) {
    workdir w("pbcpost_bad");
    struct item {
        const char* control;
        mat3 latvec;
        const char* msg;
    } items[] = {
        {"$coord\n 0 0 0 h\n$end\n", {10, 0, 0, 0, 0, 0, 0, 0, 10}, " Wrong cell parameters! "},
        {"$coord\n 0 0 0 h\n$end\n", {10, 0, 0, 5, 0, 0, 0, 0, 10}, "Too small volume of the unit cell"},
        {"$end\n", {10, 0, 0, 0, 10, 0, 0, 0, 10}, " Error reading $coord keyword"},
        // the first line that holds the keyword does not begin with it
        {"$title $coord \n$coord\n 0 0 0 h\n$end\n",
         {10, 0, 0, 0, 10, 0, 0, 0, 10},
         " Keyword $coord not found! "},
    };
    for (const auto& it : items) {
        SCOPED_TRACE(it.msg);
        write("control", it.control);
        structure s;
        sys_struct::allocate_struct(1, s);
        s.nper = 3;
        s.latvec = it.latvec;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(pbcpostproc("control", true, s), fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(it.msg), std::string::npos) << out;
    }
}

// A two-atom slab with distinct mass and charge weights, so that the two centres differ.
structure printed_cell(std::int64_t nper) {
    structure s;
    sys_struct::allocate_struct(2, s);
    s.natoms = 2;
    s.symbol = {"si      ", "o       "};
    s.charge = {14, 8};
    s.mass = {30, 16};
    s.isotop = {0, 1};
    s.xyz = {0, 0, 0, 1.5, 2.25, 0};
    s.frac = {0, 0, 0, 0.2, 0.3, 0};
    s.nper = nper;
    s.cell = {7.5, 8.25, 9.0, pi / 2, 100 * pi / 180, 2 * pi / 3};
    s.volume = 500.125;
    s.rmin = 2.5;
    s.latvec = {7.5, 0, 0, -4.125, 7, 0, 0, 0, 9};
    s.recvec = {0.5, 0.25, 0, 0, 0.75, 0, 0, 0, 0.125};
    return s;
}

std::string printout(std::int64_t ifrac, const structure& s) {
    testing::internal::CaptureStdout();
    prntstructure(ifrac, s, std::cout);
    return testing::internal::GetCapturedStdout();
}

// One atom: both centres are its position. Only dummy centres: the centre of charge is 0/0 and prints as
// NaN in each field, the centre of mass as usual.
TEST(Structure, CentresOfOneAtomAndOfDummyCentres) {
    structure one = printed_cell(0);
    one.natoms = 1;
    one.xyz = {1.5, 2.25, -0.5};
    const std::string a = printout(0, one);
    EXPECT_NE(a.find("center of nuclear mass  :    1.50000000    2.25000000   -0.50000000\n"),
              std::string::npos)
        << a;
    EXPECT_NE(a.find("center of nuclear charge:    1.50000000    2.25000000   -0.50000000\n"),
              std::string::npos)
        << a;
    structure dummies = printed_cell(0);
    dummies.charge = {0, 0};
    const std::string b = printout(0, dummies);
    const std::string nan(11, ' ');
    EXPECT_NE(b.find("center of nuclear charge:" + nan + "NaN" + nan + "NaN" + nan + "NaN\n"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("center of nuclear mass  :    0.52173913    0.78260870    0.00000000\n"),
              std::string::npos)
        << b;
}

TEST(Structure, PeriodicBlockPrintsAsLaidOut) {
    const std::string rule = "   +" + std::string(73, '-') + "+\n";
    const std::string box = "              +--------------------------------------------------+\n";
    // centre of mass (16 * (1.5, 2.25)) / 46, of charge (8 * (1.5, 2.25)) / 22
    const std::string expect =
        "\n\n" + box + "              | Atomic coordinate, charge and isotop information |\n" + box +
        "\n"
        "                    atomic coordinates            atom    charge  isotop\n"
        "          0.00000000    0.00000000    0.00000000    si    14.000     0\n"
        "          1.50000000    2.25000000    0.00000000    o      8.000     1\n"
        "\n"
        "       center of nuclear mass  :    0.52173913    0.78260870    0.00000000\n"
        "       center of nuclear charge:    0.54545455    0.81818182    0.00000000\n"
        "\n\n" +
        box + "              | Periodic system found: PBC structure information |\n" + box +
        "\n"
        "                           Cell parameters (au,deg.)\n" +
        rule + "   |      |a|           |b|           gamma                                  |\n" + rule +
        "       7.50000000    8.25000000      120.000\n" + rule +
        "\n"
        "       Shortest interatomic distance (bohr):           2.5000\n"
        "\n"
        "       Periodicity in 2 dimensions\n"
        "\n"
        "       Direct space cell vectors (au):\n"
        "               a      7.50000000      0.00000000      0.00000000\n"
        "               b     -4.12500000      7.00000000      0.00000000\n"
        "\n"
        "       Reciprocal space cell vectors (au):\n"
        "               a      0.50000000      0.25000000      0.00000000\n"
        "               b      0.00000000      0.75000000      0.00000000\n"
        "\n" +
        box + "              |        Fractional crystal coordinates            |\n" + box +
        "\n"
        "                atom            fractional coordinates\n"
        "                  si    0.00000000    0.00000000    0.00000000\n"
        "                  o     0.20000000    0.30000000    0.00000000\n";
    EXPECT_EQ(printout(1, printed_cell(2)), expect);

    // the head and value rows of the other periodicities, flush with the rules
    const std::string three = printout(0, printed_cell(3));
    EXPECT_NE(three.find(rule +
                         "   |      |a|           |b|           |c|       alpha     beta    gamma      |\n" +
                         rule + "       7.50000000    8.25000000    9.00000000   90.000  100.000  120.000\n" +
                         rule + "\n       Volume of the unit cell (au):         500.1250\n"),
              std::string::npos)
        << three;
    EXPECT_NE(three.find("               c      0.00000000      0.00000000      0.12500000\n"),
              std::string::npos);
    EXPECT_EQ(three.find("Fractional"), std::string::npos);
    const std::string one = printout(1, printed_cell(1));
    EXPECT_NE(one.find(rule + "   |      |a|" + std::string(64, ' ') + "|\n" + rule + "       7.50000000\n" +
                       rule + "\n       Shortest"),
              std::string::npos)
        << one;
    EXPECT_EQ(one.find("               b "), std::string::npos);
    // a molecule stops after the centres, whatever the fractional level
    EXPECT_EQ(printout(1, printed_cell(0)).find("Periodic"), std::string::npos);
}

} // namespace

namespace {

// Atom attributes: defaults from the element (masses, magnetic isotopes and their ratios), then what
// $atoms gives; a dummy centre and an element beyond the mass table; upper-case symbols end in lower case.
TEST(AtomAttributes, DefaultsThenAtomsGroup) {
    workdir w("atattrib");
    write("control", "$coord\n 0 0 0 C\n 0 0 2 h\n 0 0 4 q\n 0 0 6 rf\n$atoms\nc 1 basis=c def2-SVP\n"
                     "h 2 basis=h def2-SVP mass=2.014\nq 3 basis=none charge=0.5\n"
                     "rf 4 basis=rf none gyromag=1.5\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    ASSERT_EQ(s.natoms, 4);
    std::ostringstream out;
    setatattrib("control", p, s, out);
    EXPECT_EQ(s.symbol[0].substr(0, 2), "c ");
    // 13C and 1H: 6.72828 and 26.75222 (10^7 rad T^-1 s^-1)
    struct want {
        double charge, mass;
        std::int64_t isotop, ncisotope;
        double gyromag;
    } const expect[4] = {{6.0, 12.01115, 0, 13, 6.728284},
                         {1.0, 2.014, 1, 1, 26.7522208},
                         {0.5, 1.0e-16, 0, 0, 0.0},
                         {104.0, 1.0e-16, 0, 0, 1.5}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.charge[i], expect[i].charge);
        EXPECT_EQ(s.mass[i], expect[i].mass);
        EXPECT_EQ(s.isotop[i], expect[i].isotop);
        EXPECT_EQ(s.ncisotope[i], expect[i].ncisotope);
        EXPECT_NEAR(s.gyromag[i], expect[i].gyromag, 1e-5);
    }
    // only the element beyond the mass table is reported, once; no isotope warning below 119
    const std::string text = out.str();
    EXPECT_EQ(text.find("WARNING : atomic masses for charge > "),
              text.rfind("WARNING : atomic masses for charge > "));
    EXPECT_NE(text.find("103"), std::string::npos) << text;
    EXPECT_EQ(text.find("ncisotopes"), std::string::npos) << text;
    // an atom that no entry covers, and no control file at all
    const std::pair<const char*, const char*> bad[] = {
        {"control", " Fatal error in <setatattrib> "},
        {"nothing_here", " Input file not found!"},
    };
    write("control", "$coord\n 0 0 0 c\n 0 0 2 h\n$atoms\nc 1 basis=c def2-SVP\n$end\n");
    for (const auto& [file, msg] : bad) {
        structure t;
        rdstructure("control", p, false, t, std::cout);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(setatattrib(file, p, t, out), fatal) << msg;
        const std::string o = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(o.find(msg), std::string::npos) << o;
    }
}

// The optional tables of the default masses and magnetic isotopes: a framed title, then one line per atom.
TEST(AtomAttributes, DefaultTablesAtAPrintLevel) {
    std::vector<std::string> sym = {"C ", "h "};
    std::vector<double> mass(2), gyro(2);
    std::vector<std::int64_t> iso(2);
    std::ostringstream m, g;
    defmss(mass, sym, 2, 1, m);
    defgyro(iso, gyro, sym, 2, 1, g);
    const std::string pad(22, ' '), dashes(14, '-');
    EXPECT_EQ(m.str(), "\n" + pad + dashes + "\n" + pad + "atomic weights\n" + pad + dashes + "\n\n" +
                           std::string(10, ' ') + "    1     c         " + "       12.01115\n" +
                           std::string(10, ' ') + "    2     h         " + "        1.00797\n");
    // 13C with the suite's ratio 6.728286 and 1H 26.7522208: mass number in five columns, ratio in f15.5
    EXPECT_EQ(g.str(), "\n" + pad + dashes + "\n" + std::string(24, ' ') + "ncisotopes\n" + pad + dashes +
                           "\n\n" + std::string(10, ' ') + "    1     c            13" + std::string(8, ' ') +
                           "        6.72829\n" + std::string(10, ' ') + "    2     h             1" +
                           std::string(8, ' ') + "       26.75222\n");
    EXPECT_EQ(sym[0], "c ");
}

TEST(Radii, GroupValuesAndTableDefaults) {
    workdir w("radii");
    write("control", "$title\n$vdw_radii c 3.0 h\n 2.1\n o 0 # comment\n$end\n");
    std::vector<std::string> sym = {"c", "h", "o", "c", "n"};
    std::vector<double> r(5);
    std::int64_t unit = file_utils::getunit("control");
    rvdwin(unit, "control", r, sym, 5, true, std::cout);
    file_utils::releaseunit(unit);
    EXPECT_EQ(r[0], 3.0);
    EXPECT_EQ(r[3], 3.0);
    // no value on hydrogen's own line, oxygen's 0 ignored: the table values (single precision, in Angstrom)
    EXPECT_EQ(r[1], double(1.2f) / 0.529177249);
    EXPECT_EQ(r[2], double(1.52f) / 0.529177249);
    EXPECT_EQ(r[4], double(1.55f) / 0.529177249);
    write("control", "$title\n$end\n");
    unit = file_utils::getunit("control");
    rvdwin(unit, "control", r, sym, 5, false, std::cout);
    file_utils::releaseunit(unit);
    EXPECT_EQ(r[0], double(0.7f) / 0.529177249);
    EXPECT_EQ(r[1], double(0.35f) / 0.529177249);

    // A group that runs into the end of the file stops the run.
    write("control", "$title\n$vdw_radii c 3.0\n");
    unit = file_utils::getunit("control");
    std::ostringstream eof_out;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(rvdwin(unit, "control", r, sym, 5, true, eof_out), fatal);
    const std::string stop = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    file_utils::releaseunit(unit);
    EXPECT_EQ(eof_out.str(), "\n EOF while reading data group $vdw_radii\n\n");
    EXPECT_NE(stop.find("fatal error in rvdwin."), std::string::npos) << stop;
}

TEST(CentreOfMass, AllAtomsOrTheMarkedOnes) {
    const std::vector<double> xyz = {0, 0, 0, 0, 0, 4}, mass = {1, 3};
    const std::vector<std::int64_t> mask = {1, 0};
    double x = -1, y = -1, z = -1;
    cmass(xyz, mass, 2, x, y, z, false, mask);
    EXPECT_EQ(z, 3.0);
    EXPECT_EQ(x, 0.0);
    cmass(xyz, mass, 2, x, y, z, true, mask);
    EXPECT_EQ(z, 0.0);
}

} // namespace

namespace {

// One car atom line in the archive layout (a4,1x,3f15.9,1x,a4,a5,1x,a2,1x,a2,1x,f8.4,i5).
std::string car_atom(const char* name, double x, double y, double z, const char* el) {
    return fstr("(a4,1x,3f15.9,1x,a4,a5,1x,a2,1x,a2,1x,f8.4,i5)", name, x, y, z, "XXXX", "1", "o2", el, -0.5,
                1);
}

std::string car_file(int version, const std::string& atoms) {
    return "!BIOSYM archive " + std::to_string(version) + "\nPBC=OFF\ntitle\n!DATE\n" + atoms + "end\nend\n";
}

// The atom lines of $coord: the symbol first or fourth, a companion word only right after it, dummy
// centres, and the lines that end the read with their codes.
TEST(Coord, AtomLineForms) {
    struct line_case {
        const char* line;
        std::int64_t error;
        const char* symbol; // of the first atom; nullptr: not looked at
        double charge, x, y, z;
        const char* printed;
        const char* why = nullptr; // the reason a run is given, when looked at
    };
    const line_case cases[] = {
        {"0 0 0 C", 0, "c       ", 6, 0, 0, 0, ""},
        {"c 0 0 0", 0, "c       ", 6, 0, 0, 0, ""},
        {"1 2 3 h", 0, "h       ", 1, 1, 2, 3, ""},
        {"0.0 0.0 0.0 c f", 0, "c f     ", 6, 0, 0, 0, ""},
        {"c f 0.0 0.0 0.0", 0, "c f     ", 6, 0, 0, 0, ""},
        {"Cl Ab-initio 1 2 3", 0, "cl Ab-in", 17, 1, 2, 3, ""},
        {"  -1.5d0 2.E1 .25 q", 0, "q       ", 0, -1.5, 20, 0.25, ""},
        {"4 5 6 X", 0, "x       ", 0, 4, 5, 6, ""},
        {"c 1.0 2.0 3.0 f", -1, nullptr, 0, 0, 0, 0, " illegal coordinate specification \n"},
        {"0.0 0.0 0.0 zz", -1, "        ", -1, 0, 0, 0, " no element symbol specified for atom    1"},
        // no symbol and no number first: every coordinate read meets the same word
        {"zz 0.0 0.0 0.0", -1, nullptr, 0, 0, 0, 0, " illegal coordinate specification \n"},
        // a tab separates no words: the first two numbers make one word that is no number
        {"0.0\t1.0 2.0 3.0 h", -1, nullptr, 0, 0, 0, 0, " illegal coordinate specification \n"},
        // words that read as numbers but are none a structure can have
        {"nan 0 0 h", -1, nullptr, 0, 0, 0, 0, " illegal coordinate specification \n",
         "coordinate is not a finite number, in line 1 of $coord in control: nan 0 0 h"},
        {"o 0 -Infinity 0", -1, nullptr, 0, 0, 0, 0, " illegal coordinate specification \n",
         "coordinate is not a finite number, in line 1 of $coord in control: o 0 -Infinity 0"},
        {"0 0 1d999 c", -1, nullptr, 0, 0, 0, 0, " illegal coordinate specification \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        workdir w("coord_lines");
        write("control", std::string("$coord\n") + c.line + "\n$end\n");
        structure s;
        std::int64_t nq = 0, error = 0;
        std::ostringstream out;
        std::string why;
        testing::internal::CaptureStdout();
        rdxyz("control", s, nq, error, false, true, out, &why);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, c.error);
        if (c.why) {
            EXPECT_EQ(why, c.why);
        }
        EXPECT_NE(out.str().find(c.printed), std::string::npos) << out.str();
        if (c.error == 0) {
            EXPECT_EQ(out.str(), "");
        }
        if (!c.symbol) continue;
        ASSERT_EQ(s.natoms, 1);
        EXPECT_EQ(s.symbol[0], c.symbol);
        EXPECT_EQ(s.charge[0], c.charge);
        EXPECT_EQ(s.x(1, 1), c.x);
        EXPECT_EQ(s.x(2, 1), c.y);
        EXPECT_EQ(s.x(3, 1), c.z);
    }
}

// The group as a whole: comment and empty lines pass, a grown record holds exactly the atoms, the
// question-mark note names the file read, and a group or file without atoms reports them missing.
TEST(Coord, GroupForms) {
    workdir w("coord_group");
    write("control", "$coord ?\n 0 0 0 o\n# a comment\n\n 0 1.4 1.1 h\n 0 -1.4 1.1 h\n$end\n");
    structure s;
    std::int64_t nq = 0, error = 0;
    std::ostringstream out;
    rdxyz("control", s, nq, error, false, true, out);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(nq, 1);
    EXPECT_EQ(s.natoms, 3);
    EXPECT_EQ(s.mxatoms, 3);
    EXPECT_EQ(s.x(2, 3), -1.4);
    EXPECT_EQ(s.xyzinp, s.xyz);
    EXPECT_EQ(out.str(), " reading data block $coord from file <control>\n");

    // without growth the record keeps its capacity and the read stops at the first atom too many
    structure small;
    sys_struct::allocate_struct(2, small);
    small.natoms = 0;
    nq = 0;
    std::ostringstream full;
    rdxyz("control", small, nq, error, false, false, full);
    EXPECT_EQ(error, -2);
    EXPECT_NE(full.str().find(" number of atoms     3 exceeds the current limit of     2\n"),
              std::string::npos)
        << full.str();

    // a referenced file without the group line is refused by the reference lookup, with its own note
    for (const char* control : {"$coord\n# nothing here\n$end\n", "$coord file=atoms\n$end\n"}) {
        SCOPED_TRACE(control);
        write("control", control);
        write("atoms", "# no group in this file\n$end\n");
        structure e;
        std::ostringstream missing;
        nq = 0;
        testing::internal::CaptureStdout();
        rdxyz("control", e, nq, error, false, true, missing);
        const std::string note = testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, 1);
        EXPECT_EQ(e.natoms, 0);
        if (std::string_view(control).find("file=") == std::string_view::npos)
            EXPECT_EQ(missing.str(), " missing coordinates \n");
        else
            EXPECT_NE(note.find(" keyword $coord  missing in file <atoms>"), std::string::npos) << note;
    }

    write("control", "$coord type=xyz\n 0 0 0 h\n$end\n");
    structure t;
    std::ostringstream unknown;
    std::string stop;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        rdxyz("control", t, nq, error, false, true, unknown);
    } catch (const fatal& f) {
        stop = f.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop, "fatal error in routine rdxyz.");
    EXPECT_NE(unknown.str().find("\n Error in $coord: unknown coordinate file type xyz"), std::string::npos)
        << unknown.str();
}

TEST(Car, AtomsInBohrWithTheirElements) {
    workdir w("car");
    write("mol.car",
          car_file(3, car_atom("O1", 0.0, 0.0, 0.1173, "O ") + car_atom("H1", 0.0, 0.7572, -0.4692, "H ") +
                          car_atom("H2", 0.0, -0.7572, -0.4692, "h ")));
    write("control", "$coord type = car  file=mol.car\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    ASSERT_EQ(s.natoms, 3);
    EXPECT_EQ(s.symbol[0].substr(0, 2), "O ");
    EXPECT_EQ(s.charge[0], 8.0);
    EXPECT_EQ(s.charge[2], 1.0);
    EXPECT_DOUBLE_EQ(s.x(2, 2), 0.7572 / 0.529177);
    EXPECT_DOUBLE_EQ(s.x(3, 1), 0.1173 / 0.529177);
    // version 1 takes the element from the atom name, the second character blanked when it is a capital
    // letter or a digit
    write("mol.car", car_file(1, car_atom("CA1 ", 1, 2, 3, "xx") + car_atom("Cl2 ", 0, 0, 0, "xx")));
    structure s1;
    rdstructure("control", p, false, s1, std::cout);
    ASSERT_EQ(s1.natoms, 2);
    EXPECT_EQ(s1.charge[0], 6.0);
    EXPECT_EQ(s1.charge[1], 17.0);
}

// Cartesian to fractional: the matrix is applied, the periodic components are wrapped into [0, 1) beyond
// the tolerance, exactly 1 becomes 0, and the non-periodic component stays as computed.
TEST(Fractional, WrapsThePeriodicComponentsOnly) {
    const mat3 m = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 1.0}; // a 2 x 4 x 1 cell
    struct frac_case {
        double f, tol, want;
    };
    const frac_case cases[] = {{1.0, 0.0, 0.0},     {-0.25, 0.0, 0.75}, {1.6, 0.0, 0.6}, {-1.5, 0.0, 0.5},
                               {-0.05, 0.1, -0.05}, {1.05, 0.1, 1.05},  {2.5, 0.1, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        const std::vector<double> xyz = {2.0 * c.f, 4.0 * c.f, c.f};
        std::vector<double> f(3);
        xyz2frc(1, 2, c.tol, m, xyz, f);
        EXPECT_NEAR(f[0], c.want, 1e-14);
        EXPECT_NEAR(f[1], c.want, 1e-14);
        EXPECT_EQ(f[2], c.f);
    }
}

// The coordinate type of $coord: the value after "type" and "=", also on a later line of the group; no
// word gives found 0 without an error; a missing group or file gives error 1 and its message.
TEST(Coord, TypeOfTheGroup) {
    workdir w("typco");
    struct type_case {
        const char* control;
        std::int64_t found, error;
        const char* value;
        const char* printed;
    };
    const type_case cases[] = {
        {"$coord type=car\n$end\n", 1, 0, "car", ""},
        {"$coord file=mol.car type = car\n$end\n", 1, 0, "car", ""},
        {"$coord file=mol.car\n  type = car  other\n$end\n", 1, 0, "car", ""},
        {"$coord\n 0 0 0 h\n$end\n", 0, 0, "", ""},
        {"$coord\n$next type=car\n$end\n", 0, 0, "", ""},
        // a comment inside the group is no option, and "$end" ends the search like any group line
        {"$coord\n# type=xyz was tried first\n 0 0 0 h\n$end\n", 0, 0, "", ""},
        {"$coord\n# an old note\n  type=car\n$end\n", 1, 0, "car", ""},
        {"$coord\n 0 0 0 h\n$end\n type=car\n", 0, 0, "", ""},
        {"$title\n$end\n", 0, 1, "", "\ntypco> keyword $coord  missing in file <control>\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        write("control", c.control);
        std::string value;
        std::int64_t found = -1, error = -1;
        std::ostringstream out;
        typco("control", "$coord ", "type", value, found, error, out);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(std::string(trim_right(value)), c.value);
        EXPECT_EQ(out.str(), c.printed);
    }
    std::string value;
    std::int64_t found = -1, error = -1;
    std::ostringstream out;
    typco("nofile", "$coord ", "type", value, found, error, out);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(out.str(), "\ncould not open file <nofile>\n\n");
}

// Nuclear gyromagnetic ratios (10^7 rad T^-1 s^-1) of nuclides with spin; an even-even nucleus has none.
TEST(Gyromag, TableEntries) {
    struct nuclide {
        std::int64_t a, z;
        double gamma;
    };
    const nuclide cases[] = {{1, 1, 26.7522208}, {2, 1, 4.10662919}, {3, 1, 28.5349865},  {3, 2, -20.3789473},
                             {9, 4, -3.75966},   {13, 6, 6.728286},  {15, 7, -2.7126189}, {19, 9, 25.1815},
                             {31, 15, 10.8394},  {53, 24, -1.51518}, {12, 6, 0.0},        {16, 8, 0.0}};
    for (const auto& c : cases)
        EXPECT_EQ(gyromag(c.a, c.z), c.gamma) << c.a << " " << c.z;
}

TEST(Car, RecordHoldsAsManyAtomsAsItsCapacity) {
    workdir w("car_cap");
    write("mol.car", car_file(3, car_atom("H1", 0, 0, 0, "H ") + car_atom("H2", 0, 0, 1, "H ")));
    structure s;
    sys_struct::allocate_struct(2, s);
    s.natoms = 0;
    std::int64_t nline = 0, unit = file_utils::getunit("mol.car");
    rdcar("mol.car", s, 2, nline, unit, false, std::cout);
    file_utils::releaseunit(unit);
    EXPECT_EQ(s.natoms, 2);
    EXPECT_EQ(nline, 2);
    structure t;
    sys_struct::allocate_struct(1, t);
    t.natoms = 0;
    unit = file_utils::getunit("mol.car");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(rdcar("mol.car", t, 1, nline, unit, false, std::cout), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    file_utils::releaseunit(unit);
    EXPECT_NE(out.find(" Too Many Atoms "), std::string::npos);
}

// The record's copy keeps the image's capacity and the entries beyond the original's atoms, copies the
// periodic part also without atoms, and refuses an image too small; the size counts 69 words and the
// allocated per-atom arrays.
TEST(StructureRecord, CopyAndSize) {
    structure o, im, never;
    sys_struct::allocate_struct(3, o);
    for (std::int64_t i = 1; i <= 3; ++i)
        o.charge[std::size_t(i - 1)] = double(i);
    o.nper = 2;
    sys_struct::allocate_struct(5, im);
    im.charge[3] = im.charge[4] = -7.0;
    sys_struct::copy_struct(o, im);
    EXPECT_EQ(im.natoms, 3);
    EXPECT_EQ(im.mxatoms, 5);
    EXPECT_EQ(im.charge[2], 3.0);
    EXPECT_EQ(im.charge[3], -7.0);
    EXPECT_EQ(im.nper, 2);
    structure empty, small;
    empty.nper = 1;
    sys_struct::copy_struct(empty, small);
    EXPECT_EQ(small.natoms, 0);
    EXPECT_EQ(small.nper, 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(sys_struct::copy_struct(o, small), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("image%mxatoms < original%natoms in copy_struct!"), std::string::npos) << out;
    structure ten;
    sys_struct::allocate_struct(10, ten);
    EXPECT_EQ(sys_struct::sizeof_struct(ten), 219);
    EXPECT_EQ(sys_struct::sizeof_struct(never), 69);
}

// Allocation sets both counts to n as given, sizes the arrays for max(n, 0), zeroes and blanks them,
// and leaves the periodic part alone; freeing sets the counts to 0 and also leaves the cell alone.
TEST(StructureRecord, AllocateAndFreeKeepThePeriodicPart) {
    structure s;
    s.nper = 3;
    s.cell[0] = 9.5;
    sys_struct::allocate_struct(3, s);
    EXPECT_EQ(s.natoms, 3);
    EXPECT_EQ(s.mxatoms, 3);
    EXPECT_EQ(s.symbol, std::vector<std::string>(3, std::string(8, ' ')));
    EXPECT_EQ(s.xyz, std::vector<double>(9, 0.0));
    EXPECT_EQ(s.xyzinp, std::vector<double>(9, 0.0));
    EXPECT_EQ(s.isotop, std::vector<std::int64_t>(3, 0));
    EXPECT_TRUE(s.llatvec);
    EXPECT_EQ(s.nper, 3);
    EXPECT_EQ(s.cell[0], 9.5);
    sys_struct::deallocate_struct(s);
    EXPECT_EQ(s.natoms, 0);
    EXPECT_EQ(s.mxatoms, 0);
    EXPECT_TRUE(s.xyz.empty() && s.symbol.empty());
    EXPECT_EQ(s.nper, 3);
    EXPECT_EQ(sys_struct::sizeof_struct(s), 69);
    structure neg;
    sys_struct::allocate_struct(-2, neg);
    EXPECT_EQ(neg.natoms, -2);
    EXPECT_EQ(neg.mxatoms, -2);
    EXPECT_TRUE(neg.xyz.empty() && neg.charge.empty() && neg.symbol.empty());
    EXPECT_EQ(sys_struct::sizeof_struct(neg), 69);
    structure never;
    never.natoms = 4;
    never.mxatoms = 4;
    sys_struct::deallocate_struct(never);
    EXPECT_EQ(never.natoms, 0);
    EXPECT_EQ(never.mxatoms, 0);
}

// The per-atom value list: allocation leaves the count in use alone, a copy takes the original's count
// and values and keeps the image's capacity, and an image too small is refused.
TEST(StructureRecord, MemgeoCopy) {
    sys_struct::memgeo o, im, small;
    o.natoms = 2;
    sys_struct::allocate_memgeo(3, o);
    EXPECT_EQ(o.natoms, 2);
    EXPECT_EQ(o.mxatoms, 3);
    o.values = {1.5, -2.5, 9.0};
    sys_struct::allocate_memgeo(4, im);
    im.values[2] = 7.0;
    sys_struct::copy_memgeo(o, im);
    EXPECT_EQ(im.natoms, 2);
    EXPECT_EQ(im.mxatoms, 4);
    EXPECT_EQ(im.values, (std::vector<double>{1.5, -2.5, 7.0, 0.0}));
    sys_struct::allocate_memgeo(1, small);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(sys_struct::copy_memgeo(o, small), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("image%mxatoms < original%natoms in copy_memgeo!"), std::string::npos) << out;
    sys_struct::deallocate_memgeo(im);
    EXPECT_EQ(im.mxatoms, 0);
    EXPECT_EQ(im.natoms, 2);
}

// An atom line the car reader cannot take stops the run, naming what is wrong: an unknown element, or a
// coordinate that is no finite number (the fixed fields read "NaN" and "Infinity" as numbers).
TEST(Car, BadAtomLinesStop) {
    std::string infinite = car_atom("C1", 0, 0, 0, "C ");
    infinite.replace(infinite.find("    0.000000000"), 15, "       Infinity");
    const struct {
        std::string atoms, message;
    } cases[] = {
        {car_atom("X1", 0, 0, 0, "Xx"), "  Unknown atomic symbol in CAR file: Xx"},
        {infinite, "  Coordinate that is not a finite number in CAR file:   C1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atoms);
        workdir w("car_bad");
        write("mol.car", car_file(3, c.atoms));
        write("control", "$coord type=car file=mol.car\n$end\n");
        structure s;
        mpiparam p;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(rdstructure("control", p, false, s, std::cout), fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

} // namespace
