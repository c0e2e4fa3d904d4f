// The local decoupling schemes: the atom map and the block reordering, and the one-component drivers against
// the whole-molecule route (one atom) and against T + V between atoms (DLH).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>

#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/local_decoupling.hpp"
#include "relhamlib/relham.hpp"
#include "relhamlib/relham_options.hpp"
#include "rh_support.hpp"

namespace {

using rhtest::i64;

TEST(AtomMap, PermutationsAndBlocksOfItsKeys) {
    struct case_ {
        std::vector<i64> key, position, order;
        std::vector<i64> first, last, size;
    };
    const std::vector<case_> cases = {
        {{1, 2, 2, 1, 3}, {1, 3, 4, 2, 5}, {1, 4, 2, 3, 5}, {1, 3, 5}, {2, 4, 5}, {2, 2, 1}},
        {{7, 7, 7}, {1, 2, 3}, {1, 2, 3}, {1}, {3}, {3}},
        {{4}, {1}, {1}, {1}, {1}, {1}},
        {{-2, 9, -2, 9}, {1, 3, 2, 4}, {1, 3, 2, 4}, {1, 3}, {2, 4}, {2, 2}},
    };
    for (const auto& c : cases) {
        const i64 n = i64(c.key.size());
        std::vector<i64> pos(c.key.size()), ord(c.key.size());
        i64 nat = -1;
        qx::relham_atommap(n, c.key.data(), pos.data(), ord.data(), nat);
        EXPECT_EQ(pos, c.position);
        EXPECT_EQ(ord, c.order);
        ASSERT_EQ(nat, i64(c.size.size()));
        std::vector<i64> size(static_cast<std::size_t>(nat)), first(size), last(size);
        qx::relham_atominf(n, nat, c.key.data(), ord.data(), size.data(), first.data(), last.data());
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(size, c.size);
    }
}

TEST(AtomMap, ReorderingThereAndBackRestoresAMatrix) {
    const std::vector<i64> key = {1, 2, 2, 1, 3};
    std::vector<i64> pos(5), ord(5);
    i64 nat = 0;
    qx::relham_atommap(5, key.data(), pos.data(), ord.data(), nat);
    std::vector<double> a(25);
    std::iota(a.begin(), a.end(), 0.37);
    auto b = a;
    qx::relham_reorder(5, b.data(), ord.data());
    // element (1, 2) of block order is the one between basis functions 1 and 4
    EXPECT_EQ(b[5], a[15]);
    qx::relham_reorder(5, b.data(), pos.data());
    EXPECT_EQ(b, a);
}

TEST(LocalDrivers, OneAtomGivesTheWholeMoleculeResult) {
    const rhtest::sp_atom ne(10.0, rhtest::even_tempered(0.5, 9), rhtest::even_tempered(0.4, 6));
    std::ostringstream quiet;
    const auto I = qx::stvpvp(ne.basis, ne.mol, 50.0, false, false, quiet);
    const i64 n = I.n;
    const std::vector<i64> key(std::size_t(n), 5);
    struct method {
        bool x2c, bss;
        i64 order;
    };
    for (const method m : {method{true, false, 4}, method{false, true, 4}, method{false, false, 1},
                           method{false, false, 2}, method{false, false, 5}}) {
        qx::rel_settings set;
        set.x2c = m.x2c;
        set.bss = m.bss;
        set.dkh_order = m.order;
        qx::block_decoupling b;
        b.settings = &set;
        auto S = I.S, T = I.T, V = I.V, W = I.W;
        qx::decouple_block(b, n, S, T, V, W, quiet);
        for (i64 scheme : {0, 1}) {
            auto h = I.T;
            qx::relham_local_driver_1c(n, m.order, I.S, h, I.V, I.W, key, m.x2c, m.bss, scheme, quiet);
            double err = 0.0, big = 0.0;
            for (std::size_t e = 0; e < h.size(); ++e) {
                err = std::max(err, std::fabs(h[e] - T[e]));
                big = std::max(big, std::fabs(T[e]));
            }
            EXPECT_LT(err, 1e-10 * big) << m.x2c << m.bss << m.order << " scheme " << scheme;
        }
    }
}

// An atom block whose overlap has an eigenvalue of exactly 1e-14 loses that direction: its row and column of
// every result are zero. At 2e-14 the direction stays; as a scaled copy of the other function's matrices it
// gives the same results scaled by its overlap.
TEST(LocalDrivers, BlockOverlapEigenvalueAtTheThresholdIsDropped) {
    for (const i64 method : {1, 2, 3})
        for (const double low : {1e-14, 2e-14}) {
            SCOPED_TRACE(std::to_string(method) + (low == 1e-14 ? " at the threshold" : " above it"));
            const std::vector<double> S = {low, 0.0, 0.0, 1.0}, T = {0.5 * low, 0.0, 0.0, 0.5},
                                      V = {-low, 0.0, 0.0, -1.0}, W = {-2.0 * low, 0.0, 0.0, -2.0};
            std::vector<double> h(4, -7.0), UL(4, -7.0), US(4, -7.0);
            qx::relham_1c_rdep(2, method, 2, S.data(), T.data(), V.data(), W.data(), h.data(), UL.data(),
                               US.data());
            ASSERT_LT(h[3], -0.5);
            if (low == 1e-14) {
                EXPECT_EQ(h[0], 0.0);
                EXPECT_EQ(h[1], 0.0);
                EXPECT_EQ(h[2], 0.0);
            } else {
                EXPECT_NEAR(h[0], low * h[3], 1e-8 * low * std::fabs(h[3]));
                EXPECT_NEAR(h[1], 0.0, 1e-20);
            }
        }
}

// The local X2C memory estimate truncates every quotient by 2^20 and weighs the largest atom block m
// (worked by hand: n = 2000, m = 1000 one-component is 8 x (3 + 27 + 7) + 1; n = 1000, m = 200
// two-component is 43 + 8 x (29 + 3) + 1, and with m = 100 the whole-basis term 38 takes over).
TEST(LocalDrivers, X2cMemoryEstimateWeighsTheLargestAtomBlock) {
    struct row {
        i64 n, m;
        bool two_component;
        i64 mb;
    };
    for (const row& r : {row{2000, 1000, false, 297}, row{2000, 100, false, 105}, row{1000, 200, true, 300},
                         row{1000, 100, true, 295}, row{100, 50, false, 1}, row{100, 50, true, 3}})
        EXPECT_EQ(qx::local_x2c_memory_estimate(r.n, r.m, r.two_component), r.mb)
            << r.n << " " << r.m << " " << r.two_component;
}

// Two copies of an atom's shells on atoms of charges 10 and 3 at the origin and at C, the functions of the
// two atoms interleaved shell by shell (the second atom's first when second_first).
struct atom_pair {
    qx::structure mol;
    qx::decontracted_basis d;
    atom_pair(const rhtest::sp_atom& a, std::array<double, 3> C, bool second_first) {
        mol = a.mol;
        mol.natoms = mol.mxatoms = 2;
        mol.xyz = {0.0, 0.0, 0.0, C[0], C[1], C[2]};
        mol.charge = {10.0, 3.0};
        mol.mass = {20.0, 6.0};
        mol.symbol = {"x       ", "y       "};
        std::vector<qx::shell> shells;
        std::vector<i64> atoms;
        for (std::size_t s = 0; s < a.basis.view.shells.size(); ++s)
            for (i64 at : second_first ? std::array<i64, 2>{2, 1} : std::array<i64, 2>{1, 2}) {
                qx::shell sh = a.basis.view.shells[s];
                sh.O = at == 2 ? C : std::array<double, 3>{0.0, 0.0, 0.0};
                shells.push_back(sh);
                atoms.push_back(at);
            }
        d = qx::decontract(qx::make_basis_view(shells, atoms, 2));
    }
};

// A one-block atom pair whose functions interleave: keys 1, 2, 1, 2, ...
TEST(LocalDrivers, BlocksBetweenAtomsUnderDlhAreTPlusVAndDiagonalBlocksAgreeWithDlu) {
    const rhtest::sp_atom a(10.0, rhtest::even_tempered(0.5, 6), rhtest::even_tempered(0.4, 3));
    const atom_pair pair(a, {0.0, 0.0, 1.5}, false);
    const auto& d = pair.d;
    const auto& mol = pair.mol;
    std::ostringstream out;
    const auto I = qx::stvpvp(d, mol, 50.0, false, false, out);
    const i64 n = I.n;
    const auto key = d.atom_key();
    auto hu = I.T, hh = I.T;
    qx::relham_local_driver_1c(n, 3, I.S, hu, I.V, I.W, key, true, true, 0, out);
    qx::relham_local_driver_1c(n, 3, I.S, hh, I.V, I.W, key, true, true, 1, out);
    i64 between = 0;
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = 1; j <= i; ++j) {
            const auto k = std::size_t(i * (i - 1) / 2 + j - 1);
            if (key[std::size_t(i - 1)] != key[std::size_t(j - 1)]) {
                ++between;
                EXPECT_EQ(hh[k], I.T[k] + I.V[k]);
            } else {
                EXPECT_NEAR(hh[k], hu[k], 1e-12 * std::max(1.0, std::fabs(hu[k])));
            }
        }
    EXPECT_GT(between, 0);
    // X2C wins over BSS and alone prints the memory estimate
    EXPECT_EQ(out.str().find("BSS"), std::string::npos);
    EXPECT_NE(out.str().find("\n  Performing local relativistic X2C transformation\n\n"
                             " Estimated memory requirements for X2C quantities in MB: 1\n\n"),
              std::string::npos);
}

} // namespace

