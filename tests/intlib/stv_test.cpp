// Overlap and core Hamiltonian of water in def2-SVP against psi4, the nuclear repulsion, the
// finite-nucleus protocol and the screened shell-pair list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "algebralib/lapack.hpp"
#include "intlib/shellpairs.hpp"
#include "intlib/stv.hpp"
#include "intlib/symoneint.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"
#include "utilib/virtualcontrol.hpp"
#include <filesystem>

#include "support/fatal_capture.hpp"
#include "water_fixture.hpp"

namespace {

// One hydrogen atom at the origin.
qx::structure one_hydrogen() {
    qx::structure mol;
    mol.natoms = 1;
    mol.xyz = {0, 0, 0};
    mol.charge = {1};
    mol.mass = {1.008};
    mol.symbol = {"h"};
    return mol;
}

TEST(WaterDef2Svp, SpectraAgreeWithPsi4InC1) {
    const auto w = make_water();
    const auto ref = read_reference();
    ASSERT_EQ(w.basis.ncart, 25);
    const qx::c1_sao_layer sym(w.basis.ncart);
    const auto pairs = qx::c1_shellpairs(w.basis, w.mol, 50.0);
    std::vector<double> s(static_cast<std::size_t>(sym.packed_size()), 0.0), h(s.size(), 0.0),
        t(s.size(), 0.0);
    std::ostringstream out;
    qx::symstandv(true, &s, true, &h, 50.0, pairs, w.basis, w.mol, sym, false, false, false, out);
    // kinetic alone: the nuclear-particle run with zero charges gives T / 1836.15267596
    auto bare = w.mol;
    bare.charge = {0, 0, 0};
    qx::symstandv(false, nullptr, true, &t, 50.0, pairs, w.basis, bare, sym, false, false, true, out);
    for (auto& x : t)
        x *= 1836.15267596;
    const auto S = unpack(s, 25), H = unpack(h, 25), T = unpack(t, 25);
    const auto es = eigenvalues(S, 25), et = general_eigenvalues(T, S, 25),
               eh = general_eigenvalues(H, S, 25);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_NEAR(es[i], ref.at("S")[i], 1e-10) << i;
        EXPECT_NEAR(et[i], ref.at("T")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("T")[i]))) << i;
        EXPECT_NEAR(eh[i], ref.at("H")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("H")[i]))) << i;
    }
    EXPECT_NEAR(qx::nucrep(w.mol.xyz.data(), w.mol.charge.data(), 3), ref.at("nuclear_repulsion")[0], 1e-12);
}

// A quantum proton in the nuclear basis: its kinetic energy carries the proton-electron mass ratio and the
// nuclei repel it with the potential that attracts an electron, element for element.
TEST(SymStandV, NuclearParticleIsHeavierAndRepelled) {
    const auto w = make_water();
    const qx::c1_sao_layer sym(w.basis.ncart);
    const auto pairs = qx::c1_shellpairs(w.basis, w.mol, 50.0);
    const std::size_t n = static_cast<std::size_t>(sym.packed_size());
    std::vector<double> he(n, 0.0), hp(n, 0.0), tp(n, 0.0);
    std::ostringstream out;
    qx::symstandv(false, nullptr, true, &he, 50.0, pairs, w.basis, w.mol, sym, false, false, false, out);
    qx::symstandv(false, nullptr, true, &hp, 50.0, pairs, w.basis, w.mol, sym, false, false, true, out);
    auto bare = w.mol;
    bare.charge = {0, 0, 0};
    qx::symstandv(false, nullptr, true, &tp, 50.0, pairs, w.basis, bare, sym, false, false, true, out);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = 1836.15267596 * tp[k], v = he[k] - t;
        EXPECT_NEAR(hp[k], t / 1836.15267596 - v, 1e-11 * std::max(1.0, std::fabs(v))) << k;
    }
}

TEST(NuclearRepulsion, PairsAndCoincidentCentres) {
    const double two[6] = {0, 0, 0, 0, 0, 1.4}, q2[2] = {1, 1};
    EXPECT_NEAR(qx::nucrep(two, q2, 2), 0.714285714285714, 1e-15);
    EXPECT_EQ(qx::nucrep(two, q2, 1), 0.0);
    EXPECT_EQ(qx::nucrep(two, q2, 0), 0.0);
    // a silver atom with 28 core electrons in its ECP repels with charge 19
    const double agq[2] = {19, 1};
    EXPECT_NEAR(qx::nucrep(two, agq, 2), 19 / 1.4, 1e-14);
    const double same[6] = {0.5, 0, 0, 0.5, 0, 0};
    EXPECT_THROW(qx::nucrep(same, q2, 2), qx::fatal);
    // a ghost centre on top of an atom carries no charge and is harmless
    const double ghost[2] = {1, 0};
    EXPECT_EQ(qx::nucrep(same, ghost, 2), 0.0);
}

TEST(FiniteNucleus, ProtocolLinesAndExponents) {
    qx::structure mol;
    mol.natoms = 3;
    mol.mass = {1.008, 1.008, 15.999};
    mol.symbol = {"h", "h", "o"};
    std::ostringstream out;
    const auto z = qx::finite_nucleus_exponents(mol, out);
    const std::string text = out.str();
    EXPECT_NE(text.find("\n Using finite size model (gaussian charge distribution) for the nuclei. \n"),
              std::string::npos);
    EXPECT_NE(text.find(" RMS radius: h        0.140822E-02 pm,    0.266116E-04 a.u.\n"), std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4); // empty line, title, one line each for h and o
    EXPECT_NEAR(z[0] / 2.1181e9, 1.0, 1e-4);
}

