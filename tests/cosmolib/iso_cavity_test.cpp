// The isodensity and isorad cavities: the box frame and its derivatives, the cavity function and its
// position derivatives against central differences, the triangulated surface of one atom against the
// sphere (closure, area 4 pi R^2, volume 4 pi R^3 / 3), the segments' edge cases, and the Born energy of
// a charge in the isorad cavity (closed form of the conductor-like model).
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/dophi.hpp"
#include "cosmolib/iso_cavity.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include "cosmo_fixtures.hpp"
#include "scratch_dir.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

namespace {

using i64 = std::int64_t;
namespace cm = qx::cosmo_module;
namespace fs = std::filesystem;

std::vector<double> molecule() {
    return {0.1, -0.2, 0.3, 2.4, 0.5, -0.1, -1.3, 2.1, 0.4, 0.7, -1.9, 1.6, -0.4, 0.3, -2.2};
}

TEST(IsoFrame, AxesAndTheirDerivatives) {
    auto xyz = molecule();
    const i64 n = 5;
    const auto b = qx::cosmo::get_bvec(xyz, n);
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            double d = 0.0;
            for (int i = 0; i < 3; ++i)
                d += b.bvec[std::size_t(3 * k + i)] * b.bvec[std::size_t(3 * l + i)];
            EXPECT_NEAR(d, k == l ? 1.0 : 0.0, 1e-12);
        }
    const double h = 1e-5;
    for (i64 a = 0; a < n; ++a)
        for (int j = 0; j < 3; ++j) {
            auto p = xyz, m = xyz;
            p[std::size_t(3 * a + j)] += h;
            m[std::size_t(3 * a + j)] -= h;
            const auto bp = qx::cosmo::get_bvec(p, n), bm = qx::cosmo::get_bvec(m, n);
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) {
                    const double num =
                        (bp.bvec[std::size_t(3 * k + i)] - bm.bvec[std::size_t(3 * k + i)]) / (2 * h);
                    EXPECT_NEAR(b.dbvec[std::size_t(i + 3 * (a + n * (j + 3 * k)))], num, 1e-6)
                        << a << j << k << i;
                }
        }
    // extents: the farthest atom on each side, its full distance
    double c[3] = {0, 0, 0};
    for (i64 a = 0; a < n; ++a)
        for (int d = 0; d < 3; ++d)
            c[d] += xyz[std::size_t(3 * a + d)] / 5.0;
    for (int d = 0; d < 3; ++d)
        EXPECT_NEAR(b.centre[d], c[d], 1e-14);
    EXPECT_GT(b.idx_hi[0], 0);
}

// Frames derived by hand: e2 points away from the atom farthest from the first axis (the first of two
// equally far), e3 = e1 x w; a linear molecule takes as w the Cartesian axis along which e1 is smallest
// (y on an x-axis molecule, z on one along x = y, whose first axis points to the first of its two
// equally far atoms), and the extents skip atoms perpendicular to an axis.
TEST(IsoFrame, HandDerivedAxesAndExtents) {
    const double h = 1.0 / std::sqrt(2.0);
    struct frame_case {
        std::vector<double> xyz;
        double bvec[9];
        i64 hi[3], lo[3];
    };
    const frame_case cases[] = {
        {{2, 0, 0, -1, 1, 0, -1, -1, 0}, {1, 0, 0, 0, -1, 0, 0, 0, 1}, {1, 3, 0}, {2, 2, 0}},
        {{-2, 0, 0, 0, 0, 0, 3, 0, 0}, {1, 0, 0, 0, -1, 0, 0, 0, 1}, {3, 0, 0}, {1, 0, 0}},
        {{-1, -1, 0, 2, 2, 0}, {-h, -h, 0, 0, 0, -1, -h, h, 0}, {1, 0, 0}, {2, 0, 0}},
    };
    for (const auto& c : cases) {
        const i64 n = i64(c.xyz.size() / 3);
        const auto b = qx::cosmo::get_bvec(c.xyz, n);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(b.bvec[std::size_t(k)], c.bvec[k], 1e-14) << n << " " << k;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(b.idx_hi[k], c.hi[k]) << n << " axis " << k;
            EXPECT_EQ(b.idx_lo[k], c.lo[k]) << n << " axis " << k;
        }
    }
    // the distances are the full ones from the centroid: sqrt(2) for the two atoms on the second axis
    const auto b = qx::cosmo::get_bvec(cases[0].xyz, 3);
    EXPECT_NEAR(b.dist_hi[1], std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(b.dist_lo[1], std::sqrt(2.0), 1e-14);
    EXPECT_EQ(b.dist_hi[2], 0.0);
}

TEST(IsoFrame, EdgeCases) {
    // one atom: identity, no extents
    const auto one = qx::cosmo::get_bvec({1.0, 2.0, 3.0}, 1);
    EXPECT_EQ(one.bvec, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(one.centre[2], 3.0);
    EXPECT_EQ(one.idx_hi[0] + one.idx_lo[0], 0);
    // a linear molecule along x: the fallback axis, no extents across it
    const auto lin = qx::cosmo::get_bvec({-2.0, 0, 0, 0, 0, 0, 3.0, 0, 0}, 3);
    EXPECT_NEAR(std::fabs(lin.bvec[0]), 1.0, 1e-14);
    for (int k = 1; k < 3; ++k)
        EXPECT_EQ(lin.idx_hi[k] + lin.idx_lo[k], 0) << k;
    // the atom at the centroid is never an extent atom
    EXPECT_NE(lin.idx_hi[0], 2);
    EXPECT_NE(lin.idx_lo[0], 2);
    // two atoms equally far from the centroid: the lower-numbered one gives the first axis; the extents
    // record full distances
    const auto tie = qx::cosmo::get_bvec({-2.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 1.0, 0.0}, 3);
    const double r = std::sqrt(4.0 + 1.0 / 9.0);
    EXPECT_NEAR(tie.bvec[0], -2.0 / r, 1e-14);
    EXPECT_NEAR(tie.bvec[1], -1.0 / 3.0 / r, 1e-14);
    EXPECT_EQ(tie.idx_hi[0], 1);
    EXPECT_EQ(tie.idx_lo[0], 2);
    EXPECT_NEAR(tie.dist_hi[0], r, 1e-14);
    EXPECT_NEAR(tie.dist_lo[0], r, 1e-14);
    // all atoms at one point: no axis, a stop instead of a division by zero
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(qx::cosmo::get_bvec({1, 1, 1, 1, 1, 1}, 2), qx::fatal);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("all atoms sit at one point"), std::string::npos);
}

