// The operator loop by keyword: storage forms, symmetry weights, the spherical transformation against psi4,
// the derivative-type and magnetic kernels through their identities, the stand-alone kinetic matrix and the
// symmetry-adapted loop's keyword checks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "intlib/paloop.hpp"
#include "intlib/symoneint.hpp"
#include "support/fatal_capture.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"
#include "utilmod/cnorm.hpp"

#include "water_fixture.hpp"

namespace {

qx::shell shell(int l, std::array<double, 3> r, std::vector<double> a, std::vector<double> c) {
    qx::shell s;
    s.l = l;
    s.O = r;
    s.alpha = std::move(a);
    s.contr = std::move(c);
    return s;
}

// Each shell on an atom of its own.
qx::basis_view basis_of(const std::vector<qx::shell>& shells) {
    std::vector<std::int64_t> atoms;
    for (std::size_t k = 0; k < shells.size(); ++k)
        atoms.push_back(static_cast<std::int64_t>(k) + 1);
    return qx::make_basis_view(shells, atoms, static_cast<std::int64_t>(shells.size()));
}

// A small basis of mixed shells: d on one centre, p and s on others.
qx::basis_view small_basis() {
    return basis_of({shell(2, {0.1, -0.2, 0.3}, {1.3, 0.4}, {0.7, 0.5}),
                     shell(1, {0.9, 0.4, -0.5}, {0.8}, {1.0}),
                     shell(0, {-0.6, 0.2, 0.7}, {2.1, 0.3}, {0.4, 0.8})});
}

std::int64_t packed(std::int64_t n) {
    return n * (n + 1) / 2;
}

double at(const std::vector<double>& r, std::int64_t i, std::int64_t j, std::int64_t col = 0,
          std::int64_t ld = 0) {
    if (j > i) std::swap(i, j);
    return r[static_cast<std::size_t>(col * ld + i * (i - 1) / 2 + j - 1)];
}

TEST(Paloop, CartesianTriangleMatchesKernelBlocks) {
    const auto b = small_basis();
    const std::int64_t n = b.ncart, ld = packed(n);
    std::vector<double> r(static_cast<std::size_t>(6 * ld), 7.0);
    std::vector<std::int64_t> off;
    std::int64_t count = -1;
    qx::paloop_input in;
    in.origin = {0.3, 0.1, -0.2};
    qx::paloop("qudlen  ", r, ld, 6, b, {}, in, off, count);
    EXPECT_EQ(count, 21 + 6 * 3 + 6 + 3 * 4 / 2 + 3 + 1);
    // block of shell 2 (p) with shell 1 (d): row p functions, column d functions
    std::vector<double> blk(6 * 36);
    qx::multipole_block(b.shells[1], b.shells[0], in.origin, 2, blk.data());
    for (int c = 0; c < 6; ++c)
        for (int a = 0; a < 3; ++a)
            for (int d = 0; d < 6; ++d)
                EXPECT_DOUBLE_EQ(at(r, 7 + a, 1 + d, c, ld),
                                 blk[static_cast<std::size_t>(c * 18 + a * 6 + d)]);
    // the diagonal block of a shell holds its lower triangle, the whole array is overwritten
    qx::multipole_block(b.shells[0], b.shells[0], in.origin, 2, blk.data());
    EXPECT_DOUBLE_EQ(at(r, 4, 2, 5, ld), blk[5 * 36 + 3 * 6 + 1]);
}

TEST(Paloop, SequentialBlocksAndOffsets) {
    const auto b = small_basis();
    std::vector<double> tri(static_cast<std::size_t>(packed(b.ncart))), seq(200);
    std::vector<std::int64_t> off(6, -5);
    std::int64_t ct = 0, cs = 0;
    qx::paloop_input in;
    qx::paloop("overlap ", tri, packed(b.ncart), 1, b, {}, in, off, ct);
    in.storage = 1;
    qx::paloop("overlap ", seq, 200, 1, b, {}, in, off, cs);
    EXPECT_EQ(ct, cs);
    const std::vector<std::int64_t> expect = {0, 21, 39, 45, 51, 54};
    EXPECT_EQ(off, expect);
    // pair (3, 2): s row, p columns
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(seq[static_cast<std::size_t>(51 + k)], at(tri, 10, 7 + k));
    EXPECT_DOUBLE_EQ(seq[54], at(tri, 10, 10));
    in.storage = 2;
    EXPECT_NE(qxtest::fatal_text([&] {
                  qx::paloop("overlap ", seq, 200, 1, b, {}, in, off, cs);
              }).find("paloop complains about ipack"),
              std::string::npos);
}

TEST(Paloop, KeywordsAndCapacityErrors) {
    const auto b = small_basis();
    std::vector<double> r(static_cast<std::size_t>(3 * packed(b.ncart)));
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    const qx::paloop_input in;
    for (const char* k : {"OVERLAP ", "overlapx", "overlap x", "nuclear "})
        EXPECT_EQ(qxtest::fatal_text([&] { qx::paloop(k, r, packed(b.ncart), 1, b, {}, in, off, c); }),
                  "error in paloop: unknown integral type " + std::string(k).substr(0, 8))
            << k;
    EXPECT_NE(qxtest::fatal_text([&] { qx::paloop("diplen  ", r, packed(b.ncart), 4, b, {}, in, off, c); }),
              "");
    EXPECT_NE(
        qxtest::fatal_text([&] { qx::paloop("diplen  ", r, packed(b.ncart) - 1, 3, b, {}, in, off, c); }),
        "");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::paloop("overlap ", r, 1, 1, qx::basis_view{}, {}, in, off, c); }),
              "fatal error in paloop.");
    // the magnetic keywords need the SAO layer
    EXPECT_NE(qxtest::fatal_text([&] { qx::paloop("aaints  ", r, packed(b.ncart), 1, b, {}, in, off, c); }),
              "");
}