namespace {

// Two-component: the local drivers against the whole-block route of one atom, and DLH between atoms.
struct so_system {
    qx::rel_integrals I;
    std::vector<double> K;
    std::vector<i64> key;
};
so_system integrals_of(const qx::decontracted_basis& d, const qx::structure& mol) {
    std::ostringstream quiet;
    so_system s{qx::stvpvp(d, mol, 50.0, false, false, quiet),
                qx::stvpvp_so(d, mol, 50.0, false, false, 0, quiet), d.atom_key()};
    return s;
}

TEST(LocalDrivers, TwoComponentOneAtomGivesTheWholeMoleculeResult) {
    const rhtest::sp_atom ne(10.0, rhtest::even_tempered(0.5, 8), rhtest::even_tempered(0.4, 5));
    const auto sys = integrals_of(ne.basis, ne.mol);
    const i64 n = sys.I.n;
    const std::size_t L = sys.I.S.size();
    std::ostringstream quiet;
    struct method {
        bool x2c, bss;
        i64 order;
    };
    for (const method m :
         {method{true, false, 4}, method{false, true, 4}, method{false, false, 2}, method{false, false, 5}}) {
        qx::rel_settings set;
        set.x2c = m.x2c;
        set.bss = m.bss;
        set.dkh_order = m.order;
        set.two_component = true;
        qx::block_decoupling b;
        b.settings = &set;
        auto S = sys.I.S, T = sys.I.T, V = sys.I.V, W = sys.I.W, K = sys.K;
        qx::decouple_block(b, n, S, T, V, W, quiet, &K);
        for (i64 scheme : {0, 1}) {
            auto h = sys.I.T, k = sys.K;
            qx::relham_local_driver_2c(n, m.order, sys.I.S, h, sys.I.V, sys.I.W, k.data(), k.data() + L,
                                       k.data() + 2 * L, sys.key, m.x2c, m.bss, scheme, quiet);
            double eh = 0.0, bh = 0.0, ek = 0.0, bk = 0.0;
            for (std::size_t e = 0; e < L; ++e) {
                eh = std::max(eh, std::fabs(h[e] - T[e]));
                bh = std::max(bh, std::fabs(T[e]));
            }
            for (std::size_t e = 0; e < 3 * L; ++e) {
                ek = std::max(ek, std::fabs(k[e] - K[e]));
                bk = std::max(bk, std::fabs(K[e]));
            }
            EXPECT_GT(bk, 1e-3);
            EXPECT_LT(eh, 1e-10 * bh) << m.x2c << m.bss << m.order << " scheme " << scheme;
            EXPECT_LT(ek, 1e-10 * bk) << m.x2c << m.bss << m.order << " scheme " << scheme;
        }
    }
}

TEST(LocalDrivers, TwoComponentDlhLeavesTheBlocksBetweenAtomsNonrelativistic) {
    const rhtest::sp_atom a(10.0, rhtest::even_tempered(0.5, 5), rhtest::even_tempered(0.4, 3));
    const atom_pair pair(a, {0.4, 0.0, 1.5}, true);
    const auto& d = pair.d;
    const auto& mol = pair.mol;
    const auto sys = integrals_of(d, mol);
    const i64 n = sys.I.n;
    const std::size_t L = sys.I.S.size();
    std::ostringstream out;
    auto h = sys.I.T, k = sys.K;
    qx::relham_local_driver_2c(n, 4, sys.I.S, h, sys.I.V, sys.I.W, k.data(), k.data() + L, k.data() + 2 * L,
                               sys.key, false, false, 1, out);
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = 1; j <= i; ++j) {
            const auto e = std::size_t(i * (i - 1) / 2 + j - 1);
            if (i == j || sys.key[std::size_t(i - 1)] != sys.key[std::size_t(j - 1)]) {
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(k[std::size_t(c) * L + e], 0.0);
            }
            if (sys.key[std::size_t(i - 1)] != sys.key[std::size_t(j - 1)]) {
                EXPECT_EQ(h[e], sys.I.T[e] + sys.I.V[e]);
            }
        }
    EXPECT_NE(out.str().find("\n Performing 2c local relativistic DKH transformation with order  4\n"),
              std::string::npos);
}