struct function_fixture {
    std::vector<double> xyz = molecule(), srad = {3.9, 2.9, 3.3, 2.6, 3.5},
                        deniso = {0.001, 0.002, 0.001, 0.003, 0.0015};
    qx::cosmo::cavity_function_input in;
    function_fixture() {
        in.xyz = &xyz;
        in.srad = &srad;
        in.rsolv = 1.0;
        in.deniso = &deniso;
        in.natoms = 5;
    }
};

TEST(IsoFunction, PositionDerivativesAndEdgeCases) {
    function_fixture fx;
    std::vector<double> dpos, dummy;
    const double p[3] = {1.1, 0.9, 1.4};
    qx::cosmo::calc_rad_based_func(fx.in, p, dpos);
    const double h = 1e-6;
    for (i64 a = 0; a < 5; ++a)
        for (int j = 0; j < 3; ++j) {
            function_fixture q;
            q.xyz[std::size_t(3 * a + j)] += h;
            const double fp = qx::cosmo::calc_rad_based_func(q.in, p, dummy);
            q.xyz[std::size_t(3 * a + j)] -= 2 * h;
            const double fm = qx::cosmo::calc_rad_based_func(q.in, p, dummy);
            EXPECT_NEAR(dpos[std::size_t(3 * a + j)], (fp - fm) / (2 * h), 1e-6) << a << " " << j;
        }
    // one atom at its bare radius: ln(1 + 2 exp(-60)); far from every atom: ln(3 exp(-60))
    std::vector<double> x1 = {0, 0, 0}, r1 = {3.0};
    qx::cosmo::cavity_function_input one;
    one.xyz = &x1;
    one.srad = &r1;
    one.rsolv = 1.0;
    one.natoms = 1;
    const double on[3] = {2.0, 0, 0}, far[3] = {11.0, 0, 0};
    EXPECT_NEAR(qx::cosmo::calc_rad_based_func(one, on, dummy), std::log(1.0 + 2.0 * std::exp(-60.0)), 1e-15);
    EXPECT_NEAR(qx::cosmo::calc_rad_based_func(one, far, dummy), std::log(3.0 * std::exp(-60.0)), 1e-12);
    // the isodensity function: sign far from the surface without the density, clamped logarithm near it
    int calls = 0;
    double rho = 0.0;
    fx.in.rho = [&](const double*) {
        ++calls;
        return rho;
    };
    const double outside[3] = {30.0, 0, 0};
    EXPECT_EQ(qx::cosmo::calc_pseudodens(fx.in, outside, 2, dummy), -1.0);
    EXPECT_EQ(calls, 0);
    const double near[3] = {0.1 + 2.9, -0.2, 0.3};
    EXPECT_EQ(qx::cosmo::calc_pseudodens(fx.in, near, 2, dummy), -10.0); // rho 0
    rho = -1e-3;
    EXPECT_EQ(qx::cosmo::calc_pseudodens(fx.in, near, 2, dummy), -10.0); // an indefinite density
    // one atom: the isodensity value itself is the zero level, e^2 times it gives 2, far above it the clamp
    std::vector<double> iso1 = {0.002};
    one.deniso = &iso1;
    one.rho = fx.in.rho;
    const double at1[3] = {2.05, 0, 0};
    const struct {
        double rho, f;
    } levels[] = {{0.002, 0.0}, {0.002 * std::exp(2.0), 2.0}, {1e5, 10.0}, {1e-9, -10.0}};
    for (const auto& l : levels) {
        rho = l.rho;
        EXPECT_NEAR(qx::cosmo::calc_pseudodens(one, at1, 2, dummy), l.f, 1e-12) << l.rho;
    }
    EXPECT_GT(calls, 0);
    // mode 1, and mode 2 with the isorad flag, give the radius-based function
    const double f1 = qx::cosmo::calc_pseudodens(fx.in, near, 1, dummy);
    EXPECT_EQ(f1, qx::cosmo::calc_rad_based_func(fx.in, near, dummy));
    fx.in.isorad = true;
    EXPECT_EQ(qx::cosmo::calc_pseudodens(fx.in, near, 2, dummy), f1);
}

