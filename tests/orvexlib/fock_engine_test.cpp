// The quartet engine of the J/K build (orvexlib/fock_engine.hpp): every canonical quartet (ij|kl) of a
// basis whose shells do not come in the engine's order of angular momenta, turned round for the engine and
// back, against the long-double reference of the two-electron tests, both as the block G(l, k, j, i) and
// as the engine's own block read through the strides of its turn; and the bra pairs it keeps, which a
// quartet with another primitive-pair cut must make anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../eri/eri_test_support.hpp"
#include "orvexlib/fock_engine.hpp"

namespace {

using i64 = std::int64_t;
using eri_test::make_shell;
using eri_test::shell;

// d, s, p, f, s, p shells on three centres: the pair and the quartet orders of the engine differ from
// the canonical ones for most quartets. Two shells share the first centre.
std::vector<shell> scrambled() {
    const std::array<double, 3> a{0.0, 0.0, 0.0}, b{0.3, -0.9, 1.1}, c{-1.2, 0.4, 0.5};
    return {make_shell(2, a, {1.3, 0.4}, {0.6, 0.5}),           make_shell(0, b, {3.1, 0.7}, {0.4, 0.7}),
            make_shell(1, c, {2.2, 0.5}, {0.5, 0.6}),           make_shell(3, b, {0.9}, {1.0}),
            make_shell(0, a, {5.0, 1.1, 0.3}, {0.2, 0.5, 0.4}), make_shell(1, a, {0.8}, {1.0})};
}

struct quartet {
    i64 i, j, k, l;
};

// The canonical quartets of the build: i >= j, k <= i, l <= k (l <= j when k = i).
std::vector<quartet> canonical(i64 ns) {
    std::vector<quartet> q;
    for (i64 i = 1; i <= ns; ++i)
        for (i64 j = 1; j <= i; ++j)
            for (i64 k = 1; k <= i; ++k)
                for (i64 l = 1; l <= (k == i ? j : k); ++l)
                    q.push_back({i, j, k, l});
    return q;
}

TEST(FockEngine, CanonicalQuartetsInEitherOrderEqualTheReference) {
    const std::vector<shell> sh = scrambled();
    const eri_test::test_basis tb(sh, eri_test::atoms_by_position(sh));
    qx::jk::quartet_engine eng(tb.view);
    const i64 ns = i64(sh.size()), mx = eng.mxbf();
    std::vector<double> g(std::size_t(std::max<i64>(mx * mx * mx * mx, 36))), v(g.size());
    std::vector<qx::jk::quartet_engine::turn> turns;
    int turned = 0;
    for (const quartet& q : canonical(ns)) {
        const shell &si = sh[std::size_t(q.i - 1)], &sj = sh[std::size_t(q.j - 1)],
                    &sk = sh[std::size_t(q.k - 1)], &sl = sh[std::size_t(q.l - 1)];
        const auto ref = eri_test::reference_block(si, sj, sk, sl);
        double big = 0.0;
        for (auto x : ref)
            big = std::max(big, double(std::fabs(x)));
        const double tol = 1e-12 * big + 1e-15;
        SCOPED_TRACE(testing::Message() << "(" << q.i << q.j << "|" << q.k << q.l << ")");
        // the block in the caller's order, with a weight
        eng.batch(q.i, q.j, q.k, q.l, 0.25, 1e30, 1e30, g.data());
        for (std::size_t w = 0; w < ref.size(); ++w)
            ASSERT_NEAR(g[w], 0.25 * double(ref[w]), 0.25 * tol) << w;
        // the engine's block, read through the turn's strides
        eng.turns_for(q.i, q.j, q.k, turns);
        const auto& t = turns[std::size_t(sl.l + 1)];
        qx::jk::quartet_engine::plan p;
        eng.plan_of(q.l, t, p);
        eng.batch_as_engine(p, 1.0, 1e30, 1e30, v.data());
        const std::array<i64, 4> n{i64(qx::ncart(si.l)), i64(qx::ncart(sj.l)), i64(qx::ncart(sk.l)),
                                   i64(qx::ncart(sl.l))};
        const std::array<i64, 4> s =
            t.turned ? t.stride : std::array<i64, 4>{n[1] * n[2] * n[3], n[2] * n[3], n[3], 1};
        turned += t.turned ? 1 : 0;
        for (i64 a = 0; a < n[0]; ++a)
            for (i64 b = 0; b < n[1]; ++b)
                for (i64 c = 0; c < n[2]; ++c)
                    for (i64 d = 0; d < n[3]; ++d)
                        ASSERT_NEAR(v[std::size_t(a * s[0] + b * s[1] + c * s[2] + d * s[3])],
                                    double(ref[std::size_t(((a * n[1] + b) * n[2] + c) * n[3] + d)]), tol);
    }
    EXPECT_GT(turned, 0);
}

// The engine keeps each bra pair with the primitive-pair cut it was made with: a quartet asked for with a
// cut that drops primitive pairs gives a smaller value, and asked for again with no cut the full one, not
// the pair kept from the cut call.
TEST(FockEngine, KeptBraPairsFollowTheCutOfEachCall) {
    const std::vector<shell> sh = scrambled();
    const eri_test::test_basis tb(sh, eri_test::atoms_by_position(sh));
    qx::jk::quartet_engine eng(tb.view);
    std::vector<double> full(36), cut(36), again(36);
    // (ss|ss) of the two s shells on different centres: a tight cut leaves out the primitive pairs of
    // small overlap
    eng.batch(5, 2, 5, 2, 1.0, 1e30, 1e30, full.data());
    eng.batch(5, 2, 5, 2, 1.0, 0.5, 1e30, cut.data());
    eng.batch(5, 2, 5, 2, 1.0, 1e30, 1e30, again.data());
    const auto ref = eri_test::reference_block(sh[4], sh[1], sh[4], sh[1]);
    EXPECT_NEAR(full[0], double(ref[0]), 1e-12 * std::fabs(double(ref[0])));
    EXPECT_GT(std::fabs(full[0] - cut[0]), 1e-6 * std::fabs(full[0]));
    EXPECT_EQ(again[0], full[0]);
}

} // namespace