TEST(Paloop, SymmetryWeightsOfAMirrorPair) {
    // two s shells exchanged by a mirror (operation 2): pair (2, 1) is kept by both operations, (2, 2) is the
    // image of (1, 1); shell 1 is not a representative.
    const auto b = basis_of({shell(0, {0, 0, -0.7}, {1.0}, {1.0}), shell(0, {0, 0, 0.7}, {1.0}, {1.0})});
    qx::paloop_symmetry sym;
    sym.nop = 2;
    sym.ldimage = 2;
    sym.image = {1, 2, 2, 1};
    sym.shellrep = {2, 2};
    sym.pairrep = {3, 2, 3};
    sym.orbit_size = 2;
    std::vector<double> r(3, 9.0);
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    qx::paloop("overlap ", r, 3, 1, b, sym, {}, off, c);
    double s[1];
    qx::overlap_block(b.shells[1], b.shells[0], s);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_DOUBLE_EQ(r[1], 0.5 * s[0]);
    EXPECT_DOUBLE_EQ(r[2], std::pow(M_PI / 2, 1.5));
    EXPECT_EQ(c, 2);
    // orbit size 1: every pair of representative shells with 1/nop
    sym.orbit_size = 1;
    sym.shellrep = {1, 2};
    qx::paloop("overlap ", r, 3, 1, b, sym, {}, off, c);
    EXPECT_DOUBLE_EQ(r[0], 0.5 * std::pow(M_PI / 2, 1.5));
    EXPECT_DOUBLE_EQ(r[1], 0.5 * s[0]);
}

TEST(Paloop, FarPairsAreDroppedAndDiagonalsKept) {
    const auto b = basis_of({shell(0, {0, 0, 0}, {1.0}, {1.0}), shell(0, {0, 0, 30}, {1.0}, {1.0})});
    std::vector<double> r(3, 4.0);
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    qx::paloop("kinetic ", r, 3, 1, b, {}, {}, off, c);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_NEAR(r[0], 1.5 * std::pow(M_PI / 2, 1.5), 1e-14); // 3 mu pi^(3/2) s^(-3/2), mu = 1/2, s = 2
    EXPECT_EQ(c, 2);
}

// Two unit s primitives whose exponent argument R^2/2 lies half a unit below the cut-off pass the exponent
// test, but their prefactor 2^-3/2 exp(-R^2/2) falls below exp(-cut-off): the overlap, kinetic and
// derivative kernels drop the block (in sequential storage it takes no place and its offset is left
// alone), the dipole kernel, which screens by the exponent only, keeps it.
TEST(Paloop, BlocksBelowThePrefactorCutOffTakeNoPlace) {
    const double t = qx::paloop_input{}.thr, r = std::sqrt(2.0 * (t - 0.5));
    const auto b = basis_of({shell(0, {0, 0, 0}, {1.0}, {1.0}), shell(0, {0, 0, r}, {1.0}, {1.0})});
    qx::paloop_input in;
    in.storage = 1;
    const struct {
        const char* key;
        std::int64_t ncomp, count;
    } cases[] = {{"overlap ", 1, 2}, {"kinetic ", 1, 2}, {"dipvel  ", 3, 2}, {"diplen  ", 3, 3}};
    for (const auto& k : cases) {
        std::vector<double> seq(static_cast<std::size_t>(3 * k.ncomp), 0.0);
        std::vector<std::int64_t> off(3, -5);
        std::int64_t c = 0;
        qx::paloop(k.key, seq, 3, k.ncomp, b, {}, in, off, c);
        EXPECT_EQ(c, k.count) << k.key;
        EXPECT_EQ(off[1], k.count == 2 ? -5 : 1) << k.key;
        EXPECT_EQ(off[2], k.count == 2 ? 1 : 2) << k.key;
    }
}