// Of 21 atoms at one scaled distance (2) from the point only 20 enter the radius-based function: each
// newcomer ties ahead of the atoms before it, so the first atom is the one left out. The atoms sit at
// integer offsets of length 5 (so their distances are equal to the last bit), in no symmetric pattern,
// so leaving out another one gives another value.
TEST(IsoFunction, TheNearestTwentyAtomsAndTiesToTheLaterAtom) {
    const double rad = 2.5, rsolv = 0.5;
    const std::vector<std::array<double, 3>> v = {
        {5, 0, 0},  {0, 5, 0},  {0, 0, 5},  {-5, 0, 0}, {3, 4, 0},   {4, 3, 0},  {3, 0, 4},
        {0, 3, 4},  {-3, 4, 0}, {4, 0, -3}, {0, -4, 3}, {-4, -3, 0}, {3, -4, 0}, {0, 4, -3},
        {-3, 0, 4}, {4, -3, 0}, {0, -5, 0}, {-4, 0, 3}, {3, 0, -4},  {0, 3, -4}, {-3, -4, 0}};
    std::vector<double> xyz, srad;
    for (const auto& x : v) {
        xyz.insert(xyz.end(), x.begin(), x.end());
        srad.push_back(rad + rsolv);
    }
    qx::cosmo::cavity_function_input in;
    in.xyz = &xyz;
    in.srad = &srad;
    in.rsolv = rsolv;
    in.natoms = 21;
    // closed form over atoms first..last (from 0): three slot terms exp(-15) and the pair terms
    // 5 q^4 exp(-18), q = 1 - v_i.v_j / rad^2
    const auto over = [&](std::size_t first, std::size_t last) {
        double s = 3.0 * std::exp(-15.0);
        for (std::size_t i = first; i <= last; ++i)
            for (std::size_t j = i + 1; j <= last; ++j) {
                const double c = (v[i][0] * v[j][0] + v[i][1] * v[j][1] + v[i][2] * v[j][2]) / (rad * rad);
                s += 5.0 * std::pow(1.0 - c, 4) * std::exp(-18.0);
            }
        return std::log(s);
    };
    std::vector<double> dpos;
    const double p[3] = {0.0, 0.0, 0.0};
    const double f = qx::cosmo::calc_rad_based_func(in, p, dpos);
    EXPECT_NEAR(f, over(1, 20), 1e-12);
    EXPECT_GT(std::fabs(over(0, 19) - over(1, 20)), 1e-3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(dpos[std::size_t(c)], 0.0);
    EXPECT_NE(dpos[3] * dpos[3] + dpos[4] * dpos[4] + dpos[5] * dpos[5], 0.0);
}

// The cell matrix of two segments of one cell each (area pi, equivalent radius 1) with disex 3: the self
// term 2.2 sqrt(pi)/sqrt(w), the cells' own interaction up to disex - 1, the blend into 1/d above it, and
// 1/d from disex on.
TEST(IsoAmat, CellKernelNearFieldAndBlend) {
    const double w = std::numbers::pi, disex = 3.0;
    const std::vector<double> ar = {w, w};
    const std::vector<i64> nar = {1, 1}, nset = {1, 2}, nsetf = {1, 2};
    const struct {
        double d, offset, expected; // segment centres d apart; the second cell off its centre by offset
    } cases[] = {
        {3.0, 0.5, 1.0 / 3.0},
        {2.0, 0.5, 1.0 / std::sqrt(4.25)},
        {2.5, 0.5, 0.5 / std::sqrt(6.5) + 0.5 / 2.5},
        {0.3, 0.0, 2.2 + 0.3 * (1.0 - 2.2)}, // within the mean equivalent radius: the linear part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        const std::vector<double> cosurf = {0, 0, 0, c.d, 0, 0}, cbas = {0, 0, 0, w, c.d, c.offset, 0, w};
        std::vector<double> amat(3, 0.0);
        qx::cosmo::iso_setamat(2, amat, cosurf, ar, cbas, nar, nset, nsetf, disex);
        EXPECT_NEAR(amat[0], 2.2, 1e-14);
        EXPECT_NEAR(amat[2], 2.2, 1e-14);
        EXPECT_NEAR(amat[1], c.expected, 1e-14);
    }
    std::vector<double> untouched = {7.0};
    qx::cosmo::iso_setamat(0, untouched, {}, {}, {}, {}, {}, {}, disex);
    EXPECT_EQ(untouched[0], 7.0);
}

// The triangle file of a hand-made surface as the surface construction writes it: the box header (origin,
// grid counts, unit axes, axis derivatives all dbvec), then one record per corner of each face with its
// vertex number from 0, its position and two grid-index triples.
template <std::size_t nv, std::size_t nf>
i64 write_triangles(const double (&corner)[nv][3], const i64 (&faces)[nf][3], const double (&origin)[3],
                    const i64 (&ngrid)[3], double dbvec) {
    i64 unit =
        qx::file_utils::open_seq("basis_points_itr.tmp", {.form = "unformatted", .status = "replace"});
    qx::fio::record_writer w;
    const double bvec[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    w.put(std::span<const double>(origin, 3));
    qx::fio::write_record(unit, w.bytes());
    w.clear();
    w.put(std::span<const i64>(ngrid, 3));
    qx::fio::write_record(unit, w.bytes());
    w.clear();
    w.put(std::span<const double>(bvec, 9));
    qx::fio::write_record(unit, w.bytes());
    w.clear();
    const std::vector<double> db(27, dbvec);
    w.put(std::span<const double>(db));
    qx::fio::write_record(unit, w.bytes());
    for (const auto& f : faces)
        for (i64 v : f) {
            w.clear();
            w << v << corner[v][0] << corner[v][1] << corner[v][2];
            for (int k = 0; k < 6; ++k)
                w << i64(1);
            qx::fio::write_record(unit, w.bytes());
        }
    return unit;
}

// The surface of one isorad sphere: closed, with the area and volume of the sphere in the limit.
class IsoSurface : public ScratchDir {};

TEST_F(IsoSurface, OneAtomIsClosedAndApproachesTheSphere) {
    const double R = 3.0; // bare radius
    std::vector<double> xyz = {0.2, -0.1, 0.05}, srad = {R + 1.0}, deniso = {0.001};
    qx::cosmo::cavity_function_input f;
    f.xyz = &xyz;
    f.srad = &srad;
    f.rsolv = 1.0;
    f.deniso = &deniso;
    f.isorad = true;
    f.natoms = 1;
    const double dx = 0.3 / 0.5291772083;
    double err_a[2], err_v[2];
    for (int k = 0; k < 2; ++k) {
        i64 unit =
            qx::file_utils::open_seq("basis_points_itr.tmp", {.form = "unformatted", .status = "replace"});
        testing::internal::CaptureStdout();
        const auto r = qx::cosmo::caviso(f, 1.05, dx / (k + 1), unit, true, qx::mpiparam{});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.nvert, r.ntri / 2 + 2) << k;
        // one record per vertex in the derivative file
        i64 cu = qx::file_utils::open_seq("cube_vertices_for_derivative.tmp",
                                          {.form = "unformatted", .status = "old"});
        std::vector<std::byte> rec;
        i64 records = 0;
        while (qx::fio::read_record(cu, rec) == 0)
            ++records;
        qx::file_utils::releaseunit(cu, "delete");
        EXPECT_EQ(records, r.nvert);
        qx::file_utils::releaseunit(unit, "delete");
        err_a[k] = r.area / (4 * std::numbers::pi * R * R) - 1.0;
        err_v[k] = r.volume / (4 * std::numbers::pi * R * R * R / 3) - 1.0;
    }
    EXPECT_LT(std::fabs(err_a[0]), 0.02);
    EXPECT_LT(std::fabs(err_v[0]), 0.02);
    EXPECT_GT(std::fabs(err_a[1]) / std::fabs(err_a[0]), 0.15);
    EXPECT_LT(std::fabs(err_a[1]) / std::fabs(err_a[0]), 0.5);
    EXPECT_LT(std::fabs(err_v[1]), std::fabs(err_v[0]));
}

// Segments of a hand-made surface: a surface of less than 0.01 bohr^2 leaves no segment to merge into,
// one of less than 0.001 bohr^2 no cell; a vertex of no triangle is left out.
TEST_F(IsoSurface, SegmentEdgeCases) {
    const auto write_surface = [](double size, i64& unit) {
        const double pts[3][3] = {{2.0, 0, 0}, {2.0, size, 0}, {2.0, 0, size}};
        const i64 face[1][3] = {{0, 1, 2}};
        unit = write_triangles(pts, face, {0, 0, 0}, {1, 1, 1}, 0.0);
    };
    struct seg_case {
        double size;
        const char* message;
    };
    // triangle areas size^2 / 2: 0.005 (cells of 0.0017) and 0.0002
    const seg_case cases[] = {{0.1, "ERROR: cannot find neighbor segment in iso_consts"},
                              {0.02, "isodensity surface smaller than 0.001 bohr**2"}};
    const std::vector<double> xyz = {0, 0, 0}, srad = {2.0};
    const std::vector<std::string> elem = {"c"};
    for (const auto& c : cases) {
        i64 unit = -1;
        write_surface(c.size, unit);
        qx::cosmo::iso_consts_input in;
        in.natoms = 1;
        in.xyz = &xyz;
        in.elem = &elem;
        in.srad = &srad;
        in.nvert = 4; // vertex 4 belongs to no triangle
        in.ntri = 1;
        in.iunit = unit;
        in.idim = 200;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(qx::cosmo::iso_consts(in, qx::mpiparam{}), qx::fatal) << c.size;
        testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        qx::file_utils::releaseunit(unit, "delete");
    }
}

// The octahedron of corners at +-2 bohr on the axes, and the segment input of its statistics run for
// atoms at xyz.
const double octahedron_corner[6][3] = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}};
const i64 octahedron_faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                    {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};