// The finite-nucleus lines belong to the set-up, so an overlap-only pass prints them too, before the
// line of the value threshold (exp(-50) in g12.6).
TEST(FiniteNucleus, SetUpLinesOfAnOverlapOnlyPassBeforeTheThreshold) {
    qx::shell s;
    s.alpha = {1.5};
    s.contr = {0.7};
    const qx::basis_view b = qx::make_basis_view({s}, {1}, 1);
    const qx::structure mol = one_hydrogen();
    const qx::c1_sao_layer sym(1);
    const auto pairs = qx::c1_shellpairs(b, mol, 50.0);
    std::vector<double> S(1, 0.0);
    std::ostringstream out;
    qx::symstandv(true, &S, false, nullptr, 50.0, pairs, b, mol, sym, true, true, false, out);
    EXPECT_EQ(out.str(), "\n Using finite size model (gaussian charge distribution) for the nuclei. \n"
                         " RMS radius: h        0.140822E-02 pm,    0.266116E-04 a.u.\n"
                         "\n 1e-integrals will be neglected if expon. factor < 0.192875E-21\n");
    EXPECT_NEAR(S[0], 0.49 * std::pow(M_PI / 3.0, 1.5), 1e-15);
}

TEST(SymStandV, SameAtomSShellClosedForm) {
    qx::shell s;
    s.alpha = {1.5, 0.4};
    s.contr = {0.7, 0.3};
    const qx::basis_view b = qx::make_basis_view({s}, {1}, 1);
    qx::structure mol;
    mol.natoms = 1;
    mol.xyz = {0, 0, 0};
    mol.charge = {0};
    mol.mass = {1};
    mol.symbol = {"x"};
    const qx::c1_sao_layer sym(1);
    const auto pairs = qx::c1_shellpairs(b, mol, 50.0);
    std::vector<double> S(1, 0.0), H(1, 0.0);
    std::ostringstream out;
    qx::symstandv(true, &S, true, &H, 50.0, pairs, b, mol, sym, false, false, false, out);
    double es = 0.0, et = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double p = s.alpha[i] + s.alpha[j], mu = s.alpha[i] * s.alpha[j] / p;
            const double fs = s.contr[i] * s.contr[j] * std::pow(M_PI / p, 1.5);
            es += fs;
            et += 3 * mu * fs;
        }
    EXPECT_NEAR(S[0], es, 1e-14);
    EXPECT_NEAR(H[0], et, 1e-14);
}

// With thr = 5 the value floor is exp(-5) = 6.7e-3. An s shell on a unit nucleus, closed forms per kept
// primitive pair: S = pi^3/2 F, T = 3 mu pi^3/2 F, V = -2 pi K / p, F = K p^-3/2, K = c_i c_j (doubled for
// the mixed pair). A pair stays in S and T while F or mu F reaches the floor, in V while 2 pi K / p does.
TEST(SymStandV, PrimitivePairsBelowTheValueFloorAreDropped) {
    struct floor_case {
        std::vector<double> alpha, contr;
        std::vector<std::array<int, 3>> kept; // i, j, which terms: 1 = S and T, 2 = V, 3 = all
    };
    const floor_case cases[] = {
        // the mixed pair (F = 1.9e-3, 2 pi K / p = 1.2e-2) keeps only its attraction; the diffuse pair
        // (F = 3.2e-5, 2 pi K / p = 6.3e-5) goes
        {{1.0, 0.05}, {1.0, 0.001}, {{0, 0, 3}, {0, 1, 2}, {1, 0, 2}}},
        // F = 3.4e-3 below the floor, mu F = 1.7e-2 above it: S is kept with T
        {{10.0}, {std::sqrt(0.3)}, {{0, 0, 3}}},
    };
    const double thr = 5.0;
    for (const auto& c : cases) {
        qx::shell s;
        s.alpha = c.alpha;
        s.contr = c.contr;
        const qx::basis_view b = qx::make_basis_view({s}, {1}, 1);
        const qx::structure mol = one_hydrogen();
        const qx::c1_sao_layer sym(1);
        const auto pairs = qx::c1_shellpairs(b, mol, thr);
        std::vector<double> S(1, 0.0), H(1, 0.0);
        std::ostringstream out;
        qx::symstandv(true, &S, true, &H, thr, pairs, b, mol, sym, false, false, false, out);
        double es = 0.0, eh = 0.0;
        for (const auto& k : c.kept) {
            const double ai = c.alpha[k[0]], aj = c.alpha[k[1]], p = ai + aj, mu = ai * aj / p;
            const double kk = c.contr[k[0]] * c.contr[k[1]];
            const double f = kk * std::pow(M_PI / p, 1.5);
            if (k[2] & 1) {
                es += f;
                eh += 3 * mu * f;
            }
            if (k[2] & 2) eh -= 2 * M_PI * kk / p;
        }
        EXPECT_NEAR(S[0], es, 1e-14) << c.alpha[0];
        EXPECT_NEAR(H[0], eh, 1e-14) << c.alpha[0];
    }
}