// Within a kept block the kernels drop single primitive pairs by the loop's cut-off: here the tight pair
// (exponents 4 and 4, mu |AB|^2 = 3.5) lies past thr = 3 while the diffuse one (0.05 and 4) passes both
// tests, so the block is that of the diffuse primitive alone, for the moment kernels as for the
// angular-momentum and nuclear-field ones (whose exponent tests once used a fixed cut-off of their own).
TEST(Paloop, PrimitivePairsPastTheCutOffAreDroppedWithinAKeptBlock) {
    const double r = std::sqrt(1.75);
    const auto s_two = shell(0, {0, 0.5, 0.2}, {4.0, 0.05}, {1.0, 1.0});
    const auto s_diffuse = shell(0, {0, 0.5, 0.2}, {0.05}, {1.0});
    const auto p = shell(1, {r, 0.5, 0.2}, {4.0}, {1.0});
    const auto b = basis_of({s_two, p});
    qx::paloop_input in;
    in.thr = 3.0;
    in.origin = {0.2, -0.1, 0.4};
    in.nef_extra = 1.0;
    const std::int64_t ld = packed(4);
    const struct {
        const char* key;
        std::int64_t ncomp;
    } cases[] = {{"diplen  ", 3}, {"qudlen  ", 6}, {"angmom  ", 3},
                 {"overlap ", 1}, {"dipvel  ", 3}, {"nef     ", 3}};
    for (const auto& k : cases) {
        std::vector<double> res(static_cast<std::size_t>(k.ncomp * ld), 0.0), blk(18, 0.0);
        std::vector<std::int64_t> off;
        std::int64_t c = 0;
        qx::paloop(k.key, res, ld, k.ncomp, b, {}, in, off, c);
        const std::string key = k.key;
        if (key == "diplen  ") qx::multipole_block(p, s_diffuse, in.origin, 1, blk.data());
        if (key == "qudlen  ") qx::multipole_block(p, s_diffuse, in.origin, 2, blk.data());
        if (key == "angmom  ") qx::angmom_block(p, s_diffuse, {0, 0, 0}, blk.data());
        if (key == "overlap ") qx::overlap_block(p, s_diffuse, blk.data());
        if (key == "dipvel  ") qx::gradient_block(p, s_diffuse, blk.data());
        if (key == "nef     ") qx::field_block(p, s_diffuse, in.origin, blk.data());
        for (std::int64_t comp = 0; comp < k.ncomp; ++comp)
            for (std::int64_t a = 0; a < 3; ++a)
                EXPECT_NEAR(at(res, 2 + a, 1, comp, ld), blk[static_cast<std::size_t>(comp * 3 + a)], 1e-15)
                    << key << " component " << comp << " function " << a;
    }
}

// The symmetry-adapted loop hands its threshold to the same kernels: within the kept pair the tight
// primitive pair past thr = 3 is dropped, for the moments as for overlap and kinetic energy.
TEST(Sympaloop, PrimitivePairsPastTheCutOffAreDroppedWithinAKeptPair) {
    const double r = std::sqrt(1.75);
    const auto s_diffuse = shell(0, {0, 0.5, 0.2}, {0.05}, {1.0});
    const auto p = shell(1, {r, 0.5, 0.2}, {4.0}, {1.0});
    const auto b = basis_of({shell(0, {0, 0.5, 0.2}, {4.0, 0.05}, {1.0, 1.0}), p});
    qx::structure mol;
    mol.natoms = 2;
    mol.xyz = {0, 0.5, 0.2, r, 0.5, 0.2};
    mol.charge = {1, 1};
    mol.mass = {1.008, 1.008};
    mol.symbol = {"h", "h"};
    const qx::c1_sao_layer sym(4);
    const auto pairs = qx::c1_shellpairs(b, mol, 50.0);
    const struct {
        const char* key;
        std::int64_t ncomp;
    } cases[] = {{"overlap ", 1}, {"kinetic ", 1}, {"diplen  ", 3}};
    for (const auto& k : cases) {
        std::vector<double> res(static_cast<std::size_t>(10 * k.ncomp), 0.0), blk(9, 0.0);
        qx::sympaloop(k.key, k.ncomp, pairs, 3.0, b, sym, res);
        const std::string key = k.key;
        if (key == "overlap ") qx::overlap_block(p, s_diffuse, blk.data());
        if (key == "kinetic ") qx::kinetic_block(p, s_diffuse, blk.data());
        if (key == "diplen  ") qx::multipole_block(p, s_diffuse, {0, 0, 0}, 1, blk.data());
        for (std::int64_t comp = 0; comp < k.ncomp; ++comp)
            for (std::int64_t a = 0; a < 3; ++a)
                EXPECT_NEAR(at(res, 2 + a, 1, comp, 10), blk[static_cast<std::size_t>(comp * 3 + a)], 1e-15)
                    << key << " component " << comp << " function " << a;
    }
}

// The prefactor floor: a kernel that sums the triangle of a diagonal block tests an off-diagonal primitive
// pair with its prefactor doubled (it stands for its mirror too), so with the floor between K and 2K the
// pair stays in the diagonal block but not in the block of two distinct shells of the same data, nor in a
// kernel that sums all pairs undoubled.
TEST(Kernels, PrefactorFloorTestsTheDoubledPairOfADiagonalBlock) {
    const auto a = shell(0, {0.1, 0.2, 0.3}, {1.5, 0.2}, {0.9, 0.2});
    const auto twin = a;
    const double p12 = 1.7, k12 = 0.9 * 0.2 / (p12 * std::sqrt(p12));
    const double floor = 1.5 * k12, pi = std::numbers::pi;
    ASSERT_GT(0.81 / std::pow(3.0, 1.5), floor);
    ASSERT_GT(0.04 / std::pow(0.4, 1.5), floor);
    // closed forms on one centre: c_i c_j (pi/p)^(3/2)
    const double diag = 0.81 * std::pow(pi / 3.0, 1.5) + 0.04 * std::pow(pi / 0.4, 1.5);
    const double all = diag + 2.0 * 0.18 * std::pow(pi / p12, 1.5);
    double s = 0.0;
    qx::overlap_kinetic_block(a, a, &s, nullptr, qx::primitive_screen(50.0, floor, true));
    EXPECT_NEAR(s, all, 1e-13);
    qx::overlap_kinetic_block(a, twin, &s, nullptr, qx::primitive_screen(50.0, floor, true));
    EXPECT_NEAR(s, diag, 1e-13);
    qx::overlap_kinetic_block(a, a, &s, nullptr, qx::primitive_screen(50.0, floor, false));
    EXPECT_NEAR(s, diag, 1e-13);
    // the floor is tested as "below", a prefactor equal to it stays
    qx::overlap_kinetic_block(a, twin, &s, nullptr, qx::primitive_screen(50.0, k12, false));
    EXPECT_NEAR(s, all, 1e-13);
}