qx::cosmo::iso_consts_input octahedron_input(const std::vector<double>& xyz,
                                             const std::vector<std::string>& elem,
                                             const std::vector<double>& srad, i64 unit) {
    qx::cosmo::iso_consts_input in;
    in.natoms = i64(srad.size());
    in.xyz = &xyz;
    in.elem = &elem;
    in.srad = &srad;
    in.nvert = 6;
    in.ntri = 8;
    in.idim = 400;
    in.iunit = unit;
    in.stati = true;
    return in;
}

// An octahedron of corners at +-2 bohr on the axes around one atom: each corner's cell holds a third of
// its four faces (4/3 of 2 sqrt 3) with its centre at (7 c + 5 P) / 12 = 11/18 P (c the mean of the
// four face centroids, P/3); every cell becomes a segment of its own. In the isorad cavity the
// centres are pushed out to the bare radius and the surface data go into the transfer file, which stays
// untouched when the vertex file is missing.
TEST_F(IsoSurface, OctahedronCellsSegmentsAndTransferData) {
    const auto& corner = octahedron_corner;
    const std::vector<double> xyz = {0, 0, 0}, srad = {2.0};
    const std::vector<std::string> elem = {"c"};
    i64 unit = write_triangles(corner, octahedron_faces, {-3, -3, -3}, {7, 8, 9}, 0.25);
    auto in = octahedron_input(xyz, elem, srad, unit);
    in.cosdat = "cosmo_transfer.tmp";
    const auto st = qx::cosmo::iso_consts(in, qx::mpiparam{});
    EXPECT_EQ(st.nps, 6);
    EXPECT_GE(st.npsmax, 92 + 6); // the seeds of the first pass, then the segments of all atoms
    in.stati = false;
    in.idim = st.npsmax;
    const auto r = qx::cosmo::iso_consts(in, qx::mpiparam{});
    const double cell = 4.0 / 3.0 * 2.0 * std::sqrt(3.0);
    ASSERT_EQ(r.nps, 6);
    EXPECT_EQ(r.nbas, 6);
    std::vector<i64> listed;
    for (i64 k = 0; k < 6; ++k) {
        EXPECT_NEAR(r.ar[std::size_t(k)], cell, 1e-12);
        EXPECT_EQ(r.nar[std::size_t(k)], 1);
        EXPECT_EQ(r.iatsp[std::size_t(k)], 1);
        const i64 b = r.nset[std::size_t(r.nsetf[std::size_t(k)] - 1)];
        listed.push_back(b);
        const double* c = &r.cbas[std::size_t(4 * (b - 1))];
        EXPECT_NEAR(c[3], cell, 1e-12);
        for (int d = 0; d < 3; ++d) {
            EXPECT_NEAR(c[d], 11.0 / 18.0 * corner[b - 1][d], 1e-12) << b;
            EXPECT_NEAR(r.cosurf[std::size_t(3 * k + d)], c[d], 1e-12) << k;
        }
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<i64>{1, 2, 3, 4, 5, 6}));

    // isorad: no vertex file, so the run stops before writing a data set
    std::string method = "SCF";
    cm::cosmo_data init;
    cm::cosmo_file_io("init", init, std::nullopt, &method);
    in.isorad = true;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::cosmo::iso_consts(in, qx::mpiparam{}); }),
              "COSMO ERROR: cannot open file cube_vertices_for_derivative.tmp");
    std::vector<double> info(19, 0.0);
    EXPECT_NE(qxtest::fatal_text([&] { cm::cosmo_file_io_dble("read", info, 19, "isogrdinfo", in.cosdat); }),
              "");
    {
        i64 cu = qx::file_utils::open_seq("cube_vertices_for_derivative.tmp",
                                          {.form = "unformatted", .status = "replace"});
        for (i64 v = 0; v < 6; ++v) {
            qx::fio::record_writer w;
            for (i64 k = 0; k < 6; ++k)
                w << (10 * v + k);
            qx::fio::write_record(cu, w.bytes());
        }
        qx::file_utils::releaseunit(cu);
    }
    const auto ir = qx::cosmo::iso_consts(in, qx::mpiparam{});
    EXPECT_FALSE(fs::exists("cube_vertices_for_derivative.tmp"));
    ASSERT_EQ(ir.nps, 6);
    for (i64 k = 0; k < 6; ++k) {
        const double* c = &ir.cosurf[std::size_t(3 * k)];
        EXPECT_NEAR(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), 2.0, 1e-12) << k;
    }
    cm::cosmo_file_io_dble("read", info, 19, "isogrdinfo", in.cosdat);
    EXPECT_EQ(info, (std::vector<double>{8, 6, 6, 0.5, -3, -3, -3, 7, 8, 9, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    std::vector<i64> ip12(36, 0), tri(24, 0);
    cm::cosmo_file_io_int("read", ip12, 36, "ip12", in.cosdat);
    EXPECT_EQ(ip12[7], 11);
    EXPECT_EQ(ip12[35], 55);
    cm::cosmo_file_io_int("read", tri, 24, "itriangle", in.cosdat);
    EXPECT_EQ(tri[0], 1);
    EXPECT_EQ(tri[23], 6);
    qx::file_utils::releaseunit(unit, "delete");
}

// A triangle file that ends early or holds a record too short for what it should carry stops the run
// with the read message of that record, never with zeros in place of the values.
TEST_F(IsoSurface, TruncatedTriangleFileStops) {
    const std::vector<double> xyz = {0, 0, 0, 0.5, 0, 0}, srad = {2.0, 2.0}, srad1 = {2.0};
    const std::vector<std::string> elem = {"c", "c"};
    struct read_case {
        i64 natoms, ntri;
        bool empty;
        const char* message;
    };
    const read_case cases[] = {
        {1, 9, false, "COSMO: Error end of file reached (temp. file of vertices)"},
        {2, 8, false, "COSMO: Error reading dbvec"}, // the file's axis derivatives are those of one atom
        {1, 8, true, "COSMO: Error end of file reached (while reading origin)"},
    };
    for (const auto& c : cases) {
        i64 unit = write_triangles(octahedron_corner, octahedron_faces, {-3, -3, -3}, {7, 7, 7}, 0.0);
        if (c.empty) {
            qx::file_utils::releaseunit(unit, "delete");
            unit = qx::file_utils::open_seq("basis_points_itr.tmp",
                                            {.form = "unformatted", .status = "replace"});
        }
        auto in = octahedron_input(xyz, elem, c.natoms == 2 ? srad : srad1, unit);
        in.ntri = c.ntri;
        EXPECT_EQ(qxtest::fatal_text([&] { qx::cosmo::iso_consts(in, qx::mpiparam{}); }), c.message);
        qx::file_utils::releaseunit(unit, "delete");
    }
}

// Only the lower-case symbol "h" takes the hydrogen's seed grid: the statistics run's capacity holds the
// seeds of the first pass (32 for a hydrogen, 92 otherwise) plus at most one new segment per cell, plus
// the six segments of the octahedron.
TEST_F(IsoSurface, HydrogenSeedsOnlyForLowerCaseH) {
    const std::vector<double> xyz = {0, 0, 0}, srad = {2.0};
    struct seed_case {
        const char* symbol;
        i64 seeds;
    };
    const seed_case cases[] = {{"h", 32}, {"h       ", 32}, {"H", 92}, {"he", 92}, {"c", 92}};
    for (const auto& c : cases) {
        const std::vector<std::string> elem = {c.symbol};
        i64 unit = write_triangles(octahedron_corner, octahedron_faces, {-3, -3, -3}, {7, 7, 7}, 0.0);
        const auto st = qx::cosmo::iso_consts(octahedron_input(xyz, elem, srad, unit), qx::mpiparam{});
        EXPECT_EQ(st.nps, 6) << c.symbol;
        EXPECT_GE(st.npsmax, c.seeds + 6) << c.symbol;
        EXPECT_LE(st.npsmax, c.seeds + 12) << c.symbol;
        qx::file_utils::releaseunit(unit, "delete");
    }
}

// The octahedron with a sliver triangle on the edge from corner 1 to corner 3, whose third corner (vertex 7)
// lies near corner 1: the cell of vertex 7 (a third of the sliver's area) is below 0.001 bohr^2 and goes
// into the nearest cell, corner 1's. That cell then holds its four octahedron thirds, its third of the
// sliver and vertex 7's third, with the area-weighted centre of the two cells; corner 3's cell holds its
// own third of the sliver. The triangle corners of the transfer file follow the merge, the vertex
// numbers of the file stay.
TEST_F(IsoSurface, TinyCellGoesIntoTheNearestCell) {
    const double corner[7][3] = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2},
                                 {1.4, 0.6, 1e-4}};
    const i64 faces[9][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5},
                             {1, 2, 5}, {3, 1, 5}, {0, 3, 5}, {0, 2, 6}};
    i64 unit = write_triangles(corner, faces, {-3, -3, -3}, {7, 7, 7}, 0.0);
    {
        i64 cu = qx::file_utils::open_seq("cube_vertices_for_derivative.tmp",
                                          {.form = "unformatted", .status = "replace"});
        for (i64 v = 0; v < 7; ++v) {
            qx::fio::record_writer w;
            for (i64 k = 0; k < 6; ++k)
                w << v;
            qx::fio::write_record(cu, w.bytes());
        }
        qx::file_utils::releaseunit(cu);
    }
    std::string method = "SCF";
    cm::cosmo_data init;
    cm::cosmo_file_io("init", init, std::nullopt, &method);
    const std::vector<double> xyz = {0, 0, 0}, srad = {2.0};
    const std::vector<std::string> elem = {"c"};
    qx::cosmo::iso_consts_input in;
    in.natoms = 1;
    in.xyz = &xyz;
    in.elem = &elem;
    in.srad = &srad;
    in.nvert = 7;
    in.ntri = 9;
    in.idim = 400;
    in.isorad = true;
    in.cosdat = "cosmo_transfer.tmp";
    in.iunit = unit;
    const auto r = qx::cosmo::iso_consts(in, qx::mpiparam{});

    // the sliver: area A = |(P3 - P1) x (P7 - P1)| / 2, centroid c; each octahedron cell 4/3 of a face
    const double* p1 = corner[0];
    const double* p3 = corner[2];
    const double* p7 = corner[6];
    const double u[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const double v[3] = {p7[0] - p1[0], p7[1] - p1[1], p7[2] - p1[2]};
    const double area = 0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                         u[0] * v[1] - u[1] * v[0]);
    ASSERT_LT(area / 3.0, 0.001);
    const double cell = 4.0 / 3.0 * 2.0 * std::sqrt(3.0);
    ASSERT_EQ(r.nbas, 6);
    const double expect_area[6] = {cell + 2.0 * area / 3.0, cell, cell + area / 3.0, cell, cell, cell};
    for (i64 b = 0; b < 6; ++b)
        EXPECT_NEAR(r.cbas[std::size_t(4 * b + 3)], expect_area[b], 1e-12) << b;
    // the merged centre: the area-weighted mean of corner 1's cell and vertex 7's cell, each the
    // centroid (7 c + 5 P) / 12 of its quadrilaterals
    double c[3], m[3];
    for (int d = 0; d < 3; ++d) {
        c[d] = (p1[d] + p3[d] + p7[d]) / 3.0;
        m[d] = cell * 11.0 / 18.0 * p1[d] + area / 3.0 * (7.0 * c[d] + 5.0 * p1[d]) / 12.0 +
               area / 3.0 * (7.0 * c[d] + 5.0 * p7[d]) / 12.0;
        EXPECT_NEAR(r.cbas[std::size_t(d)], m[d] / expect_area[0], 1e-12) << d;
    }
    ASSERT_EQ(r.nps, 6);
    double total = 0.0;
    for (i64 k = 0; k < 6; ++k)
        total += r.ar[std::size_t(k)];
    EXPECT_NEAR(total, 8.0 * 2.0 * std::sqrt(3.0) + area, 1e-12);

    std::vector<i64> tri(27, 0), cbtri(27, 0);
    cm::cosmo_file_io_int("read", tri, 27, "itriangle", in.cosdat);
    cm::cosmo_file_io_int("read", cbtri, 27, "icbas_of_triang", in.cosdat);
    EXPECT_EQ(std::vector<i64>(tri.begin() + 24, tri.end()), (std::vector<i64>{1, 3, 7}));
    EXPECT_EQ(std::vector<i64>(cbtri.begin() + 24, cbtri.end()), (std::vector<i64>{1, 3, 1}));
    EXPECT_EQ(std::vector<i64>(cbtri.begin(), cbtri.begin() + 24), std::vector<i64>(tri.begin(), tri.begin() + 24));
    qx::file_utils::releaseunit(unit, "delete");
}

