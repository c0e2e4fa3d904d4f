// The standard cavity against closed forms: one sphere (area 4 pi R^2, volume 4/3 pi R^3), two
// overlapping spheres against the union of the two balls, the seam of a closed cavity, the seam-area
// derivative, the contiguity check and the A-matrix with its factor.
#include "algebralib/lapack.hpp"
#include "cosmolib/basis_grids.hpp"
#include "cosmolib/consts.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/remencav.hpp"
#include "cosmolib/setamat.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"

#include "cosmo_fixtures.hpp"
#include "scratch_dir.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace {

using i64 = std::int64_t;
namespace cm = qx::cosmo;
constexpr double pi = std::numbers::pi;
constexpr double bohr = 0.5291772083;
const double r2 = 2.0 / bohr; // a 2.0 Angstrom COSMO radius: 3.779452 bohr

cm::consts_input input(const std::vector<double>& xyz, const std::vector<i64>& ish, double radius,
                       double rsolv, i64 cavity, bool stati = false) {
    cm::consts_input in;
    in.stati = stati;
    in.xyz = xyz;
    in.ish = ish;
    in.natoms = i64(ish.size());
    in.srad.assign(ish.size(), radius + rsolv);
    in.rsolv = rsolv;
    in.cavity = cavity;
    in.sgrid = cm::dvfill(92);
    in.sgridh = cm::dvfill(32);
    in.bgrid = cm::basis_grid(1082);
    in.idim = stati ? 200 : 4000;
    return in;
}

TEST(Consts, OneSphereHasTheAreaAndVolumeOfABall) {
    for (i64 h : {0, 1}) {
        SCOPED_TRACE(h);
        const auto r = cm::consts(input({0.0, 0.0, 0.0}, {h}, r2, 2.4566439740976276, 1));
        ASSERT_EQ(r.ierr, 0) << r.errmsg;
        EXPECT_NEAR(r.area, 4.0 * pi * r2 * r2, 1e-10);
        EXPECT_NEAR(r.area, 179.50130, 1e-5);
        EXPECT_NEAR(r.volume / (4.0 / 3.0 * pi * r2 * r2 * r2), 1.0, 1e-4);
        EXPECT_NEAR(r.volume, 226.13886, 226.13886e-4);
        EXPECT_EQ(r.nps, h ? 32 : 92);
        EXPECT_EQ(r.npspher, r.nps);
        EXPECT_EQ(r.nsude, 0);
        double sum_ar = 0.0;
        i64 points = 0;
        for (i64 k = 0; k < r.nps; ++k) {
            sum_ar += r.ar[std::size_t(k)];
            points += r.nar[std::size_t(k)];
            // segments lie on the COSMO radius around the (slightly displaced) atom
            double d = 0.0;
            for (int c = 0; c < 3; ++c)
                d += std::pow(r.cosurf[std::size_t(3 * k + c)] - r.xyz[std::size_t(c)], 2);
            EXPECT_NEAR(std::sqrt(d), r2, 1e-9);
        }
        EXPECT_EQ(points, 1082);
        EXPECT_NEAR(sum_ar, r.area, 1e-9);
        // the statistics mode counts the same segments and gives -1 for area and volume
        const auto s = cm::consts(input({0.0, 0.0, 0.0}, {h}, r2, 2.4566439740976276, 1, true));
        EXPECT_EQ(s.nps, r.nps);
        EXPECT_EQ(s.area, -1.0);
        EXPECT_EQ(s.volume, -1.0);
        EXPECT_EQ(s.disex2, -1.0);
    }
}