TEST(Paloop, CombinedKeywordsAreNopTimesTheMatrixProduct) {
    const auto b = small_basis();
    const std::int64_t ld = packed(b.ncart);
    std::vector<double> base(static_cast<std::size_t>(3 * ld)), comb(static_cast<std::size_t>(2 * ld));
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    qx::paloop_input in;
    in.origin = {0.2, 0.0, 0.1};
    in.ncomb = 2;
    in.q = {1.0, 2.0, 0.0, 0.0, -1.0, 0.5};
    const std::pair<const char*, const char*> pairs[] = {
        {"diplen  ", "sfints  "}, {"dipvel  ", "dipvelsy"}, {"angmom  ", "angmomsy"}};
    for (const auto& [plain, combined] : pairs) {
        qx::paloop(plain, base, ld, 3, b, {}, in, off, c);
        qx::paloop(combined, comb, ld, 2, b, {}, in, off, c);
        for (std::int64_t k = 0; k < ld; ++k) {
            const auto u = static_cast<std::size_t>(k);
            EXPECT_NEAR(comb[u], base[u] + 2 * base[u + ld], 1e-14) << combined;
            EXPECT_NEAR(comb[u + ld], -base[u + ld] + 0.5 * base[u + 2 * ld], 1e-14) << combined;
        }
    }
    EXPECT_NE(qxtest::fatal_text([&] { qx::paloop("sfints  ", comb, ld, 3, b, {}, in, off, c); }), "");
}

// Central differences in the second shell's centre: d/dB of <a|b> = -<a|d/dr|b>.
TEST(Kernels, GradientAgainstCentralDifferences) {
    auto a = shell(2, {0.1, 0.2, -0.3}, {0.9, 0.3}, {0.6, 0.4});
    auto b = shell(3, {-0.4, 0.5, 0.2}, {0.7}, {1.0});
    std::vector<double> g(3 * 60), sp(60), sm(60);
    qx::gradient_block(a, b, g.data());
    const double h = 1e-4;
    for (int d = 0; d < 3; ++d) {
        auto bp = b, bm = b;
        bp.O[static_cast<std::size_t>(d)] += h;
        bm.O[static_cast<std::size_t>(d)] -= h;
        qx::overlap_block(a, bp, sp.data());
        qx::overlap_block(a, bm, sm.data());
        for (int k = 0; k < 60; ++k)
            EXPECT_NEAR(-(sp[k] - sm[k]) / (2 * h), g[static_cast<std::size_t>(d * 60 + k)], 1e-7);
    }
}

// (q - C) d/dr + (r - C) d/dq through the commutator identity: for real functions the velocity
// quadrupole is d_r <a|(q - C)|b>-type combinations; checked here against the product rule on s functions
// and against the antisymmetry 2 <a|(q-C) d/dr|b> + delta = -(<b|...|a>) of the symmetrised operator.
TEST(Kernels, QuadrupoleVelocityIsAntisymmetricAndZeroForConcentricS) {
    auto a = shell(1, {0.1, 0.2, -0.3}, {0.9}, {1.0});
    auto b = shell(2, {-0.4, 0.5, 0.2}, {0.7, 1.9}, {0.8, 0.3});
    const std::array<double, 3> c = {0.3, -0.1, 0.2};
    std::vector<double> ab(6 * 18), ba(6 * 18);
    qx::quadrupole_velocity_block(a, b, c, ab.data());
    qx::quadrupole_velocity_block(b, a, c, ba.data());
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 6; ++j)
                EXPECT_NEAR(ab[static_cast<std::size_t>(k * 18 + i * 6 + j)],
                            -ba[static_cast<std::size_t>(k * 18 + j * 3 + i)], 1e-12);
    const auto s = shell(0, {0.3, -0.1, 0.2}, {1.1}, {1.0});
    double z[6];
    qx::quadrupole_velocity_block(s, s, c, z);
    for (double x : z)
        EXPECT_NEAR(x, 0.0, 1e-14);
}