// The octahedron with a small triangle of 0.009 bohr^2 apart from it (40 degrees from the +x corner, beyond
// the reach of a segment): its three cells make a segment below 0.01 bohr^2, which the passes drop until the
// sixtieth and then keep, and which then goes into the nearest segment, the +x corner's. That segment takes
// the triangle's cells into its list (the lists after it move back), the areas add and the centre is the
// area-weighted mean; every other segment keeps its one cell, and every list still adds up to its area.
TEST_F(IsoSurface, SmallSegmentGoesIntoTheNearestSegment) {
    const double n = std::sqrt(1.0 + 0.64 + 0.04), h = 0.134;
    const double q[3] = {2.0 / n, 1.6 / n, 0.4 / n};
    // two tangent directions at q: along (-0.8, 1, 0) and q x that
    const double t1[3] = {-0.8 / std::sqrt(1.64), 1.0 / std::sqrt(1.64), 0.0};
    const double t2[3] = {(q[1] * t1[2] - q[2] * t1[1]) / 2.0, (q[2] * t1[0] - q[0] * t1[2]) / 2.0,
                          (q[0] * t1[1] - q[1] * t1[0]) / 2.0};
    double corner[9][3] = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}};
    for (int d = 0; d < 3; ++d) {
        corner[6][d] = q[d];
        corner[7][d] = q[d] + h * t1[d];
        corner[8][d] = q[d] + h * t2[d];
    }
    const i64 faces[9][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5},
                             {1, 2, 5}, {3, 1, 5}, {0, 3, 5}, {6, 7, 8}};
    i64 unit = write_triangles(corner, faces, {-3, -3, -3}, {7, 7, 7}, 0.0);
    const std::vector<double> xyz = {0, 0, 0}, srad = {2.0};
    const std::vector<std::string> elem = {"c"};
    std::ostringstream out;
    qx::cosmo::iso_consts_input in;
    in.natoms = 1;
    in.xyz = &xyz;
    in.elem = &elem;
    in.srad = &srad;
    in.nvert = 9;
    in.ntri = 9;
    in.idim = 400;
    in.iunit = unit;
    in.out = &out;
    in.stati = true;
    const auto st = qx::cosmo::iso_consts(in, qx::mpiparam{});
    EXPECT_EQ(st.nps, 7); // the statistics run keeps the small segment
    in.stati = false;
    in.idim = st.npsmax;
    const auto r = qx::cosmo::iso_consts(in, qx::mpiparam{});
    EXPECT_EQ(out.str().find("WARNING"), std::string::npos) << out.str();

    const double area = 0.5 * h * h, cell = 4.0 / 3.0 * 2.0 * std::sqrt(3.0);
    ASSERT_EQ(r.nbas, 9);
    ASSERT_EQ(r.nps, 6);
    i64 merged = 0;
    for (i64 k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const std::size_t kk = std::size_t(k - 1);
        std::vector<i64> list;
        double sum = 0.0;
        for (i64 p = 0; p < r.nar[kk]; ++p) {
            list.push_back(r.nset[std::size_t(r.nsetf[kk] + p - 1)]);
            sum += r.cbas[std::size_t(4 * (list.back() - 1) + 3)];
        }
        EXPECT_NEAR(sum, r.ar[kk], 1e-12);
        EXPECT_EQ(r.iatsp[kk], 1);
        std::sort(list.begin(), list.end());
        if (list.front() == 1) {
            merged = k;
            EXPECT_EQ(list, (std::vector<i64>{1, 7, 8, 9}));
            EXPECT_NEAR(r.ar[kk], cell + area, 1e-12);
            for (int d = 0; d < 3; ++d) {
                const double c = (corner[6][d] + corner[7][d] + corner[8][d]) / 3.0;
                EXPECT_NEAR(r.cosurf[3 * kk + std::size_t(d)],
                            (cell * 11.0 / 18.0 * corner[0][d] + area * c) / (cell + area), 1e-12)
                    << d;
            }
        } else {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_LE(list.front(), 6);
            EXPECT_NEAR(r.ar[kk], cell, 1e-12);
        }
    }
    EXPECT_GT(merged, 0);
    EXPECT_LT(merged, 6); // segments follow it, whose lists had to move
    qx::file_utils::releaseunit(unit, "delete");
}