// The limits of the one-dimensional tables: shell types up to 10, with finite nuclei up to 8; a basis
// without shells prints its notice and stops. Types inside the limits but above the kernels' i functions
// stop in the kernels' own words.
TEST(SymStandV, ShellTypeLimitsAndABasisWithoutShells) {
    struct limit_case {
        int l; // -1: no shell at all
        bool finnuc;
        const char* stop;
    };
    const limit_case cases[] = {
        {10, false, "mpts too small in symstandv"},
        {9, false, "angular momentum 9 above 6 in symstandv"},
        {8, true, "l quantum number to large for finnuc"},
        {7, true, "angular momentum 7 above 6 in symstandv"},
        {-1, false, "fatal error in standv."},
    };
    for (const auto& c : cases) {
        std::vector<qx::shell> shells;
        if (c.l >= 0) {
            qx::shell g;
            g.l = c.l;
            g.alpha = {1.0};
            g.contr = {1.0};
            shells.push_back(g);
        }
        const qx::basis_view b = qx::make_basis_view(shells, std::vector<std::int64_t>(shells.size(), 1), 1);
        const qx::structure mol = one_hydrogen();
        const qx::c1_sao_layer sym(b.ncart);
        const auto pairs = qx::c1_shellpairs(b, mol, 50.0);
        std::vector<double> S(static_cast<std::size_t>(sym.packed_size()), 0.0), H = S;
        std::ostringstream out;
        EXPECT_EQ(qxtest::fatal_text([&] {
                      qx::symstandv(true, &S, true, &H, 50.0, pairs, b, mol, sym, false, c.finnuc, false,
                                    out);
                  }),
                  c.stop)
            << c.l;
        if (c.l < 0) {
            EXPECT_EQ(
                out.str(),
                "\n QUIVRANEX has turned into TINKERANEX : nftdrv = 0 \n within <standv>. check that ! \n\n");
        } else {
            EXPECT_EQ(out.str().find("RMS radius"), std::string::npos) << "stopped before the finite nuclei";
        }
    }
}

// ---- the screened shell-pair list ----

struct pair_fixture {
    std::vector<std::int64_t> atom, ncart, nprim;
    std::vector<double> expmin, xyz;
    // Shells of the listed Cartesian sizes and primitive counts, every primitive at the shell's smallest
    // exponent (all the screening reads of it).
    qx::basis_view shells() const {
        std::vector<qx::shell> v;
        for (std::size_t s = 0; s < atom.size(); ++s) {
            qx::shell g;
            while (qx::ncart(g.l) < ncart[s])
                ++g.l;
            const auto a = static_cast<std::size_t>(3 * (atom[s] - 1));
            g.O = {xyz[a], xyz[a + 1], xyz[a + 2]};
            g.alpha.assign(static_cast<std::size_t>(nprim[s]), expmin[s]);
            g.contr.assign(static_cast<std::size_t>(nprim[s]), 1.0);
            v.push_back(g);
        }
        return qx::make_basis_view(v, atom, static_cast<std::int64_t>(xyz.size() / 3));
    }
};

std::vector<std::pair<std::int64_t, std::int64_t>> listed(const qx::type_shellpairs& sp) {
    std::vector<std::pair<std::int64_t, std::int64_t>> v;
    for (std::int64_t b = 0; b < sp.nineqv; ++b)
        for (std::int64_t p = sp.ipfirst[static_cast<std::size_t>(b)];
             p < sp.ipfirst[static_cast<std::size_t>(b + 1)]; ++p)
            v.emplace_back(sp.ishineq[static_cast<std::size_t>(b)],
                           sp.jshpr[static_cast<std::size_t>(p - 1)]);
    return v;
}

TEST(ShellPairs, PlainScreeningWithoutSymmetry) {
    // shells 1, 2 on atom 1, shell 3 on atom 2 (far), shell 4 on atom 3 (near atom 1)
    pair_fixture f{
        {1, 1, 2, 3}, {1, 3, 1, 6}, {3, 1, 2, 1}, {0.5, 0.2, 0.3, 1.0}, {0, 0, 0, 0, 0, 40, 0, 0, 1.0}};
    qx::shellpair_symmetry sym;
    qx::type_shellpairs sp;
    qx::bndone(f.shells(), 10.0, sym, f.xyz, true, false, false, nullptr, nullptr, nullptr, sp);
    const std::vector<std::pair<std::int64_t, std::int64_t>> want = {{1, 1}, {2, 1}, {2, 2}, {3, 3},
                                                                     {4, 1}, {4, 2}, {4, 4}};
    EXPECT_EQ(listed(sp), want);
    for (std::int64_t p = 0; p < sp.nprs; ++p)
        EXPECT_EQ(sp.mulpr[static_cast<std::size_t>(p)], 1);
    EXPECT_EQ(sp.ipfirst[static_cast<std::size_t>(sp.nineqv)], sp.nprs + 1);
    EXPECT_EQ(sp.fnops, 1.0);
    // bound 0: only same-atom pairs survive
    qx::bndone(f.shells(), 0.0, sym, f.xyz, true, false, false, nullptr, nullptr, nullptr, sp);
    const std::vector<std::pair<std::int64_t, std::int64_t>> same = {{1, 1}, {2, 1}, {2, 2}, {3, 3}, {4, 4}};
    EXPECT_EQ(listed(sp), same);
    qx::type_shellpairs_ops::deallocate_shellpairs(sp);
    EXPECT_EQ(sp.mxprs, 0);
}