// The derivative on the ket is minus the derivative by its centre,
// <a|(q - C) d/dr|b> = -d/dB_r <a|(q - C)|b>, so every component is a central difference of the
// first-moment blocks, and a diagonal one adds the overlap.
TEST(Kernels, QuadrupoleVelocityFromCentreDifferencesOfFirstMoments) {
    auto a = shell(2, {0.1, 0.2, -0.3}, {0.9, 0.3}, {0.6, 0.4});
    auto b = shell(1, {-0.4, 0.5, 0.2}, {0.7, 1.6}, {0.8, 0.3});
    const std::array<double, 3> c = {0.3, -0.1, 0.2};
    constexpr int n = 18;
    std::vector<double> q(6 * n), s(n), fp(3 * n), fm(3 * n);
    qx::quadrupole_velocity_block(a, b, c, q.data());
    qx::overlap_block(a, b, s.data());
    // dF[r][i]: d/dB_r of the i-th first-moment block
    std::vector<std::vector<double>> dF(9, std::vector<double>(n));
    const double h = 1e-4;
    for (int r = 0; r < 3; ++r) {
        auto bp = b, bm = b;
        bp.O[static_cast<std::size_t>(r)] += h;
        bm.O[static_cast<std::size_t>(r)] -= h;
        qx::multipole_block(a, bp, c, 1, fp.data());
        qx::multipole_block(a, bm, c, 1, fm.data());
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < n; ++k)
                dF[static_cast<std::size_t>(3 * r + i)][static_cast<std::size_t>(k)] =
                    (fp[static_cast<std::size_t>(i * n + k)] - fm[static_cast<std::size_t>(i * n + k)]) /
                    (2 * h);
    }
    // components xx, xy, xz, yy, yz, zz as the pairs (q, r)
    const int qr[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int comp = 0; comp < 6; ++comp) {
        const int i = qr[comp][0], j = qr[comp][1];
        for (int k = 0; k < n; ++k) {
            const auto u = static_cast<std::size_t>(k);
            double ref =
                -dF[static_cast<std::size_t>(3 * j + i)][u] - dF[static_cast<std::size_t>(3 * i + j)][u];
            if (i == j) ref += s[u];
            EXPECT_NEAR(q[static_cast<std::size_t>(comp * n + k)], ref, 1e-7) << comp << " " << k;
        }
    }
}

TEST(Kernels, MagneticTermsFromAngularMomentumAndSecondMoments) {
    auto a = shell(2, {0.1, 0.2, -0.3}, {0.9, 0.3}, {0.6, 0.4});
    auto b = shell(1, {-0.4, 0.5, 0.2}, {0.7}, {1.0});
    const std::array<double, 3> hf = {0.3, -0.7, 0.5}, zero = {0, 0, 0};
    std::vector<double> l(3 * 18), q(6 * 18), a2(18), bl(18);
    qx::angmom_block(a, b, zero, l.data());
    qx::multipole_block(a, b, zero, 2, q.data());
    qx::magnetic_a2_block(a, b, hf, true, a2.data());
    qx::magnetic_bl_block(a, b, hf, true, bl.data());
    const double hx = hf[0], hy = hf[1], hz = hf[2];
    for (int k = 0; k < 18; ++k) {
        const auto Q = [&](int c) { return q[static_cast<std::size_t>(c * 18 + k)]; };
        const double ea2 =
            0.125 * ((hy * hy + hz * hz) * Q(0) + (hx * hx + hz * hz) * Q(3) + (hx * hx + hy * hy) * Q(5) -
                     2 * hx * hy * Q(1) - 2 * hx * hz * Q(2) - 2 * hy * hz * Q(4));
        EXPECT_NEAR(a2[static_cast<std::size_t>(k)], ea2, 1e-13);
        const double ebl =
            0.5 * (hx * l[static_cast<std::size_t>(k)] + hy * l[static_cast<std::size_t>(18 + k)] +
                   hz * l[static_cast<std::size_t>(36 + k)]);
        EXPECT_NEAR(bl[static_cast<std::size_t>(k)], ebl, 1e-13);
    }
    // about the product centre an s-s block of the paramagnetic term vanishes
    const auto s1 = shell(0, {0, 0, 0}, {1.0}, {1.0}), s2 = shell(0, {0.5, 0.2, 0}, {0.6}, {1.0});
    double v = 1.0;
    qx::magnetic_bl_block(s1, s2, hf, false, &v);
    EXPECT_NEAR(v, 0.0, 1e-15);
}

TEST(Paloop, NuclearFieldIsTheChargeTimesTheFieldIntegrals) {
    const auto b = small_basis();
    const std::int64_t ld = packed(b.ncart);
    std::vector<double> r(static_cast<std::size_t>(3 * ld));
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    qx::paloop_input in;
    in.origin = {0.4, -0.1, 0.9};
    in.nef_extra = 2.5;
    qx::paloop("nef     ", r, ld, 3, b, {}, in, off, c);
    std::vector<double> f(3 * 18);
    qx::field_block(b.shells[1], b.shells[0], in.origin, f.data());
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(at(r, 8, 3, k, ld), 2.5 * f[static_cast<std::size_t>(k * 18 + 1 * 6 + 2)], 1e-14);
    in.nef_extra = 1e-11;
    qx::paloop("nef     ", r, ld, 3, b, {}, in, off, c);
    for (double x : r)
        EXPECT_EQ(x, 0.0);
    EXPECT_EQ(c, ld);
}