// Two balls of radius R at distance d: union area 2(4 pi R^2 - 2 pi R h) and volume 2(4/3 pi R^3) minus
// the lens 2 pi h^2 (3R - h)/3, h = R - d/2.
TEST(Consts, TwoOverlappingSpheresAgainstTheUnionOfBalls) {
    const double d = 2.5 / bohr;
    const double h = r2 - d / 2.0;
    const double area = 2.0 * (4.0 * pi * r2 * r2 - 2.0 * pi * r2 * h);
    const double volume = 2.0 * 4.0 / 3.0 * pi * std::pow(r2, 3) - 2.0 * pi * h * h * (3.0 * r2 - h) / 3.0;
    EXPECT_NEAR(area, 291.690, 1e-3);
    EXPECT_NEAR(volume, 410.539, 1e-3);
    const auto r = cm::consts(input({0.0, 0.0, 0.0, d, 0.0, 0.0}, {0, 0}, r2, 0.0, 0));
    ASSERT_EQ(r.ierr, 0) << r.errmsg;
    EXPECT_NEAR(r.area / area, 1.0, 0.015);
    EXPECT_NEAR(r.volume / volume, 1.0, 0.007);
    EXPECT_EQ(r.nps, r.npspher);

    // with the solvent radius the segments sit on R while the enlarged spheres decide what is free:
    // free part of each enlarged sphere 1 - (s - d/2)/(2s)
    const double rs = 2.4566439740976276, s = r2 + rs;
    const double open_area = 2.0 * 4.0 * pi * r2 * r2 * (1.0 - (s - d / 2.0) / (2.0 * s));
    EXPECT_NEAR(open_area, 247.494, 1e-3);
    const auto o = cm::consts(input({0.0, 0.0, 0.0, d, 0.0, 0.0}, {0, 0}, r2, rs, 0));
    ASSERT_EQ(o.ierr, 0) << o.errmsg;
    EXPECT_NEAR(o.area / open_area, 1.0, 0.015);
    EXPECT_EQ(o.nsude, 0);

    // closed: seam segments follow the sphere segments; a circle no third sphere reaches is one full arc
    // of 21 points and one seam record with the full angle
    const auto c = cm::consts(input({0.0, 0.0, 0.0, d, 0.0, 0.0}, {0, 0}, r2, rs, 1));
    ASSERT_EQ(c.ierr, 0) << c.errmsg;
    EXPECT_EQ(c.npspher, o.npspher);
    EXPECT_GT(c.nps, c.npspher);
    EXPECT_GT(c.area, o.area);
    ASSERT_EQ(c.nsude, 1);
    EXPECT_EQ(c.isude[0], 1);
    EXPECT_EQ(c.isude[1], 2);
    EXPECT_EQ(c.isude[3], c.npspher);
    EXPECT_EQ(c.isude[2], c.nps - c.npspher);
    EXPECT_EQ(c.isude[2], 21); // 11 points of row 1 and 10 of row 2, all above the area floor
    const auto t = cm::ansude(r2, r2,
                              std::sqrt(std::pow(c.xyz[3] - c.xyz[0], 2) + std::pow(c.xyz[4] - c.xyz[1], 2) +
                                        std::pow(c.xyz[5] - c.xyz[2], 2)),
                              rs);
    EXPECT_NEAR(c.sude[0], t.f1, 1e-12);
    EXPECT_NEAR(c.sude[1], t.f2, 1e-12);
    for (i64 k = c.npspher; k < c.nps; ++k) {
        const double* n = &c.normals[std::size_t(3 * k)];
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-12);
        EXPECT_GT(c.ar[std::size_t(k)], 0.5 / 92.0);
    }
    // the statistics mode counts sphere and seam segments alike
    const auto st = cm::consts(input({0.0, 0.0, 0.0, d, 0.0, 0.0}, {0, 0}, r2, rs, 1, true));
    EXPECT_EQ(st.nps, c.nps);
    EXPECT_EQ(st.npspher, c.npspher);
    // the outer cavity copies every sphere segment outwards by (srad + (routf - 1) rsolv)/R
    const double f = (s + (0.85 - 1.0) * rs) / r2;
    for (i64 k = 0; k < c.npspher; ++k) {
        EXPECT_EQ(c.iatsp[std::size_t(c.nps + k)], c.iatsp[std::size_t(k)]);
        EXPECT_NEAR(c.ar[std::size_t(c.nps + k)], c.ar[std::size_t(k)] * f * f, 1e-12);
    }
}