TEST(ShellPairs, BatchesCloseAfterCostAboveHundred) {
    // one atom, five d shells of 3 primitives: each pair costs 6 * 6 * 9 = 324, so every chunk ends a batch
    pair_fixture f{{1, 1, 1, 1, 1}, {6, 6, 6, 6, 6}, {3, 3, 3, 3, 3}, {1, 1, 1, 1, 1}, {0, 0, 0}};
    qx::shellpair_symmetry sym;
    qx::type_shellpairs sp;
    qx::bndone(f.shells(), 10.0, sym, f.xyz, true, false, false, nullptr, nullptr, nullptr, sp);
    EXPECT_EQ(sp.nprs, 15);
    EXPECT_EQ(sp.nineqv, 15);
    // s shells with one primitive cost 4 each: all partners of a shell form one batch
    pair_fixture g{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
    qx::bndone(g.shells(), 10.0, sym, g.xyz, true, false, false, nullptr, nullptr, nullptr, sp);
    EXPECT_EQ(sp.nineqv, 3);
    EXPECT_EQ(sp.nprs, 6);
}

TEST(ShellPairs, SymmetryOrbitsAndMultiplicities) {
    // two equivalent s shells (atoms 1 and 2 exchanged by operation 2) and one on the fixed atom 3
    pair_fixture f{{1, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {-1, 0, 0, 1, 0, 0, 0, 0, 0}};
    qx::shellpair_symmetry sym;
    sym.nopgrp = 2;
    sym.nopimg = 2;
    sym.itrig = 1;
    sym.ishimg = {1, 2, 2, 1, 3, 3}; // (op, shell): shell 1 -> 2, shell 2 -> 1, shell 3 -> 3
    sym.ishrep = {2, 2, 3};
    // triangle pair indices 1..6: (1,1)=1 (2,1)=2 (2,2)=3 (3,1)=4 (3,2)=5 (3,3)=6; entry 0 unused
    sym.iprrep = {0, 3, 2, 3, 5, 5, 6};
    qx::type_shellpairs sp;
    qx::bndone(f.shells(), 50.0, sym, f.xyz, true, false, false, nullptr, nullptr, nullptr, sp);
    // shell 1 is no representative; for i = 2 the candidate 1 is skipped (its image 2 is larger) and the
    // chunk of candidate 2 lists 2 and then its image 1
    const std::vector<std::pair<std::int64_t, std::int64_t>> want = {{2, 2}, {2, 1}, {3, 2}, {3, 3}};
    EXPECT_EQ(listed(sp), want);
    // (2,1) is swapped onto itself by operation 2, which counts in the triangle mode
    const std::vector<std::int64_t> mul = {1, 2, 1, 2};
    EXPECT_EQ(std::vector<std::int64_t>(sp.mulpr.begin(), sp.mulpr.begin() + sp.nprs), mul);
    sym.itrig = 0;
    EXPECT_THROW(qx::bndone(f.shells(), 50.0, sym, f.xyz, true, false, false, nullptr, nullptr, nullptr, sp),
                 qx::fatal);
}

TEST(ShellPairs, FullSquareListsOrderedPairsAndASwapDoesNotCount) {
    // the fixture of the triangle case, partners over all shells
    pair_fixture f{{1, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {-1, 0, 0, 1, 0, 0, 0, 0, 0}};
    qx::shellpair_symmetry sym;
    sym.nopgrp = 2;
    sym.nopimg = 2;
    sym.itrig = 0;
    sym.ishimg = {1, 2, 2, 1, 3, 3};
    sym.ishrep = {2, 2, 3};
    // square pair indices i*3 + j (4..12); the orbits {(1,1),(2,2)}, {(1,2),(2,1)}, {(1,3),(2,3)},
    // {(3,1),(3,2)}, {(3,3)} keep their largest index
    sym.iprrep = {0, 0, 0, 0, 8, 7, 9, 7, 8, 9, 11, 11, 12};
    qx::type_shellpairs sp;
    qx::bndone(f.shells(), 50.0, sym, f.xyz, true, true, false, nullptr, nullptr, nullptr, sp);
    const std::vector<std::pair<std::int64_t, std::int64_t>> want = {{2, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 3}};
    EXPECT_EQ(listed(sp), want);
    // (2,1) goes to (1,2) under operation 2: another ordered pair, so only (3,3) is fixed by it
    const std::vector<std::int64_t> mul = {1, 1, 1, 1, 2};
    EXPECT_EQ(std::vector<std::int64_t>(sp.mulpr.begin(), sp.mulpr.begin() + sp.nprs), mul);
    EXPECT_EQ(sp.fnops, 2.0);
    sym.itrig = 1;
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::bndone(f.shells(), 50.0, sym, f.xyz, true, true, false, nullptr, nullptr, nullptr, sp);
              }),
              "lfull=.true. requires itrig=0 in bndone");
}

TEST(ShellPairs, EcpVariantKeepsPairsCoupledThroughACentre) {
    // shells on atoms 1 and 2, far apart; an ECP centre on atom 3 midway with the distance criterion
    pair_fixture f{{1, 2}, {1, 1}, {1, 1}, {1, 1}, {-5, 0, 0, 5, 0, 0, 0, 0, 0}};
    qx::shellpair_symmetry sym;
    qx::shellpair_ecp_view ecp{{3}, {1}, {false}};
    qx::type_shellpairs sp;
    qx::bndone(f.shells(), 10.0, sym, f.xyz, false, false, true, &ecp, nullptr, nullptr, sp);
    const std::vector<std::pair<std::int64_t, std::int64_t>> want = {{1, 1}, {2, 1}, {2, 2}};
    EXPECT_EQ(listed(sp), want);
    ecp.idistc = {0};
    qx::bndone(f.shells(), 10.0, sym, f.xyz, false, false, true, &ecp, nullptr, nullptr, sp);
    const std::vector<std::pair<std::int64_t, std::int64_t>> near = {{1, 1}, {2, 2}};
    EXPECT_EQ(listed(sp), near);
}

// ---- the driver ----