TEST(Paloop, MagneticKeywordsFillTheSaoTriangle) {
    const auto b = small_basis();
    const qx::c1_sao_layer sao(b.ncart);
    qx::paloop_input in;
    in.sao = &sao;
    in.field = {0.0, 0.0, 1.0};
    in.field_origin = true;
    const std::int64_t ld = packed(b.ncart);
    std::vector<double> bl(static_cast<std::size_t>(ld), 5.0), l(static_cast<std::size_t>(3 * ld));
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    qx::paloop("aalints ", bl, ld, 1, b, {}, in, off, c);
    EXPECT_EQ(c, 0);
    qx::paloop("angmom  ", l, ld, 3, b, {}, {}, off, c);
    // lower triangle of the antisymmetric matrix: the z component times 1/2
    for (std::int64_t k = 0; k < ld; ++k)
        EXPECT_NEAR(bl[static_cast<std::size_t>(k)], 0.5 * l[static_cast<std::size_t>(2 * ld + k)], 1e-13)
            << k;
}

// A spherical diagonal block is completed from its lower triangle before the transformation. Two copies
// of one shell on one centre give the same integrals through the full off-diagonal block, so the diagonal
// block must agree with it, for the operators whose integrals change sign on exchanging the functions too.
TEST(Paloop, SphericalDiagonalBlocksOfSymmetricAndAntisymmetricOperators) {
    struct op_case {
        const char* key;
        std::int64_t ncomp;
        bool antisymmetric;
    };
    const op_case ops[] = {{"overlap ", 1, false},
                           {"qudlen  ", 6, false},
                           {"angmom  ", 3, true},
                           {"dipvel  ", 3, true},
                           {"qudvelen", 6, true}};
    for (int l = 2; l <= 3; ++l) {
        const auto sh = shell(l, {0.3, -0.4, 0.2}, {1.7, 0.45}, {0.6, 0.5});
        const auto b = basis_of({sh, sh});
        const std::int64_t n = 2 * l + 1, ld = packed(2 * n);
        for (const auto& o : ops) {
            qx::paloop_input in;
            in.spherical = true;
            in.origin = {0.1, 0.2, -0.3};
            std::vector<double> r(static_cast<std::size_t>(o.ncomp * ld));
            std::vector<std::int64_t> off;
            std::int64_t cnt = 0;
            qx::paloop(o.key, r, ld, o.ncomp, b, {}, in, off, cnt);
            for (std::int64_t c = 0; c < o.ncomp; ++c)
                for (std::int64_t i = 1; i <= n; ++i)
                    for (std::int64_t j = 1; j <= i; ++j) {
                        const double diag = at(r, i, j, c, ld), full = at(r, n + i, j, c, ld);
                        EXPECT_NEAR(diag, full, 1e-13)
                            << o.key << " l " << l << " c " << c << " (" << i << ", " << j << ")";
                        if (o.antisymmetric && i == j) {
                            EXPECT_NEAR(diag, 0.0, 1e-13) << o.key;
                        }
                    }
        }
    }
}

// Contractions normalised as the basis reader does it: the spherical overlap of one shell with itself
// is the unit matrix for every l the tables serve (a missing double factorial in the tables or in the
// normalisation shows up as a diagonal of 1/3, 1/15, ...).
TEST(Paloop, SphericalShellsOfTheProgramsNormalisationAreOrthonormal) {
    for (int l = 2; l <= 4; ++l) {
        std::vector<double> a = {2.7, 0.6, 0.15}, c = {0.3, 0.5, 0.4};
        qx::cnorm(3, a.data(), c.data(), 1.0, l + 1, a.data(), c.data());
        const auto b = basis_of({shell(l, {0.2, -0.1, 0.4}, a, c)});
        // the Cartesian overlap is the metric of the tables
        const auto metric = qx::cartesian_metric(l);
        const int nc = static_cast<int>(qx::ncart(l));
        std::vector<double> blk(static_cast<std::size_t>(nc * nc));
        qx::overlap_block(b.shells[0], b.shells[0], blk.data());
        for (std::size_t e = 0; e < blk.size(); ++e)
            EXPECT_NEAR(blk[e], metric[e], 1e-12) << "l " << l << " element " << e;
        const std::int64_t n = 2 * l + 1;
        qx::paloop_input in;
        in.spherical = true;
        std::vector<double> s(static_cast<std::size_t>(packed(n)));
        std::vector<std::int64_t> off;
        std::int64_t cnt = 0;
        qx::paloop("overlap ", s, packed(n), 1, b, {}, in, off, cnt);
        for (std::int64_t i = 1; i <= n; ++i)
            for (std::int64_t j = 1; j <= i; ++j)
                EXPECT_NEAR(at(s, i, j), i == j ? 1.0 : 0.0, 1e-12)
                    << "l " << l << " (" << i << ", " << j << ")";
    }
}

