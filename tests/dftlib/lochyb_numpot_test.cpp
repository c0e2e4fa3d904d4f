// Potential integrals of basis-function products at grid points (the integral step of the seminumerical
// exact exchange) against libint2's nuclear-attraction integrals of a unit charge at each point.
#include "dftlib/lochyb_numpot.hpp"
#include "support/fatal_capture.hpp"
#include "lochyb_libint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using i64 = std::int64_t;

qx::shell make_shell(std::array<double, 3> o, int l, std::vector<double> a, std::vector<double> c) {
    qx::shell s;
    s.O = o;
    s.l = l;
    s.alpha = std::move(a);
    s.contr = std::move(c);
    return s;
}

// Atom-major shells with s to g functions on three atoms, contracted, one negative coefficient.
struct fixture {
    std::vector<qx::shell> shells;
    std::vector<i64> atom;
    std::vector<double> xyz{0.0, 0.0, 0.0, 1.4, -0.3, 0.8, -0.9, 1.1, -0.5};
    fixture() {
        const std::array<double, 3> a1{0.0, 0.0, 0.0}, a2{1.4, -0.3, 0.8}, a3{-0.9, 1.1, -0.5};
        add(a1, 1, 0, {5.2, 1.1, 0.31}, {0.4, 0.7, 0.2});
        add(a1, 1, 1, {1.7, 0.45}, {0.6, -0.3});
        add(a1, 1, 3, {0.9}, {1.3});
        add(a1, 1, 4, {1.2}, {0.8});
        add(a2, 2, 0, {0.8}, {0.9});
        add(a2, 2, 2, {1.3, 0.4}, {0.5, 0.6});
        add(a3, 3, 1, {0.6}, {1.1});
        add(a3, 3, 4, {0.7}, {0.5});
    }
    void add(std::array<double, 3> o, i64 at, int l, std::vector<double> a, std::vector<double> c) {
        shells.push_back(make_shell(o, l, std::move(a), std::move(c)));
        atom.push_back(at);
    }
    qx::grid_shells grid() const {
        return qx::make_grid_shells(qx::make_basis_view(shells, atom, 3), xyz);
    }
};

// A(mu, nu) at point r from libint2 (mu, nu in our numbering), nbf x nbf.
std::vector<double> libint_potential(const fixture& f, const std::array<double, 3>& r, i64 nbf) {
    std::vector<libint2::Shell> ls;
    std::vector<std::vector<i64>> idx;
    i64 off = 0;
    for (const auto& s : f.shells) {
        ls.push_back(lhtest::to_libint(s));
        idx.push_back(lhtest::our_index(s.l, off));
        off += qx::ncart(s.l);
    }
    libint2::Engine eng(libint2::Operator::nuclear, 3, 4, 0);
    eng.set_params(std::vector<std::pair<double, std::array<double, 3>>>{{1.0, r}});
    std::vector<double> a(std::size_t(nbf * nbf), 0.0);
    const auto& buf = eng.results();
    for (std::size_t i = 0; i < ls.size(); ++i) {
        for (std::size_t j = 0; j < ls.size(); ++j) {
            eng.compute(ls[i], ls[j]);
            std::size_t k = 0;
            for (i64 mu : idx[i]) {
                for (i64 nu : idx[j]) {
                    a[std::size_t(mu * nbf + nu)] = buf[0][k++];
                }
            }
        }
    }
    return a;
}

TEST(LochybNumpot, PotentialIntegralsAgreeWithLibint2) {
    lhtest::libint_session session;
    const fixture f;
    const qx::grid_shells b = qx::shells_by_type(f.grid());
    const i64 nbf = b.nbf, npts = 3, nspin = 2;
    const std::vector<double> pts{0.3, -0.2, 0.5, 1.4, -0.3, 0.8, -2.0, 1.5, 0.9};
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(std::size_t(nbf * npts * nspin));
    for (auto& v : x) {
        v = u(gen);
    }
    std::vector<double> g(x.size(), 0.0);
    const std::vector<bool> pj(std::size_t(b.nshell), true);
    const std::vector<bool> sj(std::size_t(b.nshell * (b.nshell + 1) / 2), true);
    qx::numpot_counters cnt;
    qx::numpot(b, x.data(), npts, nspin, pj, sj, 60.0, pts.data(), g.data(), cnt);
    EXPECT_EQ(cnt.pjunc_dropped, 0);
    EXPECT_EQ(cnt.dist_dropped, 0);
    for (i64 q = 0; q < npts; ++q) {
        const auto a = libint_potential(f, {pts[3 * q], pts[3 * q + 1], pts[3 * q + 2]}, nbf);
        for (i64 s = 0; s < nspin; ++s) {
            for (i64 mu = 0; mu < nbf; ++mu) {
                double ref = 0.0, scale = 0.0;
                for (i64 nu = 0; nu < nbf; ++nu) {
                    const double t = a[std::size_t(mu * nbf + nu)] * x[std::size_t((s * npts + q) * nbf + nu)];
                    ref += t;
                    scale += std::fabs(t);
                }
                EXPECT_NEAR(g[std::size_t((s * npts + q) * nbf + mu)], ref, 1e-12 * std::max(1.0, scale))
                    << "point " << q << " spin " << s << " function " << mu + 1;
            }
        }
    }
}