// Without spin-orbit integrals the two-component drivers must give the one-component Hamiltonian, blocks
// between atoms included: the real DLU coupling U_A^T D_AB U_B and its complex twin are built apart, so a
// wrong factor, sign or transposition in either shows here. The functions of the two atoms interleave and
// the second atom's come first, so the reordering is exercised too.
TEST(LocalDrivers, TwoComponentDluWithoutSpinOrbitIsTheOneComponentResult) {
    const rhtest::sp_atom a(10.0, rhtest::even_tempered(0.5, 5), rhtest::even_tempered(0.4, 3));
    const atom_pair pair(a, {0.4, 0.0, 1.5}, true);
    std::ostringstream quiet;
    const auto I = qx::stvpvp(pair.d, pair.mol, 50.0, false, false, quiet);
    const i64 n = I.n;
    const std::size_t L = I.S.size();
    const auto key = pair.d.atom_key();
    struct method {
        bool x2c, bss;
        i64 order;
    };
    for (const method m : {method{true, false, 2}, method{false, true, 2}, method{false, false, 3}}) {
        SCOPED_TRACE(std::to_string(m.x2c) + std::to_string(m.bss) + std::to_string(m.order));
        auto h1 = I.T, h2 = I.T;
        std::vector<double> k(3 * L, 0.0);
        qx::relham_local_driver_1c(n, m.order, I.S, h1, I.V, I.W, key, m.x2c, m.bss, 0, quiet);
        qx::relham_local_driver_2c(n, m.order, I.S, h2, I.V, I.W, k.data(), k.data() + L, k.data() + 2 * L,
                                   key, m.x2c, m.bss, 0, quiet);
        double big = 0.0, between = 0.0;
        for (i64 i = 1; i <= n; ++i)
            for (i64 j = 1; j <= i; ++j) {
                const auto e = std::size_t(i * (i - 1) / 2 + j - 1);
                big = std::max(big, std::fabs(h1[e]));
                if (key[std::size_t(i - 1)] != key[std::size_t(j - 1)])
                    between = std::max(between, std::fabs(h1[e] - I.T[e] - I.V[e]));
            }
        // the DLU coupling is not the nonrelativistic T + V
        EXPECT_GT(between, 1e-6 * big);
        for (std::size_t e = 0; e < L; ++e)
            EXPECT_NEAR(h2[e], h1[e], 1e-10 * big) << e;
        for (const double x : k)
            EXPECT_LE(std::fabs(x), 1e-10 * big);
    }
}

} // namespace