struct in_temp_dir {
    std::filesystem::path old, dir;
    in_temp_dir() : old(std::filesystem::current_path()) {
        qx::file_utils::file_utils_init();
        dir =
            std::filesystem::temp_directory_path() / ("qx_oneint_" + std::to_string(::getpid()) + "_" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~in_temp_dir() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

struct driver_run {
    water w = make_water();
    qx::c1_sao_layer sym{25};
    qx::oneint_services svc;
    qx::symoneint_args args;
    double enuc = 0.0;
    std::vector<double> s, h;
    std::ostringstream out;
    driver_run() {
        args.sym = &sym;
        args.basis = &w.basis;
        args.mol = &w.mol;
        args.enuc = &enuc;
    }
    void run(const qx::symoneint_keywords& kw = {}) { qx::symoneint(args, kw, svc, s, h, out); }
};

TEST(SymOneInt, PlainRunGivesSAndTPlusVAndNoFiles) {
    in_temp_dir tmp;
    driver_run r;
    r.run();
    std::vector<double> s(325, 0.0), h(325, 0.0);
    const auto pairs = qx::c1_shellpairs(r.w.basis, r.w.mol, 50.0);
    std::ostringstream o;
    qx::symstandv(true, &s, true, &h, 50.0, pairs, r.w.basis, r.w.mol, r.sym, false, false, false, o);
    for (std::size_t i = 0; i < 325; ++i) {
        EXPECT_DOUBLE_EQ(r.s[i], s[i]);
        EXPECT_DOUBLE_EQ(r.h[i], h[i]);
    }
    EXPECT_NE(r.out.str().find(
                  "\n         -----------------\n         -S,T+V- integrals\n         -----------------\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("oneint"));
    EXPECT_FALSE(std::filesystem::exists("dipole_integrals"));
}

TEST(SymOneInt, MagneticStepAddsTheDiamagneticTermAndReturnsTheParamagneticOne) {
    in_temp_dir tmp;
    driver_run plain;
    plain.run();
    driver_run r;
    std::vector<double> bl, a2;
    r.args.magnetic_mode = 1;
    r.args.field = {0.01, -0.02, 0.03};
    r.args.field_origin = true;
    r.args.bl = &bl;
    r.args.a2 = &a2;
    qx::symoneint_keywords kw;
    kw.intsdebug_present = true;
    kw.intsdebug = " sao";
    r.run(kw);
    ASSERT_EQ(a2.size(), 325u);
    ASSERT_EQ(bl.size(), 325u);
    for (std::size_t i = 0; i < 325; ++i)
        EXPECT_NEAR(r.h[i], plain.h[i] + a2[i], 1e-15);
    // diagonal of the diamagnetic term is positive, the paramagnetic one is antisymmetric: zero diagonal
    for (std::int64_t k = 1; k <= 25; ++k) {
        EXPECT_GT(a2[static_cast<std::size_t>(k * (k + 1) / 2 - 1)], 0.0);
        EXPECT_NEAR(bl[static_cast<std::size_t>(k * (k + 1) / 2 - 1)], 0.0, 1e-14);
    }
    for (const char* t :
         {"       1/2 A^2 contribution", "       1-elec. hamiltonian ", "       1/2 B.L contribution"})
        EXPECT_NE(r.out.str().find(t), std::string::npos) << t;
    // omitted B.L leaves it zero
    driver_run o;
    o.args = r.args;
    o.args.sym = &o.sym;
    o.args.basis = &o.w.basis;
    o.args.mol = &o.w.mol;
    o.args.enuc = &o.enuc;
    o.args.omit_bl = true;
    o.run();
    for (double x : bl)
        EXPECT_EQ(x, 0.0);
}

// A shell with itself sums the triangle of its primitive pairs, the off-diagonal one doubled for its mirror,
// and the doubled value meets the prefactor test 2 pi |Q| < exp(-thr): with the floor between 2 pi |Q12| and
// twice that, the mixed pair stays and the block is the full double sum.
TEST(SymHpcs, DoubledMixedPairOfADiagonalBlockPassesThePrefactorTest) {
    qx::shell s;
    s.alpha = {10.0, 0.1};
    s.contr = {1.0, 0.1};
    const qx::basis_view b = qx::make_basis_view({s}, {1}, 1);
    const qx::structure mol = one_hydrogen();
    const qx::c1_sao_layer sym(1);
    const auto pairs = qx::c1_shellpairs(b, mol, 50.0);
    const double q12 = 2.0 * std::numbers::pi * 0.1 / 10.1, floor = 1.5 * q12;
    ASSERT_GT(2.0 * std::numbers::pi * 0.05, floor); // both diagonal pairs pass
    qx::multmom_set set;
    set.nsites = 1;
    set.xyz = {0.3, -0.2, 1.1};
    set.moments = {0.8};
    std::vector<double> h(1, 0.0), ref(1, 0.0);
    qx::symhpcs(h, pairs, -std::log(floor), b, set, sym);
    const std::vector<qx::charge_site> cs = {{0.3, -0.2, 1.1, -0.8, 0.0}};
    qx::potential_block(b.shells[0], b.shells[0], cs, ref.data());
    EXPECT_NEAR(h[0], ref[0], 1e-14);
}

TEST(SymHpcs, SiteSetEnginesAgreeWithTheContractedKernels) {
    const auto w = make_water();
    const qx::c1_sao_layer sym(w.basis.ncart);
    const auto pairs = qx::c1_shellpairs(w.basis, w.mol, 50.0);
    const std::vector<double> xyz = {2.1, -0.7, 1.5, -1.8, 2.2, -0.9};
    for (std::int64_t L : {0, 1, 3}) {
        qx::multmom_set set;
        set.nsites = 2;
        set.lmax = L;
        set.ncomp = (L + 1) * (L + 2) * (L + 3) / 6;
        set.xyz = xyz;
        set.moments.resize(static_cast<std::size_t>(2 * set.ncomp));
        std::vector<qx::multipole_site> ms(2);
        for (std::int64_t c = 0; c < set.ncomp; ++c)
            for (int k = 0; k < 2; ++k) {
                const double m = 0.4 * std::cos(0.7 + static_cast<double>(c) + 3.0 * k);
                set.moments[static_cast<std::size_t>(c * 2 + k)] = m;
                ms[static_cast<std::size_t>(k)].m[static_cast<std::size_t>(c)] = m;
            }
        for (int k = 0; k < 2; ++k) {
            ms[static_cast<std::size_t>(k)].r = {xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]};
            ms[static_cast<std::size_t>(k)].rank = static_cast<int>(L);
        }
        std::vector<double> h(325, 0.0), ref(325, 0.0);
        qx::symhpcs(h, pairs, 50.0, w.basis, set, sym);
        qx::symhpcs(ref, pairs, 50.0, w.basis, ms, sym);
        for (std::size_t i = 0; i < 325; ++i)
            EXPECT_NEAR(h[i], ref[i], 1e-11) << L << " " << i;
    }
    // Gaussian charges: minus the potential of the normalised Gaussians
    qx::multmom_set g;
    g.nsites = 2;
    g.gaussian = true;
    g.xyz = xyz;
    g.moments = {0.9, -0.5};
    g.exponents = {2.0, 0.8};
    std::vector<double> h(325, 0.0), ref(325, 0.0);
    qx::symhpcs(h, pairs, 50.0, w.basis, g, sym);
    std::vector<qx::charge_site> cs = {{xyz[0], xyz[1], xyz[2], -0.9, 2.0},
                                       {xyz[3], xyz[4], xyz[5], 0.5, 0.8}};
    for (std::int64_t bt = 0; bt < pairs.nineqv; ++bt) {
        const std::int64_t ia = pairs.ishineq[static_cast<std::size_t>(bt)];
        for (std::int64_t p = pairs.ipfirst[static_cast<std::size_t>(bt)];
             p < pairs.ipfirst[static_cast<std::size_t>(bt + 1)]; ++p) {
            const std::int64_t ib = pairs.jshpr[static_cast<std::size_t>(p - 1)];
            const auto& A = w.basis.shells[static_cast<std::size_t>(ia - 1)];
            const auto& B = w.basis.shells[static_cast<std::size_t>(ib - 1)];
            std::vector<double> blk(static_cast<std::size_t>(qx::ncart(A.l) * qx::ncart(B.l)), 0.0), t;
            qx::potential_block(A, B, cs, blk.data());
            const bool same = ia == ib;
            const std::size_t nb = static_cast<std::size_t>(qx::ncart(B.l));
            for (std::size_t i = 0; i < static_cast<std::size_t>(qx::ncart(A.l)); ++i)
                for (std::size_t j = 0; j < (same ? i + 1 : nb); ++j)
                    t.push_back(blk[i * nb + j]);
            const std::int64_t ra = w.basis.shell2cart[static_cast<std::size_t>(ia - 1)];
            const std::int64_t rb = w.basis.shell2cart[static_cast<std::size_t>(ib - 1)];
            sym.saoijsh(ref, t.data(), ra, ra + qx::ncart(A.l) - 1, rb, rb + qx::ncart(B.l) - 1, same, 1.0);
        }
    }
    for (std::size_t i = 0; i < 325; ++i)
        EXPECT_NEAR(h[i], ref[i], 1e-11) << i;
    // the checks of the site set
    qx::multmom_set bad;
    bad.lmax = -1;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::symhpcs(h, pairs, 50.0, w.basis, bad, sym); }),
              "Illegal mxrnk in symhpcs!");
    bad.lmax = 0;
    bad.ncomp = 4;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::symhpcs(h, pairs, 50.0, w.basis, bad, sym); }),
              "Illegal mxrnk/mxcomp combination in symhpcs!");
    // multipoles and Gaussian charges need the group C1
    struct order_two final : qx::sao_layer {
        std::int64_t nirrep() const override { return 1; }
        std::int64_t nsao(std::int64_t) const override { return 25; }
        std::int64_t group_order() const override { return 2; }
        void saoijsh(std::vector<double>&, const double*, std::int64_t, std::int64_t, std::int64_t,
                     std::int64_t, bool, double) const override {}
    } sym2;
    qx::multmom_set dip;
    dip.nsites = 1;
    dip.lmax = 1;
    dip.ncomp = 4;
    dip.xyz = {0, 0, 3};
    dip.moments = {0, 0, 0, 1};
    EXPECT_EQ(qxtest::fatal_text([&] { qx::symhpcs(h, pairs, 50.0, w.basis, dip, sym2); }),
              "No symmetry (yet) for multipole embedding!");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::symhpcs(h, pairs, 50.0, w.basis, g, sym2); }),
              "No symmetry (yet) for gaussian charges!");
}