// Spherical water in def2-SVP with the program's normalisation of the contractions, against psi4's pure
// functions; no rescaling of any shell.
TEST(Paloop, SphericalWaterAgreesWithPsi4) {
    auto w = make_water(normalisation::program);
    const auto ref = read_reference("water_def2svp_sph_psi4.txt");
    std::int64_t nsph = 0;
    for (const auto& s : w.basis.shells)
        nsph += 2 * s.l + 1;
    ASSERT_EQ(nsph, 24);
    qx::paloop_input in;
    in.spherical = true;
    std::vector<double> s(static_cast<std::size_t>(packed(nsph))), t(s.size());
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    qx::paloop("overlap ", s, packed(nsph), 1, w.basis, {}, in, off, c);
    EXPECT_EQ(c, packed(nsph));
    qx::paloop("kinetic ", t, packed(nsph), 1, w.basis, {}, in, off, c);
    // sequential spherical blocks hold the same numbers block by block
    {
        qx::paloop_input sq = in;
        sq.storage = 1;
        std::vector<double> seq(static_cast<std::size_t>(packed(nsph)));
        std::vector<std::int64_t> offs2;
        std::int64_t cs = 0;
        qx::paloop("overlap ", seq, packed(nsph), 1, w.basis, {}, sq, offs2, cs);
        EXPECT_EQ(cs, packed(nsph));
        // pair (last shell, first shell): the last shell is the O d shell (functions 20..24), the first the O
        // 1s
        const std::int64_t ns = static_cast<std::int64_t>(w.basis.shells.size());
        const std::int64_t ij = ns * (ns - 1) / 2 + 1;
        for (int m = 0; m < 5; ++m)
            EXPECT_DOUBLE_EQ(seq[static_cast<std::size_t>(offs2[static_cast<std::size_t>(ij - 1)] + m)],
                             at(s, 20 + m, 1));
    }
    // T + V in the Cartesian basis, transformed with the same tables
    const qx::c1_sao_layer sym(w.basis.ncart);
    const auto pairs = qx::c1_shellpairs(w.basis, w.mol, 50.0);
    std::vector<double> hc(static_cast<std::size_t>(sym.packed_size()), 0.0);
    std::ostringstream out;
    qx::symstandv(false, nullptr, true, &hc, 50.0, pairs, w.basis, w.mol, sym, false, false, false, out);
    std::vector<std::int64_t> offs;
    const auto tab = qx::sphtrn_full(3, offs);
    const std::int64_t nc = w.basis.ncart;
    std::vector<double> cmat(static_cast<std::size_t>(nc * nsph), 0.0); // nc x nsph, column-major
    std::int64_t col = 0;
    for (std::size_t k = 0; k < w.basis.shells.size(); ++k) {
        const int l = w.basis.shells[k].l;
        const std::int64_t nf = qx::ncart(l), r0 = w.basis.shell2cart[k] - 1;
        for (int m = 0; m < 2 * l + 1; ++m, ++col)
            for (std::int64_t u = 0; u < nf; ++u)
                cmat[static_cast<std::size_t>(col * nc + r0 + u)] =
                    l < 2 ? (u == m ? 1.0 : 0.0) : tab[static_cast<std::size_t>(offs[2] + m * nf + u)];
    }
    const auto Hc = unpack(hc, nc);
    std::vector<double> H(static_cast<std::size_t>(nsph * nsph), 0.0);
    for (std::int64_t p = 0; p < nsph; ++p)
        for (std::int64_t q = 0; q < nsph; ++q) {
            double v = 0.0;
            for (std::int64_t i = 0; i < nc; ++i)
                for (std::int64_t j = 0; j < nc; ++j)
                    v += cmat[static_cast<std::size_t>(p * nc + i)] *
                         Hc[static_cast<std::size_t>(i * nc + j)] *
                         cmat[static_cast<std::size_t>(q * nc + j)];
            H[static_cast<std::size_t>(p * nsph + q)] = v;
        }
    const auto S = unpack(s, nsph), T = unpack(t, nsph);
    const auto es = eigenvalues(S, nsph), et = general_eigenvalues(T, S, nsph),
               eh = general_eigenvalues(H, S, nsph);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_NEAR(es[i], ref.at("S")[i], 1e-10) << i;
        EXPECT_NEAR(et[i], ref.at("T")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("T")[i]))) << i;
        EXPECT_NEAR(eh[i], ref.at("H")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("H")[i]))) << i;
    }
}