// The screening levels: a pair dropped by the S-junction list is not counted, one without a P-junction
// flag is counted, distant shells fall to the distance test; functions in no surviving pair keep G.
TEST(LochybNumpot, ScreeningCountsAndSkippedPairs) {
    const qx::grid_shells b = qx::shells_by_type(fixture().grid());
    const i64 nbf = b.nbf, ns = b.nshell;
    const std::vector<double> pts{0.3, -0.2, 0.5};
    std::vector<double> x(std::size_t(nbf), 0.5), g(std::size_t(nbf), 0.0);
    std::vector<bool> pj(std::size_t(ns), false);
    std::vector<bool> sj(std::size_t(ns * (ns + 1) / 2), true);
    sj[0] = false; // pair (1, 1)
    qx::numpot_counters cnt;
    cnt.pjunc_dropped = 99;
    qx::numpot(b, x.data(), 1, 1, pj, sj, 30.0, pts.data(), g.data(), cnt);
    EXPECT_EQ(cnt.pjunc_dropped, ns * (ns + 1) / 2 - 1);
    EXPECT_EQ(cnt.prim_pairs, 0);
    for (double v : g) {
        EXPECT_EQ(v, 0.0);
    }
    // All flagged, a screening exponent so small that every pair on different atoms is dropped by the
    // distance test; pairs on one atom are never tested.
    pj.assign(std::size_t(ns), true);
    sj.assign(sj.size(), true);
    qx::numpot_counters c2;
    qx::numpot(b, x.data(), 1, 1, pj, sj, 1e-3, pts.data(), g.data(), c2);
    i64 cross = 0;
    for (i64 m = 0; m < ns; ++m) {
        for (i64 n = 0; n < m; ++n) {
            cross += b.shlatom[std::size_t(m)] != b.shlatom[std::size_t(n)] ? 1 : 0;
        }
    }
    EXPECT_EQ(c2.dist_dropped, cross);
    EXPECT_EQ(c2.pjunc_dropped, 0);
}

// A shell with itself runs over the lower triangle of its primitive pairs only; a primitive pair whose
// prefactor 2 pi |W| / p falls below exp(-x) is not evaluated, and G is the same as without that primitive.
TEST(LochybNumpot, SameShellPrimitiveTriangleAndPrefactorScreen) {
    const std::vector<double> pts{0.3, -0.2, 0.5};
    auto run = [&](std::vector<double> a, std::vector<double> c, qx::numpot_counters& cnt) {
        fixture f;
        f.shells.clear();
        f.atom.clear();
        f.add({0.0, 0.0, 0.0}, 1, 1, std::move(a), std::move(c));
        const qx::grid_shells b = qx::shells_by_type(f.grid());
        std::vector<double> x{0.3, -0.7, 0.4}, g(3, 0.0);
        qx::numpot(b, x.data(), 1, 1, {true}, {true}, 30.0, pts.data(), g.data(), cnt);
        return g;
    };
    // exp(-30) = 9.4e-14: the pair of the 1e-9 primitive with itself (2 pi 1e-18 / 1) is dropped, its pairs
    // with the other two (about 1e-8) are kept
    qx::numpot_counters c3;
    const std::vector<double> g3 = run({1.0, 0.5, 0.3}, {1.0, 1e-9, 0.8}, c3);
    EXPECT_EQ(c3.prim_pairs, 5);
    qx::numpot_counters c2;
    const std::vector<double> g2 = run({1.0, 0.3}, {1.0, 0.8}, c2);
    EXPECT_EQ(c2.prim_pairs, 3);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(g3[k], g2[k], 1e-7 * std::fabs(g2[k]));
        EXPECT_NE(g2[k], 0.0);
    }
}

TEST(LochybNumpot, StopsOnUnsortedShellsAndBeyondTheTables) {
    const fixture f;
    const qx::grid_shells unsorted = f.grid(); // atom-major: the d shell of atom 2 meets the s shell after it
    const std::vector<double> pts{0.3, -0.2, 0.5};
    std::vector<double> x(std::size_t(unsorted.nbf), 0.5), g(x.size(), 0.0);
    const std::vector<bool> pj(std::size_t(unsorted.nshell), true);
    const std::vector<bool> sj(std::size_t(unsorted.nshell * (unsorted.nshell + 1) / 2), true);
    qx::numpot_counters cnt;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::numpot(unsorted, x.data(), 1, 1, pj, sj, 30.0, pts.data(), g.data(), cnt); }),
              "ljt too big in symstandv");
    fixture big;
    big.add({0.0, 0.0, 0.0}, 1, 10, {1.0}, {1.0});
    const qx::grid_shells bb = qx::shells_by_type(big.grid());
    std::vector<double> xb(std::size_t(bb.nbf), 0.5), gb(xb.size(), 0.0);
    const std::vector<bool> pjb(std::size_t(bb.nshell), true);
    const std::vector<bool> sjb(std::size_t(bb.nshell * (bb.nshell + 1) / 2), true);
    EXPECT_NE(qxtest::fatal_text([&] { qx::numpot(bb, xb.data(), 1, 1, pjb, sjb, 30.0, pts.data(), gb.data(), cnt); })
                  .find("shells up to l = 9"),
              std::string::npos);
}

} // namespace