TEST(SymPaloop, KeywordsCapacityAndTheRefusedDiamagneticTerm) {
    const auto w = make_water();
    const qx::c1_sao_layer sym(w.basis.ncart);
    const auto pairs = qx::c1_shellpairs(w.basis, w.mol, 50.0);
    std::vector<double> r(3 * 325, 0.0);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::sympaloop("dipvel  ", 3, pairs, 50.0, w.basis, sym, r); }),
              "error in sympaloop: unknown integral type dipvel  ");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::sympaloop("diplen  ", 1, pairs, 50.0, w.basis, sym, r); }),
              "mxfldim < nfldim for diplen  ");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::sympaloop("aaints  ", 1, pairs, 50.0, w.basis, sym, r); }),
              "error sympaloop: 'iaaints' not implemented in sympaloop");
    // a basis without shells has no monomials: two lines on the output, then the stop
    const auto [stop, printed] =
        qxtest::fatal_output([&] { qx::sympaloop("overlap ", 1, pairs, 50.0, qx::basis_view{}, sym, r); });
    EXPECT_EQ(stop, "fatal error in paloop.");
    EXPECT_NE(printed.find(
                  " QUIVRANEX has turned into TINKERANEX : nftdrv = 0 \n within <paloop>. check that ! \n"),
              std::string::npos)
        << printed;
    // an empty pair list leaves the result alone, also for aaints
    qx::type_shellpairs none;
    none.ipfirst = {1};
    qx::sympaloop("aaints  ", 1, none, 50.0, w.basis, sym, r);
    for (double x : r)
        EXPECT_EQ(x, 0.0);
    // the result is added to: two calls give twice the matrix
    std::vector<double> once(325, 0.0), twice(325, 0.0);
    qx::sympaloop("overlap ", 1, pairs, 50.0, w.basis, sym, once);
    qx::sympaloop("overlap ", 1, pairs, 50.0, w.basis, sym, twice);
    qx::sympaloop("overlap ", 1, pairs, 50.0, w.basis, sym, twice);
    for (std::size_t i = 0; i < 325; ++i)
        EXPECT_NEAR(twice[i], 2 * once[i], 1e-15);
}