namespace {

// The symbolic DKH route of a two-component run decouples the scalar part only: its Hamiltonian is the
// one-component route's, and the spin-orbit parts come back as their projection onto the retained
// functions, which for a block without dropped directions leaves them as they were.
TEST(BlockDecoupling, SymbolicDkhInTwoComponentsLeavesTheSpinOrbitPartsUndecoupled) {
    const rhtest::sp_atom ne(10.0, rhtest::even_tempered(0.5, 5), rhtest::even_tempered(0.4, 3));
    const auto sys = integrals_of(ne.basis, ne.mol);
    const i64 n = sys.I.n;
    qx::rel_settings set;
    set.olddkh = true;
    set.dkh_order = 3;
    qx::block_decoupling b;
    b.settings = &set;
    std::ostringstream quiet;
    auto S1 = sys.I.S, T1 = sys.I.T, V1 = sys.I.V, W1 = sys.I.W;
    qx::decouple_block(b, n, S1, T1, V1, W1, quiet);
    set.two_component = true;
    auto S2 = sys.I.S, T2 = sys.I.T, V2 = sys.I.V, W2 = sys.I.W, K = sys.K;
    qx::decouple_block(b, n, S2, T2, V2, W2, quiet, &K);
    double dh = 0.0, bh = 0.0, moved = 0.0, dk = 0.0, bk = 0.0;
    for (std::size_t e = 0; e < T1.size(); ++e) {
        dh = std::max(dh, std::fabs(T2[e] - T1[e]));
        bh = std::max(bh, std::fabs(T1[e]));
        moved = std::max(moved, std::fabs(T1[e] - sys.I.T[e] - sys.I.V[e]));
    }
    for (std::size_t e = 0; e < K.size(); ++e) {
        dk = std::max(dk, std::fabs(K[e] - sys.K[e]));
        bk = std::max(bk, std::fabs(sys.K[e]));
    }
    EXPECT_EQ(dh, 0.0);
    EXPECT_GT(moved, 1e-5 * bh) << "the scalar part is decoupled";
    EXPECT_GT(bk, 1e-3);
    EXPECT_LT(dk, 1e-10 * bk);
}

} // namespace