// A box too small for the surface is grown until the surface is closed inside it (R = 3 on a grid of 0.5:
// grid points lie exactly on the sphere, where the function is exactly zero); segment arrays sized
// by allocate_nps below what the surface needs stop with the capacity message instead of overrunning.
TEST_F(IsoSurface, BoxRetriesAndCapacity) {
    std::vector<double> xyz = {0.0, 0.0, 0.0}, srad = {3.0}, deniso = {0.001};
    qx::cosmo::cavity_function_input f;
    f.xyz = &xyz;
    f.srad = &srad;
    f.isorad = true;
    f.natoms = 1;
    i64 unit = qx::file_utils::open_seq("basis_points_itr.tmp", {.form = "unformatted", .status = "replace"});
    // in a parallel run the processes meet after the header of every set-up and once at the end (without a
    // communicator each meeting is only named on the error stream)
    qx::mpiparam parallel;
    parallel.parallel = true;
    parallel.debug = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto r = qx::cosmo::caviso(f, 0.8, 0.5, unit, true, parallel);
    const std::string met = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("COSMO: try next box setup!"), std::string::npos);
    const auto occurrences = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(occurrences(met, "ignoring (smpi_barrier)"),
              occurrences(out, "COSMO: try next box setup!") + 2);
    EXPECT_EQ(r.nvert, r.ntri / 2 + 2);
    EXPECT_NEAR(r.area, 4 * std::numbers::pi * 9.0, 0.03 * 4 * std::numbers::pi * 9.0);
    // the file holds the header and the triangles of the last set-up only
    qx::fio::rewind(unit);
    std::vector<std::byte> rec;
    i64 records = 0;
    while (qx::fio::read_record(unit, rec) == 0)
        ++records;
    EXPECT_EQ(records, 4 + 3 * r.ntri);
    qx::file_utils::releaseunit(unit, "delete");
    qx::file_utils::remove_file("cube_vertices_for_derivative.tmp");

    cm::cosmo_data s;
    cm::cosmo_arrays a;
    s.natoms = 1;
    s.rsolv = 0.0;
    s.srad = {3.0};
    s.deniso = {0.001};
    s.isorad = true;
    s.allocate_nps = 10;
    std::string method = "SCF";
    cm::cosmo_file_io("init", s, std::nullopt, &method);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(qx::cosmo::iso_surfamat(true, s, a, 1, {0.0, 0.0, 0.0}, {"c"}, nullptr, qx::mpiparam{}),
                 qx::fatal);
    testing::internal::GetCapturedStderr();
    const std::string stop = testing::internal::GetCapturedStdout();
    EXPECT_NE(stop.find("ERROR: (nps) .gt. max. numb. of segments"), std::string::npos) << stop;
    EXPECT_NE(stop.find(" max. numb. of seg.:    20"), std::string::npos) << stop;
    EXPECT_FALSE(fs::exists("basis_points_itr.tmp"));
}