TEST(SymOneInt, ConsistencyChecksAndMissingSubsystems) {
    struct fcase {
        qx::symoneint_keywords kw;
        std::int64_t necp;
        std::string message;
    };
    qx::symoneint_keywords rel, fin, embed;
    rel.rx2c = true;
    fin.finnuc = true;
    embed.embed = true;
    const std::vector<fcase> cases = {
        {rel, 2, "Relativistic Hamiltonian in connection with ECPs makes no sense! "},
        {fin, 1, "Finnuc and ECPs not allowed"},
        {rel, 0, "relativistic one-electron Hamiltonian ($rdkh, $rx2c, $rbss) is not available"},
        {embed, 0, "periodic point-charge embedding ($embed) is not available"},
        {{}, 3, "ECP integrals are not available"},
    };
    for (const auto& c : cases) {
        driver_run r;
        r.args.necp = c.necp;
        try {
            r.run(c.kw);
            ADD_FAILURE() << "no stop for " << c.message;
        } catch (const qx::fatal& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        qx::modtrace("reset");
    }
    driver_run r;
    qx::symoneint_keywords snso;
    snso.snso = true;
    snso.intsdebug_present = true;
    snso.intsdebug = " cao";
    r.run(snso);
    const std::string text = r.out.str();
    EXPECT_NE(
        text.find(
            " Screened-nuclear-spin-orbit approach only\n for relativistic all-electron calculations!\n"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            " WARNING: $intsdebug CAO found !\n          Note that not CAO but SAO data will be printed!\n"),
        std::string::npos);
    EXPECT_NE(text.find("OVERLAP(SAO)"), std::string::npos);
}

// The debug switch is read from the control-file line as it stands: the word after the group name keeps
// its leading blank, which is what " sao" and " cao" are looked for with. A reader that dropped it would
// switch the print off without a word.
TEST(SymOneInt, DebugSwitchFromTheControlFileLine) {
    struct dcase {
        const char* line;
        bool warning, print;
    };
    const std::vector<dcase> cases = {
        {"$intsdebug sao", false, true},   {"$intsdebug SAO", false, true},
        {"$intsdebug cao", true, true},    {"$intsdebug CAO estimates", true, true},
        {"$intsdebug", false, false},      {"$intsdebug off", false, false},
        {"$intsdebug isao", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        qx::vcontrol v;
        qx::virtualcontrol::init_vcontrol(v);
        bool found = false;
        qx::virtualcontrol::read_vcontrol(v, c.line, found);
        ASSERT_TRUE(found);
        driver_run r;
        r.run(qx::symoneint_keywords_from(v));
        const std::string text = r.out.str();
        EXPECT_EQ(text.find("WARNING: $intsdebug CAO found !") != std::string::npos, c.warning);
        EXPECT_EQ(text.find("           OVERLAP(SAO)     ") != std::string::npos, c.print);
        EXPECT_EQ(text.find("            T + V (SAO)     ") != std::string::npos, c.print);
    }
}

TEST(SymOneInt, FieldRunWritesHamiltonianAndDipoleRecords) {
    in_temp_dir tmp;
    driver_run r;
    r.args.efield = 1;
    qx::symoneint_keywords kw;
    kw.printdipint = true;
    r.run(kw);
    std::ifstream f("oneint", std::ios::binary);
    ASSERT_TRUE(f.good());
    std::vector<std::vector<double>> rec(4, std::vector<double>(325));
    for (auto& v : rec) {
        std::int32_t head = 0, tail = 0;
        f.read(reinterpret_cast<char*>(&head), 4);
        f.read(reinterpret_cast<char*>(v.data()), 325 * 8);
        f.read(reinterpret_cast<char*>(&tail), 4);
        EXPECT_EQ(head, 325 * 8);
        EXPECT_EQ(tail, 325 * 8);
    }
    EXPECT_EQ(f.peek(), EOF);
    for (std::size_t i = 0; i < 325; ++i)
        EXPECT_EQ(rec[0][i], r.h[i]);
    // the tight oxygen 1s function sits at the oxygen: <1s|r|1s> is its position
    EXPECT_NEAR(rec[1][0], 0.0, 1e-12);
    EXPECT_NEAR(rec[2][0], 0.0, 1e-12);
    EXPECT_NEAR(rec[3][0], -0.124038860300, 1e-12);
    std::ifstream d("dipole_integrals");
    std::string l1, l2, l3, l4, l5;
    std::getline(d, l1);
    std::getline(d, l2);
    std::getline(d, l3);
    std::getline(d, l4);
    std::getline(d, l5);
    EXPECT_EQ(l1, " #dipole integrals");
    EXPECT_EQ(l2, " #printed as symmetric matrix stored in triangular form");
    EXPECT_EQ(l4, "  with N_SAO == number of basis functions of SAO type");
    EXPECT_NE(l5.find("#size of triangular matrix:"), std::string::npos);
    EXPECT_NE(l5.find("325"), std::string::npos);
    EXPECT_NE(r.out.str().find(" 1e SAO integrals ---> file = oneint\n"), std::string::npos);
}

// Raw bytes of a file as doubles (a direct-access record of n reals has no record markers).
std::vector<double> raw_doubles(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<double> v(bytes.size() / 8);
    std::memcpy(v.data(), bytes.data(), v.size() * 8);
    return bytes.size() % 8 == 0 ? v : std::vector<double>{};
}

TEST(SymOneInt, DumpsDipoleFileWithoutFieldAndFrozenDensityBareHamiltonian) {
    in_temp_dir tmp;
    // the dump of S and H: one record of n reals each, and its protocol line
    driver_run d;
    qx::symoneint_keywords dump;
    dump.dump_shjk = true;
    d.run(dump);
    EXPECT_NE(d.out.str().find(" we will dump the S,H,J,K matrizes. now: S, H\n"), std::string::npos);
    EXPECT_EQ(raw_doubles("SHJK_smat"), d.s);
    EXPECT_EQ(raw_doubles("SHJK_hmat"), d.h);
    std::filesystem::remove("SHJK_smat");
    std::filesystem::remove("SHJK_hmat");
    // S only: the H dump is not written
    driver_run so;
    so.args.wanth = false;
    so.run(dump);
    EXPECT_EQ(raw_doubles("SHJK_smat"), so.s);
    EXPECT_FALSE(std::filesystem::exists("SHJK_hmat"));
    EXPECT_NE(so.out.str().find("\n         -S integrals\n"), std::string::npos);

    // the dipole list without a field: header and file-name line, dipole_integrals, no oneint
    driver_run p;
    p.args.oneint_file = "/ placeholder /   ";
    qx::symoneint_keywords dip;
    dip.printdipint = true;
    p.run(dip);
    EXPECT_NE(
        p.out.str().find("\n          -----------------\n          -FIELD- integrals\n"
                         "          -----------------\n\n 1e SAO integrals ---> file = / placeholder /\n\n"),
        std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("oneint"));
    std::ifstream f("dipole_integrals");
    std::string line, text;
    while (std::getline(f, line))
        text += line + "\n";
    EXPECT_NE(text.find(" in C1 this is N_SAO * (N_SAO + 1) / 2 \n"), std::string::npos);
    for (const char* head : {" # <i|x|j>: ", " # <i|y|j>: ", " # <i|z|j>: "})
        EXPECT_NE(text.find(head), std::string::npos) << head;
    // the first z value is the oxygen 1s function's centre, as in the oneint record
    const auto z = text.find(" # <i|z|j>: ");
    ASSERT_NE(z, std::string::npos);
    std::istringstream zs(text.substr(z + 12));
    double z11 = 0.0;
    zs >> z11;
    EXPECT_NEAR(z11, -0.124038860300, 1e-12);

    // S only, with the dipole list and the debug print: the zero-field H print has no H to show
    driver_run sd;
    sd.args.wanth = false;
    qx::symoneint_keywords sdk;
    sdk.printdipint = true;
    sdk.intsdebug_present = true;
    sdk.intsdebug = " sao";
    sd.run(sdk);
    EXPECT_TRUE(sd.h.empty());
    const std::string zero =
        "ZERO FIELD CORE HAMILTONIAN (SAO)   \n      ----------------------------------------\n";
    const auto zat = sd.out.str().find(zero);
    ASSERT_NE(zat, std::string::npos);
    EXPECT_EQ(sd.out.str().substr(zat + zero.size(), 2), " \n");

    // frozen-density mode 3: H before any embedding potential is kept, no matrix file is read
    driver_run e;
    std::vector<double> bare;
    e.args.fde_mode = 3;
    e.args.fde_bare = &bare;
    e.run();
    EXPECT_EQ(bare, e.h);
    EXPECT_EQ(bare, d.h);
}

TEST(SymOneInt, FarExternalChargeShiftsHByMinusSOverR) {
    driver_run plain;
    plain.run();
    driver_run r;
    std::vector<qx::multipole_site> sites(1);
    // far enough for the dipole term (|r| / R^2 ~ 1e-10) to vanish below the tolerance
    sites[0].r = {0.0, 1e5, 0.0};
    sites[0].m[0] = 1.0;
    r.args.sites = &sites;
    r.run();
    for (std::size_t i = 0; i < 325; ++i)
        EXPECT_NEAR(r.h[i] - plain.h[i], -plain.s[i] / 1e5, 1e-9);
}

} // namespace