TEST(Consts, ErrorsAndCollinearCentres) {
    // too few columns for the segments of one atom
    auto in = input({0.0, 0.0, 0.0}, {0}, r2, 0.0, 0);
    in.idim = 50;
    const auto r = cm::consts(in);
    EXPECT_EQ(r.ierr, -1);
    EXPECT_EQ(r.errmsg, "COSMO: consts: nps is greater than idim-> try to alloc. more segments");
    // room for the 92 segments of the cavity but not for their outer copies: the counts in two I5 fields
    in.idim = 100;
    const auto outer = cm::consts(in);
    EXPECT_EQ(outer.ierr, -1);
    EXPECT_EQ(outer.errmsg, " nps is greater than idim (   92  100)-> try to alloc. more segments");
    // an atom buried in its neighbour gets no segment; three atoms on a line put a centre on the circle axis
    const auto b = cm::consts(input({0.0, 0.0, 0.0, 1.5, 0.0, 0.0, 3.0, 0.0, 0.0}, {0, 0, 0}, r2, 1.0, 1));
    ASSERT_EQ(b.ierr, 0) << b.errmsg;
    EXPECT_GT(b.nps, b.npspher);
    for (i64 k = 0; k < b.nps; ++k)
        EXPECT_TRUE(std::isfinite(b.ar[std::size_t(k)]));
    EXPECT_TRUE(std::isfinite(b.area));
    // a cavity without any segment is refused instead of dividing by its segment count
    auto none = input({}, {}, r2, 0.0, 1);
    const auto z = cm::consts(none);
    EXPECT_EQ(z.ierr, -1);
    EXPECT_EQ(z.errmsg, "COSMO: ERROR: the cavity has no segment");
    // columns for more segments than memory holds are reported like the other failures, not thrown
    in.idim = i64(1) << 60;
    const auto big = cm::consts(in);
    EXPECT_EQ(big.ierr, -1);
    EXPECT_EQ(big.errmsg, "COSMO: cannot alloc. mem. in consts.f");
}