// A grid step so fine that two planes of the box cannot be held stops the run naming the remedy, instead of
// overflowing the node count or dying in the allocator.
TEST_F(IsoSurface, GridTooLargeForMemoryStops) {
    std::vector<double> xyz = {0.0, 0.0, 0.0}, srad = {3.0}, deniso = {0.001};
    qx::cosmo::cavity_function_input f;
    f.xyz = &xyz;
    f.srad = &srad;
    f.natoms = 1; // the isodensity cavity: the stop comes before the first density value

    i64 unit = qx::file_utils::open_seq("basis_points_itr.tmp", {.form = "unformatted", .status = "replace"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(qx::cosmo::caviso(f, 1.05, 1.0e-8, unit, false, qx::mpiparam{}), qx::fatal);
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("COSMO:ERROR cannot alloc. mem. for basis grid\n"
                       "Use a machine with more mem. or try a bigger dx value in $cosmo_isodens\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("COSMO: ERROR: not enough mem. for basis grid construction in caviso.f"),
              std::string::npos);
    qx::modtrace("reset");
    qx::file_utils::releaseunit(unit, "delete");
}

// A unit charge in the isorad cavity of one atom: the Born energy -1/(2R) of the conductor, total
// screening charge -1, and no scratch file left.
TEST_F(IsoSurface, BornEnergyInTheIsoradCavity) {
    cm::cosmo_data s;
    cm::cosmo_arrays a;
    const double R = 3.779452;
    s.natoms = 1;
    s.rsolv = 0.0;
    s.srad = {R};
    s.deniso = {0.001};
    s.isorad = true;
    s.nspa = 92;
    std::string method = "SCF";
    cm::cosmo_file_io("init", s, std::nullopt, &method);
    qx::cosmo::iso_surfamat(true, s, a, 1, {0.0, 0.0, 0.0}, {"c"}, nullptr, qx::mpiparam{});
    EXPECT_FALSE(fs::exists("basis_points_itr.tmp"));
    EXPECT_FALSE(fs::exists("cube_vertices_for_derivative.tmp"));
    EXPECT_GT(a.nps, 50);
    EXPECT_EQ(a.npspher, 0);
    EXPECT_NEAR(s.area, 4 * std::numbers::pi * R * R, 0.02 * 4 * std::numbers::pi * R * R);
    double area = 0.0;
    for (i64 k = 0; k < a.nps; ++k)
        area += a.ar[std::size_t(k)];
    EXPECT_NEAR(area, s.area, 1e-6 * s.area);
    cosmo_test::point_charge_solute solute({0.0, 0.0, 0.0, 1.0});
    s.iso_newcav = 0;
    s.isodens = false;
    qx::cosmo::dophi(solute.in, s, a);
    double q = 0.0;
    for (i64 k = 0; k < a.nps; ++k)
        q += a.qcos[std::size_t(k)];
    EXPECT_NEAR(q, -1.0, 0.01);
    EXPECT_NEAR(s.ediel, -1.0 / (2.0 * R), 0.02 / (2.0 * R));
}

// A pair of overlapping isorad spheres and a third far away: a closed cavity of two pieces is kept whole with
// the warning and the advice, or reduced to its larger piece with use_contcav. The A-matrix goes to amat.tmp
// only when asked for, and its factor to a1mat.tmp only with keep_amat.
TEST_F(IsoSurface, DisjunctIsoradPiecesAndTheMatrixFiles) {
    struct piece_case {
        bool contcav, write_amat, keep_amat;
    };
    i64 whole = 0;
    for (const piece_case& c : {piece_case{false, true, true}, piece_case{true, false, false}}) {
        SCOPED_TRACE(c.contcav ? "use_contcav" : "all pieces kept");
        fs::remove(qx::cosmo::local_name("amat.tmp"));
        fs::remove(qx::cosmo::local_name("a1mat.tmp"));
        cm::cosmo_data s;
        cm::cosmo_arrays a;
        std::ostringstream out;
        s.out = &out;
        s.natoms = 3;
        s.rsolv = 0.0;
        s.srad = {3.78, 3.78, 3.78};
        s.deniso = {0.001, 0.001, 0.001};
        s.isorad = true;
        s.nspa = 92;
        s.use_contcav = c.contcav;
        s.keep_amat = c.keep_amat;
        std::string method = "SCF";
        cm::cosmo_file_io("init", s, std::nullopt, &method);
        qx::cosmo::iso_surfamat(c.write_amat, s, a, 3, {0.0, 0.0, 0.0, 2.5, 0.0, 0.0, 30.0, 0.0, 0.0},
                                {"c", "c", "c"}, nullptr, qx::mpiparam{});
        const std::string o = out.str();
        EXPECT_NE(o.find(" COSMO ISORAD CAVITY: check number of disjunct cavities:\n\n"), std::string::npos)
            << o;
        EXPECT_NE(o.find(" WARNING: COSMO ISORAD CAVITY detected  2 disjunct cavities\n\n"),
                  std::string::npos)
            << o;
        EXPECT_EQ(a.npspher, 0);
        if (!c.contcav) {
            whole = a.nps;
            EXPECT_NE(o.find("    use_contcav\n"), std::string::npos) << o;
            EXPECT_EQ(o.find("Using a reduced"), std::string::npos) << o;
        } else {
            // only the pair's segments
            ASSERT_GT(whole, 0);
            EXPECT_LT(a.nps, whole);
            EXPECT_GT(a.nps, whole / 2);
            for (i64 k = 0; k < a.nps; ++k)
                EXPECT_LT(a.iatsp[std::size_t(k)], 3) << k;
            EXPECT_NE(
                o.find(qx::fstr("(a,i4,a)", "  Using a reduced contiguous cavity with ", a.nps, " segments") +
                       qx::fstr("(a,f8.4,a,/)", "  (", 100.0 * double(a.nps) / double(whole),
                                "% of the initial cavity)")),
                std::string::npos)
                << o;
        }
        EXPECT_EQ(fs::exists(qx::cosmo::local_name("amat.tmp")), c.write_amat);
        EXPECT_EQ(fs::exists(qx::cosmo::local_name("a1mat.tmp")), c.keep_amat);
        EXPECT_FALSE(fs::exists("basis_points_itr.tmp"));
    }
}


// The check lines of the isorad driver for a cavity in one piece: a touching pair is checked and found
// contiguous; an open cavity is not checked; no check without use_cavity_check or for a single atom.
TEST_F(IsoSurface, ContiguityCheckLinesOfTheIsoradDriver) {
    const std::string checking = " COSMO ISORAD CAVITY: check number of disjunct cavities:\n\n";
    const std::string ok = "       ... OK contiguous isorad cavity found\n";
    const std::string open = " COSMO: disjunct cavity check cannot be done for open cavities\n\n";
    struct check_case {
        const char* name;
        i64 natoms, cavity;
        bool check;
        bool says_checking, says_ok, says_open;
    };
    for (const check_case& c : {check_case{"closed pair", 2, 1, true, true, true, false},
                                check_case{"open pair", 2, 0, true, false, false, true},
                                check_case{"check off", 2, 1, false, false, false, false},
                                check_case{"one atom", 1, 1, true, false, false, false}}) {
        SCOPED_TRACE(c.name);
        cm::cosmo_data s;
        cm::cosmo_arrays a;
        std::ostringstream out;
        s.out = &out;
        s.natoms = c.natoms;
        s.rsolv = 0.0;
        s.srad.assign(std::size_t(c.natoms), 3.78);
        s.deniso.assign(std::size_t(c.natoms), 0.001);
        s.isorad = true;
        s.cavity = c.cavity;
        s.use_cavity_check = c.check;
        std::string method = "SCF";
        cm::cosmo_file_io("init", s, std::nullopt, &method);
        std::vector<double> xyz = {0.0, 0.0, 0.0, 2.5, 0.0, 0.0};
        xyz.resize(std::size_t(3 * c.natoms));
        std::vector<std::string> symbols(std::size_t(c.natoms), "c");
        qx::cosmo::iso_surfamat(false, s, a, c.natoms, xyz, symbols, nullptr, qx::mpiparam{});
        const std::string o = out.str();
        EXPECT_GT(a.nps, 0);
        EXPECT_EQ(o.find(checking) != std::string::npos, c.says_checking) << o;
        EXPECT_EQ(o.find(ok) != std::string::npos, c.says_ok) << o;
        EXPECT_EQ(o.find(open) != std::string::npos, c.says_open) << o;
        EXPECT_EQ(o.find("WARNING"), std::string::npos) << o;
    }
}

} // namespace