TEST(Lp2caoao, CopiesSAndPAndTransformsHigherSides) {
    std::vector<std::int64_t> offs;
    const auto tab = qx::sphtrn_full(3, offs);
    const double* td = tab.data() + offs[2];
    // p (rows, B) x d (columns, A): only A transformed
    std::vector<double> s(3 * 6), d(3 * 5), w(3 * 5);
    for (std::size_t k = 0; k < s.size(); ++k)
        s[k] = 0.1 * static_cast<double>(k) - 0.4;
    qx::lp2caoao(s.data(), 3, 6, d.data(), 3, 5, 2, 3, nullptr, td, w.data());
    for (int r = 0; r < 3; ++r)
        for (int m = 0; m < 5; ++m) {
            double v = 0.0;
            for (int u = 0; u < 6; ++u)
                v += s[static_cast<std::size_t>(u * 3 + r)] * td[m * 6 + u];
            EXPECT_NEAR(d[static_cast<std::size_t>(m * 3 + r)], v, 1e-15);
        }
    // d (rows, B) x p (columns, A): only B transformed
    std::vector<double> db(3 * 5);
    qx::lp2caoao(s.data(), 6, 3, db.data(), 5, 3, 3, 2, td, nullptr, nullptr);
    for (int c = 0; c < 3; ++c)
        for (int m = 0; m < 5; ++m) {
            double v = 0.0;
            for (int u = 0; u < 6; ++u)
                v += td[m * 6 + u] * s[static_cast<std::size_t>(c * 6 + u)];
            EXPECT_NEAR(db[static_cast<std::size_t>(c * 5 + m)], v, 1e-15);
        }
    // p x p is copied
    std::vector<double> pp = {1, 2, 3, 4, 5, 6, 7, 8, 9}, out(9);
    qx::lp2caoao(pp.data(), 3, 3, out.data(), 3, 3, 2, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(out, pp);
    // d x d: Td^T S Td
    std::vector<double> dd(36), o2(25), w2(30);
    for (std::size_t k = 0; k < dd.size(); ++k)
        dd[k] = std::sin(static_cast<double>(k));
    qx::lp2caoao(dd.data(), 6, 6, o2.data(), 5, 5, 3, 3, td, td, w2.data());
    for (int m = 0; m < 5; ++m)
        for (int n = 0; n < 5; ++n) {
            double v = 0.0;
            for (int u = 0; u < 6; ++u)
                for (int x = 0; x < 6; ++x)
                    v += td[n * 6 + u] * dd[static_cast<std::size_t>(x * 6 + u)] * td[m * 6 + x];
            EXPECT_NEAR(o2[static_cast<std::size_t>(m * 5 + n)], v, 1e-14);
        }
}

// A primitive pair goes when its kinetic scale mu F lies below exp(-t), even when F alone would pass: of
// the four pairs of two contracted s shells only the pair of exponents 1 and 1 stays at t = 5.
TEST(Tonly, PrimitivePairsOfASmallKineticScaleAreDropped) {
    const double c1 = 1.0 / std::sqrt(std::pow(0.02, -1.5)); // F = 1 for the diffuse pair, mu F = 0.005
    const auto b = basis_of(
        {shell(0, {0, 0, 0}, {0.01, 1.0}, {c1, 1.0}), shell(0, {0, 0, 0.5}, {0.01, 1.0}, {c1, 1.0})});
    std::vector<double> k;
    qx::tonly(k, b, {}, 5.0, {});
    const double s = 2.0, mu = 0.5, r2 = 0.25;
    const double ref = mu * (3 - 2 * mu * r2) * std::pow(M_PI, 1.5) * std::pow(s, -1.5) * std::exp(-mu * r2);
    EXPECT_NEAR(k[1], ref, 1e-14);
    // the diagonal block: the diffuse pair (mu F = 0.005) and the mixed pair (mu F = 2 x 5.2e-4, doubled)
    // go, the tight one stays: 3 mu pi^(3/2) s^(-3/2)
    EXPECT_NEAR(k[0], 3 * mu * std::pow(M_PI, 1.5) * std::pow(s, -1.5), 1e-14);
}

TEST(Tonly, SPairsClosedFormAndBlockOfTheKineticKernel) {
    const auto b = basis_of({shell(0, {0, 0, 0}, {1.2, 0.4}, {0.5, 0.7}), shell(0, {0, 0, 1.1}, {0.9}, {1.0}),
                             shell(1, {0.3, 0, 0.2}, {0.6}, {1.0})});
    std::vector<double> k;
    qx::tonly(k, b, {}, 27.63102111592855, {});
    ASSERT_EQ(k.size(), 15u);
    // two s shells on different atoms
    double ref = 0.0;
    for (const auto& [a, c] : {std::pair{1.2, 0.5}, std::pair{0.4, 0.7}}) {
        const double s = a + 0.9, mu = a * 0.9 / s, r2 = 1.21;
        ref += mu * (3 - 2 * mu * r2) * std::pow(M_PI, 1.5) * std::pow(s, -1.5) * std::exp(-mu * r2) * c;
    }
    EXPECT_NEAR(k[1], ref, 1e-14);
    std::vector<double> r(15);
    std::vector<std::int64_t> off;
    std::int64_t c = 0;
    qx::paloop("kinetic ", r, 15, 1, b, {}, {}, off, c);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_NEAR(k[i], r[i], 1e-15);
    // the matrix is cleared first: a pair dropped by the screen leaves a 0, not what the array held
    {
        const auto far = basis_of({shell(0, {0, 0, 0}, {1.2}, {0.5}), shell(0, {0, 0, 40.0}, {0.9}, {1.0})});
        std::vector<double> kf(3, 7.0);
        qx::tonly(kf, far, {}, 27.6, {});
        EXPECT_EQ(kf[1], 0.0);
        EXPECT_NEAR(kf[0], 3 * 0.6 * std::pow(M_PI, 1.5) * std::pow(2.4, -1.5) * 0.25, 1e-14);
    }
    const auto [stop, printed] = qxtest::fatal_output([&] { qx::tonly(k, qx::basis_view{}, {}, 27.6, {}); });
    EXPECT_EQ(stop, "fatal error in routine tonly.");
    EXPECT_NE(
        printed.find(" QUIVRANEX has turned into TINKERANEX : nftdrv = 0 \n within <tonly>. check that ! \n"),
        std::string::npos)
        << printed;
    // a shell beyond the factor tables stops the run with the same message wherever it stands
    for (std::size_t at : {0u, 2u}) {
        auto hi = b;
        hi.shells[at].l = 10;
        EXPECT_EQ(qxtest::fatal_text([&] { qx::tonly(k, hi, {}, 27.6, {}); }), "stint not set up for ljt>10!")
            << at;
    }
}

} // namespace