// The frame of each atom: towards its nearest neighbour (a later atom nearer by less than 0.05 bohr^2
// does not displace an earlier one), the second axis towards the next nearest, and for a lone atom the
// x axis with the first artificial vector (0, 0, 1). The coordinates come back perturbed by
// ampran cos((phsran + 5a + c)^1.1).
TEST(Consts, FramesFollowTheNearestNeighboursAndTheCoordinatesThePerturbation) {
    struct frame_case {
        const char* what;
        double y3;                                 // atom 3 at (0, y3, 0); atom 2 at (2, 0, 0)
        std::array<std::array<double, 3>, 3> axes; // of atom 1
    };
    const frame_case cases[] = {
        {"atom 3 nearer by 0.0399 bohr^2: atom 2 stays the nearest",
         1.99,
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"atom 3 nearer by 0.39 bohr^2 takes its place", 1.9, {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = input({0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, c.y3, 0.0}, {1, 1, 1}, 1.0, 0.0, 0);
        in.ampran = 0.0;
        const auto r = cm::consts(in);
        ASSERT_EQ(r.ierr, 0) << r.errmsg;
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(r.rotmat[std::size_t(m + 3 * k)], c.axes[std::size_t(m)][std::size_t(k)], 1e-14)
                    << "axis " << m + 1;
        EXPECT_EQ(r.xyz, in.xyz) << "no perturbation";
    }
    auto lone = input({0.5, -1.0, 2.0}, {0}, r2, 0.0, 0);
    lone.ampran = 0.01;
    lone.phsran = 0.3;
    const auto r = cm::consts(lone);
    ASSERT_EQ(r.ierr, 0) << r.errmsg;
    const double axes[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r.rotmat[std::size_t(m + 3 * k)], axes[m][k], 1e-14);
    ASSERT_EQ(r.xyz.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(r.xyz[std::size_t(k)],
                    lone.xyz[std::size_t(k)] + 0.01 * std::cos(std::pow(0.3 + 5.0 + k + 1, 1.1)), 1e-15);
}

TEST(Ansude, DerivativesMatchCentralDifferences) {
    const double rs = 1.3 / bohr;
    for (double d : {3.0, 4.5, 6.0}) {
        const auto t = cm::ansude(r2, 1.5 / bohr, d, rs);
        const double h = 1e-5;
        const auto p = cm::ansude(r2, 1.5 / bohr, d + h, rs), m = cm::ansude(r2, 1.5 / bohr, d - h, rs);
        EXPECT_NEAR(t.ds1, (p.s1 - m.s1) / (2 * h), 1e-6) << d;
        EXPECT_NEAR(t.ds2, (p.s2 - m.s2) / (2 * h), 1e-6) << d;
    }
    // spheres that do not cross give zeros, not a division by zero
    const auto far = cm::ansude(1.0, 1.0, 10.0, 0.5);
    EXPECT_EQ(far.s1, 0.0);
    EXPECT_EQ(far.ds2, 0.0);
}

TEST(Cosmogetsym, LastMatchingReferenceWins) {
    // three atoms, operation 2 swaps atoms 1 and 3
    const std::vector<i64> symnuc = {1, 2, 3, 3, 2, 1};
    std::vector<i64> iref, iop;
    cm::cosmo_getsym(3, 2, symnuc, iref, iop);
    EXPECT_EQ(iref, (std::vector<i64>{1, 2, 1}));
    EXPECT_EQ(iop, (std::vector<i64>{1, 1, 2}));
}

// The factor with the reciprocal diagonal that the charge solve reads; a matrix that is not positive definite
// stops the run, the report naming the matrix its caller gives.
TEST(FactoriseAmat, ReciprocalDiagonalAndTheNameOfARefusedMatrix) {
    std::vector<double> a = {4.0, 2.0, 5.0}; // [[4, 2], [2, 5]] = L L^T, L = [[2, 0], [1, 2]]
    cm::factorise_amat(a, 2, qx::mpiparam{}, "in COSMO part: a1mat in cosmo_surfamat");
    EXPECT_DOUBLE_EQ(a[0], 0.5);
    EXPECT_DOUBLE_EQ(a[1], 1.0);
    EXPECT_DOUBLE_EQ(a[2], 0.5);
    std::vector<double> bad = {1.0, 2.0, 1.0};
    std::string msg;
    const std::string out = qx_test::stdout_of_stop(
        [&] { cm::factorise_amat(bad, 2, qx::mpiparam{}, "in COSMO part: a1mat in iso_surfamat"); }, &msg);
    EXPECT_FALSE(msg.empty());
    EXPECT_NE(out.find("non-positive definite matrix"), std::string::npos) << out;
    EXPECT_NE(out.find(" in COSMO part: a1mat in iso_surfamat"), std::string::npos) << out;
}

// The outer layer's matrix, which the run can do without: the same factor when it is positive definite,
// and false, with nothing printed, when it is not, in the unblocked and in the blocked columns (the
// factorisation goes by blocks of 100).
TEST(FactoriseAmat, AMatrixTheRunCanDoWithout) {
    std::vector<double> a = {4.0, 2.0, 5.0};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cm::factorise_amat_if_positive(a, 2, qx::mpiparam{}));
    EXPECT_EQ(a, (std::vector<double>{0.5, 1.0, 0.5}));
    for (const i64 bad_at : {i64(2), i64(121)}) {
        const i64 n = 150;
        std::vector<double> m(std::size_t(n * (n + 1) / 2), 0.0);
        for (i64 i = 1; i <= n; ++i)
            m[std::size_t(i * (i + 1) / 2 - 1)] = 1.0;
        m[std::size_t(bad_at * (bad_at - 1) / 2 + bad_at - 2)] = 2.0; // A(bad_at, bad_at - 1): det < 0
        EXPECT_FALSE(cm::factorise_amat_if_positive(m, n, qx::mpiparam{})) << bad_at;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Remencav, PiecesCloserThan19Bohr) {
    for (auto [gap, pieces] : {std::pair{1.89, 1}, std::pair{1.90, 2}}) {
        std::vector<double> cs = {0.0, 0.0, 0.0, gap, 0.0, 0.0};
        std::vector<i64> iat = {1, 1}, nar = {1, 1}, nsetf = {1, 2};
        std::vector<double> ar = {1.0, 1.0};
        i64 nps = 2, npspher = 2, ncav = 0, nbig = 0;
        cm::remencav(cs, iat, nar, ar, nsetf, nps, npspher, 3, ncav, nbig, true);
        EXPECT_EQ(ncav, pieces) << gap;
        EXPECT_EQ(nbig, 3 - pieces);
    }
    // two pieces: the larger stays, in order; npspher counts the kept sphere segments
    std::vector<double> cs = {0, 0, 0, 10, 0, 0, 1, 0, 0, 11, 0, 0, 12, 0, 0};
    std::vector<i64> iat = {1, 2, 1, 2, 2}, nar = {1, 2, 3, 4, 5}, nsetf = {1, 2, 3, 4, 5};
    std::vector<double> ar = {1, 2, 3, 4, 5};
    i64 nps = 5, npspher = 3, ncav = 0, nbig = 0;
    cm::remencav(cs, iat, nar, ar, nsetf, nps, npspher, 3, ncav, nbig, false);
    EXPECT_EQ(ncav, 2);
    EXPECT_EQ(nbig, 3);
    EXPECT_EQ(nps, 3);
    EXPECT_EQ(npspher, 1);
    EXPECT_EQ(nar[0], 2);
    EXPECT_EQ(nar[1], 4);
    EXPECT_EQ(nar[2], 5);
    EXPECT_EQ(cs[3], 11.0);
}

// Two pieces of equal size: the one whose last segment comes first stays; a check leaves every array
// alone. A chain met out of order still settles into one piece; no segments give no piece.
TEST(Remencav, EqualPiecesChainsAndNoSegments) {
    // pieces {1, 4} at x 0 and 1, {2, 3} at x 10 and 11: the second reaches two segments first
    const std::vector<double> cs0 = {0, 0, 0, 10, 0, 0, 11, 0, 0, 1, 0, 0};
    const std::vector<i64> iat0 = {1, 2, 3, 4}, nar0 = {5, 6, 7, 8}, nsetf0 = {1, 6, 12, 19};
    const std::vector<double> ar0 = {0.1, 0.2, 0.3, 0.4};
    for (bool check : {true, false}) {
        SCOPED_TRACE(check);
        auto cs = cs0;
        auto iat = iat0, nar = nar0, nsetf = nsetf0;
        auto ar = ar0;
        i64 nps = 4, npspher = 3, ncav = 0, nbig = 0;
        cm::remencav(cs, iat, nar, ar, nsetf, nps, npspher, 3, ncav, nbig, check);
        EXPECT_EQ(ncav, 2);
        EXPECT_EQ(nbig, 2);
        if (check) {
            EXPECT_EQ(nps, 4);
            EXPECT_EQ(npspher, 3);
            EXPECT_EQ(cs, cs0);
            EXPECT_EQ(iat, iat0);
            EXPECT_EQ(nar, nar0);
            EXPECT_EQ(nsetf, nsetf0);
            EXPECT_EQ(ar, ar0);
        } else {
            EXPECT_EQ(nps, 2);
            EXPECT_EQ(npspher, 2);
            EXPECT_EQ(std::vector<double>(cs.begin(), cs.begin() + 6), (std::vector<double>{10, 0, 0, 11, 0, 0}));
            EXPECT_EQ((std::vector<i64>{iat[0], iat[1], nar[0], nar[1], nsetf[0], nsetf[1]}),
                      (std::vector<i64>{2, 3, 6, 7, 6, 12}));
            EXPECT_EQ((std::vector<double>{ar[0], ar[1]}), (std::vector<double>{0.2, 0.3}));
        }
    }
    {
        // a chain 0, 1.5, 3, 4.5, 6 along z met as 0, 6, 4.5, 3, 1.5
        std::vector<double> cs = {0, 0, 0, 0, 0, 6, 0, 0, 4.5, 0, 0, 3, 0, 0, 1.5};
        std::vector<i64> iat(5, 1), nar(5, 1), nsetf = {1, 2, 3, 4, 5};
        std::vector<double> ar(5, 1.0);
        i64 nps = 5, npspher = 5, ncav = 0, nbig = 0;
        cm::remencav(cs, iat, nar, ar, nsetf, nps, npspher, 3, ncav, nbig, false);
        EXPECT_EQ(ncav, 1);
        EXPECT_EQ(nbig, 5);
        EXPECT_EQ(nps, 5);
        EXPECT_EQ(nsetf, (std::vector<i64>{1, 2, 3, 4, 5}));
    }
    for (bool check : {true, false}) {
        std::vector<double> cs, ar;
        std::vector<i64> iat, nar, nsetf;
        i64 nps = 0, npspher = 7, ncav = 9, nbig = 9;
        cm::remencav(cs, iat, nar, ar, nsetf, nps, npspher, 3, ncav, nbig, check);
        EXPECT_EQ(ncav, 0);
        EXPECT_EQ(nbig, 0);
        EXPECT_EQ(npspher, check ? 7 : 0);
    }
}

class SeamRecords : public ScratchDir {};

// A closed cavity hands its seam records to the transfer file, an empty list included (one atom has no
// seam); an open cavity has none to hand on.
TEST_F(SeamRecords, AClosedCavityWritesThemEvenWhenThereAreNone) {
    const double rs = 2.4566439740976276, s = r2 + rs, d = 2.5 / bohr;
    const struct {
        std::vector<double> xyz;
        i64 closed, elements; // -1: no data set
    } cases[] = {
        {{0.0, 0.0, 0.0, d, 0.0, 0.0}, 1, 4}, {{0.0, 0.0, 0.0}, 1, 0}, {{0.0, 0.0, 0.0, d, 0.0, 0.0}, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.xyz.size() / 3) + " atoms, closed " + std::to_string(c.closed));
        cosmo_test::cavity cav(c.xyz, std::vector<double>(c.xyz.size() / 3, s), {}, {}, rs, c.closed);
        EXPECT_EQ(cav.a.nsude, c.elements / 4 > 0 ? 1 : 0);
        std::ostringstream listing;
        cav.s.out = &listing;
        std::string method = "SCF";
        qx::cosmo_module::cosmo_file_io("stat", cav.s, std::nullopt, &method);
        const std::string text = listing.str();
        for (const char* name : {" name: sude      ", " name: isude     "}) {
            const auto at = text.find(name);
            if (c.elements < 0) {
                EXPECT_EQ(at, std::string::npos) << text;
                continue;
            }
            ASSERT_NE(at, std::string::npos) << name << "\n" << text;
            const auto line = text.substr(at, text.find('\n', at) - at);
            EXPECT_NE(line.find(" numb. of elem.: " + qx::fstr("(i8)", c.elements).substr(0, 8)),
                      std::string::npos)
                << line;
        }
    }
}

class Amat : public ScratchDir {
  protected:
    // the number and the sizes (in values) of the records of an unformatted sequential file
    std::vector<i64> records(const std::string& name) {
        std::vector<i64> out;
        i64 unit = qx::file_utils::open_seq(name, {.form = "unformatted", .status = "old"});
        std::vector<std::byte> rec;
        while (qx::fio::read_record(unit, rec) == 0)
            out.push_back(i64(rec.size() / 8));
        qx::file_utils::releaseunit(unit);
        return out;
    }
    // the values of an unformatted sequential file of reals, record by record
    std::vector<std::vector<double>> values(const std::string& name) {
        std::vector<std::vector<double>> out;
        i64 unit = qx::file_utils::open_seq(name, {.form = "unformatted", .status = "old"});
        std::vector<std::byte> rec;
        while (qx::fio::read_record(unit, rec) == 0) {
            out.emplace_back(rec.size() / 8);
            std::memcpy(out.back().data(), rec.data(), rec.size());
        }
        qx::file_utils::releaseunit(unit);
        return out;
    }
};

TEST_F(Amat, OneAtomFilesAndAPositiveDefiniteMatrix) {
    const auto in = input({0.0, 0.0, 0.0}, {1}, r2, 2.4566439740976276, 1);
    const auto r = cm::consts(in);
    ASSERT_EQ(r.ierr, 0);
    std::vector<double> a;
    i64 ierr = 0;
    std::string msg;
    cm::setamat(cm::amat_segments_of(in, r), a, ierr, msg);
    ASSERT_EQ(ierr, 0) << msg;
    const i64 n = r.nps;
    ASSERT_EQ(a.size(), std::size_t(n * (n + 1) / 2));
    const auto ra = records("amat.tmp"), r2m = records("a2mat.tmp"), r3 = records("a3mat.tmp");
    ASSERT_EQ(i64(ra.size()), n);
    ASSERT_EQ(i64(r2m.size()), n);
    ASSERT_EQ(i64(r3.size()), n);
    for (i64 k = 0; k < n; ++k) {
        EXPECT_EQ(ra[std::size_t(k)], k + 1);
        EXPECT_EQ(r2m[std::size_t(k)], n);
        EXPECT_EQ(r3[std::size_t(k)], n - k);
    }
    // the packed factor with reciprocal diagonal, multiplied out, gives the matrix back; LAPACK agrees
    std::vector<double> l = a;
    i64 info = 0;
    qx::dpptrf('U', n, l.data(), info); // column-major upper packed = row-major lower packed
    ASSERT_EQ(info, 0);
    std::vector<double> own = a;
    cm::factorise_amat(own, n, qx::mpiparam{}, "in COSMO part: a1mat in cosmo_surfamat");
    for (i64 i = 1; i <= n; ++i) {
        for (i64 j = 1; j <= i; ++j) {
            const auto p = std::size_t(i * (i - 1) / 2 + j - 1);
            const double lij = i == j ? 1.0 / own[p] : own[p];
            EXPECT_NEAR(lij, l[p], 1e-12);
        }
    }
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = 1; j <= i; ++j) {
            double s = 0.0;
            for (i64 k = 1; k <= j; ++k) {
                auto at = [&](i64 x, i64 y) {
                    const auto p = std::size_t(x * (x - 1) / 2 + y - 1);
                    return x == y ? 1.0 / own[p] : own[p];
                };
                s += at(i, k) * at(j, k);
            }
            EXPECT_NEAR(s, a[std::size_t(i * (i - 1) / 2 + j - 1)], 1e-12);
        }
}

// The segment record over the arrays of a hand-built cavity.
cm::amat_segments segments_over(const std::vector<double>& xyz, const std::vector<i64>& iat,
                                const std::vector<double>& bgrid, const std::vector<i64>& nar,
                                const std::vector<double>& ar, const std::vector<i64>& nsetf,
                                const std::vector<i64>& nset, const std::vector<double>& cosurf,
                                const std::vector<double>& srad, const std::vector<double>& rot) {
    cm::amat_segments s;
    s.xyz = &xyz;
    s.iatsp = &iat;
    s.bgrid = &bgrid;
    s.nar = &nar;
    s.ar = &ar;
    s.nsetf = &nsetf;
    s.nset = &nset;
    s.cosurf = &cosurf;
    s.srad = &srad;
    s.rotmat = &rot;
    return s;
}

TEST_F(Amat, SeamSegmentDiagonalAndNoOuterCavity) {
    // a seam segment of area pi has the self-term 2.1; with npspher 0 a2mat holds empty records
    std::vector<double> xyz = {0, 0, 0}, bgrid = cm::dvfill(12), ar = {pi, 4.0}, cosurf = {0, 0, 0, 5, 0, 0};
    std::vector<double> srad = {3.0}, rot(9, 0.0);
    std::vector<i64> iat = {1, 1}, nar = {0, 0}, nsetf = {1, 1}, nset = {1};
    cm::amat_segments s = segments_over(xyz, iat, bgrid, nar, ar, nsetf, nset, cosurf, srad, rot);
    s.disex2 = 100.0;
    s.nppa = 12;
    s.nps = 2;
    s.npspher = 0;
    std::vector<double> a;
    i64 ierr = 0;
    std::string msg;
    cm::setamat(s, a, ierr, msg);
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(a[0], 2.1, 1e-15);
    EXPECT_NEAR(a[2], 2.1 / std::sqrt(4.0 / pi), 1e-14);
    EXPECT_NEAR(a[1], 1.0 / 5.0, 1e-15); // far beyond both discs
    EXPECT_EQ(records("a2mat.tmp"), (std::vector<i64>{0, 0}));
    EXPECT_TRUE(records("a3mat.tmp").empty());
    // at exactly disex2 the far-field value is taken
    s.disex2 = 25.0;
    cm::setamat(s, a, ierr, msg);
    EXPECT_EQ(a[1], 1.0 / 5.0);
}

// The earlier treatment of a sphere segment beside a seam segment takes the kernel at the distance of the
// two centres; the present one averages it over the sphere segment's basis points. Nothing else changes.
TEST_F(Amat, OldNearFieldChangesOnlySphereSeamPairs) {
    // one atom of COSMO radius 3 (rsolv 1): sphere segment 1 of one basis point, at (3, 0, 0), with its
    // centre off that point; seam segment 2 of area pi at (3.5, 0, 0); the outer copy of segment 1
    std::vector<double> xyz = {0, 0, 0}, bgrid = cm::dvfill(12), ar = {3.0 * pi, pi, 3.0 * pi};
    std::vector<double> cosurf = {3, 0.2, 0, 3.5, 0, 0, 3.85, 0.2, 0};
    std::vector<double> srad = {4.0}, rot = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<i64> iat = {1, 1, 1}, nar = {1, 0, 1}, nsetf = {1, 2, 1}, nset = {12};
    cm::amat_segments s = segments_over(xyz, iat, bgrid, nar, ar, nsetf, nset, cosurf, srad, rot);
    s.disex2 = 100.0;
    s.rsolv = 1.0;
    s.nppa = 12;
    s.nps = 2;
    s.npspher = 1;
    std::vector<double> now, old;
    i64 ierr = 0;
    std::string msg;
    cm::setamat(s, now, ierr, msg);
    ASSERT_EQ(ierr, 0) << msg;
    s.use_old_amat = true;
    cm::setamat(s, old, ierr, msg);
    ASSERT_EQ(ierr, 0) << msg;
    // both take the mean equivalent radius (sqrt(3) + 1)/2: one basis-point cell of 4 pi 9/12 and the seam
    const double a = (std::sqrt(3.0) + 1.0) / 2.0;
    const auto kernel = [&](double x) { return x > a ? 1.0 / x : 2.1 / a + (x / a) * (1.0 / a - 2.1 / a); };
    EXPECT_NEAR(now[1], kernel(0.5), 1e-14);             // from the basis point (3, 0, 0)
    EXPECT_NEAR(old[1], kernel(std::sqrt(0.29)), 1e-14); // from the centre (3, 0.2, 0)
    EXPECT_EQ(now[0], old[0]);
    EXPECT_EQ(now[2], old[2]);
    // a basis-point diagonal is 1.05 sqrt(nppa) / R for one point, the outer sphere of radius 3 + 0.85 rsolv
    // standing straight outside the inner point (same atom: the unit vectors themselves)
    const double fdiag = 1.05 * std::sqrt(12.0), router = 3.0 + 0.85;
    EXPECT_NEAR(now[0], fdiag / 3.0, 1e-14);
    const auto a2 = values("a2mat.tmp"), a3 = values("a3mat.tmp");
    ASSERT_EQ(a2.size(), 2u);
    ASSERT_EQ(a2[0].size(), 1u);
    EXPECT_NEAR(a2[0][0], 1.0 / (router - 3.0), 1e-12);
    EXPECT_NEAR(a2[1][0], kernel(std::sqrt(0.35 * 0.35 + 0.04)), 1e-14); // seam row: centre to centre
    ASSERT_EQ(a3.size(), 1u);
    ASSERT_EQ(a3[0].size(), 1u);
    EXPECT_NEAR(a3[0][0], fdiag / router, 1e-14);
}

} // namespace

namespace {

// Water in C2v (molecule in the yz plane) with no coordinate perturbation: the second hydrogen takes its
// frame from the first through the mirror plane xz, so its segments are the mirror images of the first's.
TEST(Consts, SymmetryEquivalentHydrogensGetImageSegments) {
    auto in =
        input({0.0, 0.0, -0.1294, 0.0, 1.4941, 1.0274, 0.0, -1.4941, 1.0274}, {0, 1, 1}, 0.0, 1.3 / bohr, 1);
    in.srad = {1.72 / bohr + 1.3 / bohr, 2.6 / bohr, 2.6 / bohr};
    in.ampran = 0.0;
    in.nsymop = 4;
    // E, C2(z), sigma(xz), sigma(yz), column-major
    in.symop = {1, 0, 0, 0, 1,  0, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0, 1,
                1, 0, 0, 0, -1, 0, 0, 0, 1, -1, 0, 0, 0, 1,  0, 0, 0, 1};
    in.symnuc = {1, 2, 3, 1, 3, 2, 1, 3, 2, 1, 2, 3};
    const auto r = cm::consts(in);
    ASSERT_EQ(r.ierr, 0) << r.errmsg;
    EXPECT_EQ(r.xyz, in.xyz); // no perturbation
    std::vector<i64> first, second;
    for (i64 k = 0; k < r.npspher; ++k)
        (r.iatsp[std::size_t(k)] == 2 ? first : second).push_back(k);
    second.erase(
        std::remove_if(second.begin(), second.end(), [&](i64 k) { return r.iatsp[std::size_t(k)] != 3; }),
        second.end());
    ASSERT_EQ(first.size(), second.size());
    ASSERT_FALSE(first.empty());
    for (std::size_t m = 0; m < first.size(); ++m) {
        const double* p = &r.cosurf[std::size_t(3 * first[m])];
        const double* q = &r.cosurf[std::size_t(3 * second[m])];
        EXPECT_NEAR(q[0], p[0], 1e-10);
        EXPECT_NEAR(q[1], -p[1], 1e-10);
        EXPECT_NEAR(q[2], p[2], 1e-10);
        EXPECT_NEAR(r.ar[std::size_t(first[m])], r.ar[std::size_t(second[m])], 1e-10);
    }
}

} // namespace
