// Quartet evaluator, (ps|ps) kernel and diagonal-quartet dispatch against libint2.
#include <gtest/gtest.h>

#include "intlib/diag_quartet.hpp"
#include "reference.hpp"
#include "support/fatal_capture.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

namespace {

using i64 = std::int64_t;

struct shell {
    int l;
    std::vector<double> e, c; // c: coefficients of unnormalised primitives
    std::array<double, 3> r;
};

shell random_shell(std::mt19937& g, int l, std::array<double, 3> r) {
    std::uniform_real_distribution<double> lg(std::log(0.1), std::log(20.0)), cf(0.2, 1.0);
    std::uniform_int_distribution<int> np(1, 3);
    shell s{l, {}, {}, r};
    for (int k = np(g); k > 0; --k) {
        s.e.push_back(std::exp(lg(g)));
        s.c.push_back(cf(g));
    }
    return s;
}

libint2::Shell to_libint(const shell& s) {
    libint2::Shell x{libint2::svector<double>(s.e.begin(), s.e.end()),
                     {{s.l, false, libint2::svector<double>(s.c.begin(), s.c.end())}},
                     {{s.r[0], s.r[1], s.r[2]}}};
    // libint2 renormalises on construction; put back plain coefficients of unnormalised primitives
    for (std::size_t k = 0; k < s.c.size(); ++k)
        x.contr[0].coeff[k] = s.c[k];
    return x;
}

// libint2's block of (ab|cd) in our layout X(d, c, b, a).
std::vector<double> libint_block(const shell& a, const shell& b, const shell& c, const shell& d) {
    screen_ref::start();
    const auto A = to_libint(a), B = to_libint(b), C = to_libint(c), D = to_libint(d);
    libint2::Engine e(libint2::Operator::coulomb, 3, 3, 0, 0.0);
    e.compute(A, B, C, D);
    const double* v = e.results()[0];
    const auto pa = screen_ref::to_libint(a.l), pb = screen_ref::to_libint(b.l),
               pc = screen_ref::to_libint(c.l), pd = screen_ref::to_libint(d.l);
    const std::size_t nb = pb.size(), nc = pc.size(), nd = pd.size();
    std::vector<double> x;
    for (int ia : pa)
        for (int ib : pb)
            for (int ic : pc)
                for (int id : pd)
                    x.push_back(
                        v ? v[((ia * nb + std::size_t(ib)) * nc + std::size_t(ic)) * nd + std::size_t(id)]
                          : 0.0);
    return x;
}

qx::shell ours(const shell& s) {
    qx::shell q;
    q.l = s.l;
    q.O = s.r;
    q.alpha = s.e;
    q.contr = s.c;
    for (auto& c : q.contr)
        c *= screen_ref::coef_scale;
    return q;
}

TEST(HermiteQuartet, RandomQuartetsUpToDAtFourCentresAgreeWithLibint) {
    std::mt19937 g(11);
    std::uniform_real_distribution<double> pos(-1.2, 1.2);
    std::uniform_int_distribution<int> lq(0, 2);
    qx::hermite_work w;
    for (int trial = 0; trial < 40; ++trial) {
        shell s[4];
        for (auto& x : s)
            x = random_shell(g, lq(g), {pos(g), pos(g), pos(g)});
        const qx::shell q[4] = {ours(s[0]), ours(s[1]), ours(s[2]), ours(s[3])};
        const auto ref = libint_block(s[0], s[1], s[2], s[3]);
        std::vector<double> x(ref.size(), 0.0);
        qx::hermite_quartet_add(q[0], q[1], q[2], q[3], 1e6, false, qx::quartet_weight::one, x.data(), w);
        for (std::size_t k = 0; k < ref.size(); ++k)
            ASSERT_NEAR(x[k], ref[k], 1e-12 * (1.0 + std::abs(ref[k]))) << trial << " " << k;
    }
}

// gvonr on two copies of the pair, with the first copy at (A, B) and the second at (C, D).
std::vector<double> diag(const shell& a, const shell& b, std::array<double, 3> C, std::array<double, 3> D,
                         bool ldkern, bool lsame = false, double thresh = 25.0) {
    static qx::engine_work work = [] {
        qx::engine_work w;
        qx::allocate_engine_work(w, 1, "no storage");
        return w;
    }();
    static const auto tab = [] {
        auto t = std::make_unique<qx::reduction_table>();
        const i64 sph[] = {1, 3, 5}, cart[] = {1, 3, 6};
        (void)cart;
        qx::catrei(*t, sph, 3);
        return t;
    }();
    std::vector<double> ca = a.c, cb = b.c;
    for (auto& v : ca)
        v *= screen_ref::coef_scale;
    for (auto& v : cb)
        v *= screen_ref::coef_scale;
    qx::pair_copy f, s;
    f.expa = s.expa = a.e.data();
    f.expb = s.expb = b.e.data();
    f.coefa = s.coefa = ca.data();
    f.coefb = s.coefb = cb.data();
    f.npa = s.npa = i64(a.e.size());
    f.npb = s.npb = i64(b.e.size());
    for (int k = 0; k < 3; ++k) {
        f.a[k] = a.r[std::size_t(k)];
        f.b[k] = b.r[std::size_t(k)];
        s.a[k] = C[std::size_t(k)];
        s.b[k] = D[std::size_t(k)];
        s.dist2 += (C[std::size_t(k)] - D[std::size_t(k)]) * (C[std::size_t(k)] - D[std::size_t(k)]);
    }
    const i64 na = (a.l + 1) * (a.l + 2) / 2, nb = (b.l + 1) * (b.l + 2) / 2;
    std::vector<double> x(std::size_t(na * na * nb * nb)), w(std::size_t(nb * nb * na)),
        out(std::size_t(na * nb));
    qx::gvonr_args gv;
    gv.x = x.data();
    gv.nx = i64(x.size());
    gv.thresh = thresh;
    gv.la = gv.lc = a.l + 1;
    gv.lb = gv.ld = b.l + 1;
    gv.lsame = lsame;
    gv.nca = gv.nsa = na;
    gv.ncb = gv.nsb = nb;
    gv.w = w.data();
    gv.out = out.data();
    gv.first = &f;
    gv.second = &s;
    gv.tab = tab.get();
    gv.ldkern = ldkern;
    gv.work = &work;
    qx::lcginfo lcg;
    gv.lcg = &lcg;
    qx::gvonr(gv);
    return out;
}

TEST(Gvonr, PsPsKernelAndGeneralPathAgreeWithLibintForDisplacedCopies) {
    std::mt19937 g(3);
    for (int la : {1, 0, 1}) {
        const shell a = random_shell(g, la, {0.1, -0.2, 0.3});
        const shell b = random_shell(g, 0, {0.4, 0.5, -0.6});
        const std::array<double, 3> C = {0.2, -0.1, 0.35}, D = {0.3, 0.55, -0.5};
        const auto out = diag(a, b, C, D, false);
        shell c = a, d = b;
        c.r = C;
        d.r = D;
        const auto ref = libint_block(a, b, c, d);
        const int na = (la + 1) * (la + 2) / 2;
        for (int s = 0; s < na; ++s) {
            const double r = ref[std::size_t(s * 1 * na + s)]; // X(1, s, 1, s)
            EXPECT_NEAR(out[std::size_t(s)], r, 1e-13 * (1 + std::abs(r)));
        }
    }
}

TEST(Gvonr, DispatchByTypeCode) {
    struct row {
        i64 la, lb;
        bool ldkern;
        i64 intyp;
        const char* kernel;
    };
    const row rows[] = {
        {1, 1, false, 0, "s0000"},   {2, 1, false, 0, "s2000"}, {1, 2, false, 0, "asra"},
        {2, 2, true, 0, "s1111"},    {3, 1, true, 0, "s2200"},  {3, 1, false, 0, "asra"},
        {1, 1, false, 2, "asrar12"}, {10, 1, true, 0, "asra"},  {1, 3, false, 0, "asra"},
    };
    for (const row& r : rows)
        EXPECT_EQ(qx::gvonr_kernel(r.la, r.lb, r.la, r.lb, r.ldkern, r.intyp), r.kernel) << r.la << r.lb;
}

TEST(Gvonr, UnequalTypesStopAndTheSameCentreFlagMakesTheFirstCopyOneCentre) {
    std::mt19937 g(9);
    // the (ps|ps) kernel, the (pp|pp) kernel and the general engine for Cartesian (ds|ds)
    for (const auto& [la, lb] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{2, 0}}) {
        const shell a = random_shell(g, la, {0, 0, 0}), b = random_shell(g, lb, {0, 0, 1.1});
        shell b0 = b;
        b0.r = a.r;
        const auto moved = diag(a, b0, {0, 0, 0}, {0, 0, 1.1}, false);
        const auto flagged = diag(a, b, {0, 0, 0}, {0, 0, 1.1}, false, true);
        const auto apart = diag(a, b, {0, 0, 0}, {0, 0, 1.1}, false);
        bool differs = false;
        for (std::size_t k = 0; k < moved.size(); ++k) {
            EXPECT_NEAR(flagged[k], moved[k], 1e-15 * (1 + std::abs(moved[k]))) << la << lb << " " << k;
            differs = differs || std::abs(apart[k] - moved[k]) > 1e-6 * std::abs(moved[k]);
        }
        EXPECT_TRUE(differs) << la << lb;
    }
    qx::gvonr_args gv;
    gv.la = 2;
    gv.lc = 1;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::gvonr(gv); }), "error in gvonr");
}

// A first copy whose primitive pairs all lie beyond the threshold leaves nothing to pair the second copy
// with: the (ss|ss), (ps|ps) and (pp|pp) kernels and the general engine give a zero diagonal, while the
// same pair under a loose threshold does not.
TEST(Gvonr, FirstCopyWithoutKeptPrimitivePairsGivesZero) {
    std::mt19937 g(21);
    for (const auto& [la, lb, ldkern] : {std::tuple{0, 0, false}, std::tuple{1, 0, false},
                                         std::tuple{1, 1, true}, std::tuple{2, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "la " << la << " lb " << lb);
        const shell a = random_shell(g, la, {0, 0, 0}), b = random_shell(g, lb, {0, 0, 2.5});
        // the smallest exponent argument of the pair is at least 0.05 * 2.5^2 = 0.31
        const auto none = diag(a, b, {0, 0, 0}, {0, 0, 0.1}, ldkern, false, 0.2);
        const auto kept = diag(a, b, {0, 0, 0}, {0, 0, 0.1}, ldkern, false, 25.0);
        for (std::size_t k = 0; k < none.size(); ++k)
            EXPECT_EQ(none[k], 0.0) << k;
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](double v) { return v != 0.0; }));
    }
    // (sp|sp) goes to the general engine, which takes only la >= lb
    const shell s = random_shell(g, 0, {0, 0, 0}), p = random_shell(g, 1, {0, 0, 1.0});
    EXPECT_EQ(qxtest::fatal_text([&] {
                  diag(s, p, {0, 0, 0}, {0, 0, 1.0}, false);
              }),
              " l-qun in <asra> messy");
}

} // namespace

#include "intlib/deriv_estimates.hpp"
#include "intlib/deriv_quartet.hpp"

namespace {

TEST(DerivativeQuartets, DisplacedFirstCopyDifferencesAgreeWithLibintFirstDerivatives) {
    std::mt19937 g(21);
    const shell a = random_shell(g, 1, {0.1, -0.2, 0.3});
    const shell b = random_shell(g, 0, {0.4, 0.5, -0.6});
    screen_ref::start();
    libint2::Engine e(libint2::Operator::coulomb, 3, 3, 1, 0.0);
    const auto A = to_libint(a), B = to_libint(b);
    e.compute(A, B, A, B);
    const auto pa = screen_ref::to_libint(1);
    const double h = 1e-4;
    for (int dir = 0; dir < 3; ++dir) {
        shell ap = a, am = a;
        ap.r[std::size_t(dir)] += h;
        am.r[std::size_t(dir)] -= h;
        const auto vp = diag(ap, b, a.r, b.r, false), vm = diag(am, b, a.r, b.r, false);
        const double* d = e.results()[std::size_t(dir)]; // d/dA_dir, the first function's centre only
        for (int s = 0; s < 3; ++s) {
            const double ref = d[std::size_t(pa[std::size_t(s)] * 3 + pa[std::size_t(s)])];
            EXPECT_NEAR((vp[std::size_t(s)] - vm[std::size_t(s)]) / (2 * h), ref,
                        1e-6 * std::abs(ref) + 1e-12);
        }
    }
}

// The product-rule combinations for shells above s, where the lowered blocks enter: every Cartesian
// element of (d_Ax a b | d_Cx c d) and its z counterpart (ik), and of (a d_Bx b | c d_Dx d) (jl), for two
// copies of the pair at different places, against libint2 over the raised and lowered shells with
// d_Ax a = 2 alpha a(+x) - a_x a(-x).
TEST(DerivativeQuartets, CartesianCombinationsOfHigherShellsAgainstLibint) {
    std::mt19937 g(77);
    const auto cart = [](int l) { return qx::cartesian_monomials(l); };
    const auto pos = [&](int l, std::array<int, 3> m) {
        const auto all = cart(l);
        return std::size_t(std::find(all.begin(), all.end(), m) - all.begin());
    };
    // the shell one degree up (coefficients times 2 alpha) or down
    const auto moved = [](const shell& s, int by, const std::array<double, 3>& at) {
        shell t = s;
        t.l += by;
        t.r = at;
        if (by > 0)
            for (std::size_t k = 0; k < t.c.size(); ++k)
                t.c[k] *= 2 * t.e[k];
        return t;
    };
    const std::array<int, 2> pairs[] = {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};
    for (const auto& [li, lj] : pairs) {
        SCOPED_TRACE(testing::Message() << "li " << li << " lj " << lj);
        const std::array<double, 3> A{0.1, -0.2, 0.3}, B{0.7, 0.5, -0.6}, C{-0.4, 0.3, 0.9},
            D{0.2, -0.8, 0.1};
        const shell a = random_shell(g, li, A), b = random_shell(g, lj, B);
        std::vector<double> ca = a.c, cb = b.c;
        for (auto& c : ca)
            c *= screen_ref::coef_scale;
        for (auto& c : cb)
            c *= screen_ref::coef_scale;
        const qx::deriv_pair pr{li + 1,     lj + 1,    a.e.data(),      ca.data(),
                                b.e.data(), cb.data(), i64(a.e.size()), i64(b.e.size())};
        qx::deriv_geometry geo;
        for (int x = 0; x < 3; ++x) {
            geo.a[x] = A[std::size_t(x)];
            geo.b[x] = B[std::size_t(x)];
            geo.c[x] = C[std::size_t(x)];
            geo.d[x] = D[std::size_t(x)];
            geo.cmd[x] = C[std::size_t(x)] - D[std::size_t(x)];
            geo.cd2 += geo.cmd[x] * geo.cmd[x];
        }
        i64 lscr = 0, lblk = 0;
        qx::hasrabndstat(lscr, li + 1, lj + 1, li + 1, lj + 1);
        qx::d2jkstat(lblk, std::max(li, lj) + 1);
        std::vector<std::vector<double>> blk(8, std::vector<double>(std::size_t(lblk)));
        double* blocks[8];
        for (int k = 0; k < 8; ++k)
            blocks[k] = blk[std::size_t(k)].data();
        qx::hermite_work w;
        qx::hasra_bound(blocks, 1000.0, true, true, pr, false, geo, std::max(lscr, lblk), w);
        const i64 ni = i64(cart(li).size()), nj = i64(cart(lj).size()), n = ni * ni * nj * nj;
        std::vector<double> uik(static_cast<std::size_t>(n)), vik(uik.size()), ujl(uik.size()),
            vjl(uik.size());
        qx::jddnumik(blocks[3], blocks[2], blocks[1], blocks[0], li + 1, ni, nj, uik.data(), vik.data());
        qx::jddnumjl(blocks[7], blocks[6], blocks[5], blocks[4], lj + 1, ni, nj, ujl.data(), vjl.data());

        // the reference: the derivative of the first function of each pair (ik) or of the second (jl)
        for (const bool on_i : {true, false}) {
            const shell& f = on_i ? a : b; // the differentiated shell
            const auto P = on_i ? A : B, Q = on_i ? C : D;
            const int lf = f.l;
            std::map<std::pair<int, int>, std::vector<double>> ref; // (shift of pair 1, of pair 2)
            for (int s1 : {1, -1})
                for (int s2 : {1, -1}) {
                    if ((s1 < 0 || s2 < 0) && lf == 0) continue;
                    const shell f1 = moved(f, s1, P), f2 = moved(f, s2, Q);
                    const shell bb = {b.l, b.e, b.c, D}, aa = {a.l, a.e, a.c, C};
                    ref[{s1, s2}] = on_i ? libint_block(f1, b, f2, bb) : libint_block(a, f1, aa, f2);
                }
            const auto at = [&](int s1, int s2, std::array<int, 3> m1, std::array<int, 3> m2, i64 o1,
                                i64 o2) {
                const int l1 = lf + s1, l2 = lf + s2;
                const std::size_t n1 = cart(l1).size(), n2 = cart(l2).size(),
                                  no = std::size_t(on_i ? nj : ni);
                const std::size_t p1 = pos(l1, m1), p2 = pos(l2, m2);
                // X(d, c, b, a): the differentiated functions are a and c (ik) or b and d (jl)
                if (on_i)
                    return ref.at({s1, s2})[((p1 * no + std::size_t(o1)) * n2 + p2) * no + std::size_t(o2)];
                return ref.at({s1, s2})[((std::size_t(o1) * n1 + p1) * no + std::size_t(o2)) * n2 + p2];
            };
            const auto fm = cart(lf);
            const i64 nf = i64(fm.size()), no = on_i ? nj : ni;
            double big = 0.0, worst = 0.0;
            for (int axis : {0, 2})
                for (i64 f1 = 0; f1 < nf; ++f1)
                    for (i64 o1 = 0; o1 < no; ++o1)
                        for (i64 f2 = 0; f2 < nf; ++f2)
                            for (i64 o2 = 0; o2 < no; ++o2) {
                                auto m1 = fm[std::size_t(f1)], m2 = fm[std::size_t(f2)];
                                const int p1 = m1[std::size_t(axis)], p2 = m2[std::size_t(axis)];
                                auto u1 = m1, u2 = m2, d1 = m1, d2 = m2;
                                ++u1[std::size_t(axis)];
                                ++u2[std::size_t(axis)];
                                --d1[std::size_t(axis)];
                                --d2[std::size_t(axis)];
                                double want = at(1, 1, u1, u2, o1, o2);
                                if (p2 > 0) want -= p2 * at(1, -1, u1, d2, o1, o2);
                                if (p1 > 0) want -= p1 * at(-1, 1, d1, u2, o1, o2);
                                if (p1 > 0 && p2 > 0) want += p1 * p2 * at(-1, -1, d1, d2, o1, o2);
                                // our element (d, c, b, a), d fastest
                                const i64 ia = on_i ? f1 : o1, ib = on_i ? o1 : f1, ic = on_i ? f2 : o2,
                                          id = on_i ? o2 : f2;
                                const std::size_t e = std::size_t(id + nj * (ic + ni * (ib + nj * ia)));
                                const double got =
                                    on_i ? (axis == 0 ? uik : vik)[e] : (axis == 0 ? ujl : vjl)[e];
                                big = std::max(big, std::abs(want));
                                worst = std::max(worst, std::abs(got - want));
                            }
            EXPECT_LT(worst, 1e-11 * big + 1e-14) << (on_i ? "ik" : "jl") << ", largest " << big;
        }
    }
}

TEST(DerivativeQuartets, SPairDiagonalsAreWeightedPsPsQuartets) {
    // For s primitives the centre derivative is 2 alpha times a p function: OUT_ix = 4 alpha^2 (p_x s|p_x s).
    const shell a{0, {0.8}, {0.7}, {0, 0, 0}}, b{0, {0.3}, {1.1}, {0, 0, 1.3}};
    std::vector<double> ca = {0.7 * screen_ref::coef_scale}, cb = {1.1 * screen_ref::coef_scale};
    qx::deriv_pair pr{1, 1, a.e.data(), ca.data(), b.e.data(), cb.data(), 1, 1};
    qx::deriv_geometry geo;
    geo.b[2] = geo.d[2] = 1.3;
    geo.cmd[2] = -1.3;
    geo.cd2 = 1.69;
    i64 l1 = 0, l2 = 0;
    qx::hasrabndstat(l1, 1, 1, 1, 1);
    qx::d2jkstat(l2, 1);
    std::vector<std::vector<double>> blk(8, std::vector<double>(std::size_t(l2)));
    double* blocks[8];
    for (int k = 0; k < 8; ++k)
        blocks[k] = blk[std::size_t(k)].data();
    std::vector<double> o(4, -1.0), u(1), v(1);
    double* out[4] = {&o[0], &o[1], &o[2], &o[3]};
    auto tab = std::make_unique<qx::reduction_table>();
    qx::hermite_work w;
    qx::ggnum(pr, 1, 1, geo, false, 25.0, true, true, out, u.data(), v.data(), *tab, blocks, std::max(l1, l2),
              w);
    const shell px{1, {0.8}, {0.7}, {0, 0, 0}}, py{1, {0.3}, {1.1}, {0, 0, 1.3}};
    const auto ik = libint_block(px, b, px, b), jl = libint_block(a, py, a, py);
    EXPECT_NEAR(o[0], 4 * 0.64 * ik[0], 1e-13);         // x x
    EXPECT_NEAR(o[1], 4 * 0.64 * ik[2 * 3 + 2], 1e-13); // z z
    EXPECT_NEAR(o[2], 4 * 0.09 * jl[0], 1e-13);
    EXPECT_NEAR(o[3], 4 * 0.09 * jl[2 * 3 + 2], 1e-13);
    EXPECT_NE(o[0], o[1]); // separated along z
    // a kind not asked for leaves its outputs as they were
    for (const bool ik_kind : {true, false}) {
        std::vector<double> p(4, -7.0);
        double* pout[4] = {&p[0], &p[1], &p[2], &p[3]};
        qx::ggnum(pr, 1, 1, geo, false, 25.0, ik_kind, !ik_kind, pout, u.data(), v.data(), *tab, blocks,
                  std::max(l1, l2), w);
        const std::size_t on = ik_kind ? 0 : 2, off = ik_kind ? 2 : 0;
        EXPECT_NEAR(p[on], o[on], 1e-15);
        EXPECT_NEAR(p[on + 1], o[on + 1], 1e-15);
        EXPECT_EQ(p[off], -7.0);
        EXPECT_EQ(p[off + 1], -7.0);
    }
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::ggnum(pr, 1, 1, geo, false, 25.0, true, true, out, u.data(), v.data(), *tab, blocks, 43,
                            w);
              }),
              "insufficient scratch memory in <hasra_bound>");
}

// With both copies of the pair at one geometry the quartets of S1 and S5 are symmetric under the
// exchange of the two pairs: X(d, c, b, a) = X(b, a, d, c).
TEST(DerivativeQuartets, BothCopiesAtOneGeometryGiveSymmetricBlocks) {
    const std::vector<double> ea = {0.9, 0.25}, ca = {0.6, 0.5}, eb = {0.4}, cb = {1.0};
    const qx::deriv_pair pr{2, 2, ea.data(), ca.data(), eb.data(), cb.data(), 2, 1};
    qx::deriv_geometry geo;
    const double A[3] = {0.1, -0.3, 0.2}, B[3] = {0.5, 0.4, -0.9};
    for (int x = 0; x < 3; ++x) {
        geo.a[x] = geo.c[x] = A[x];
        geo.b[x] = geo.d[x] = B[x];
        geo.cmd[x] = A[x] - B[x];
        geo.cd2 += geo.cmd[x] * geo.cmd[x];
    }
    i64 lscr = 0, lblk = 0;
    qx::hasrabndstat(lscr, 2, 2, 2, 2);
    qx::d2jkstat(lblk, 2);
    std::vector<std::vector<double>> blk(8, std::vector<double>(std::size_t(lblk)));
    double* blocks[8];
    for (int k = 0; k < 8; ++k)
        blocks[k] = blk[std::size_t(k)].data();
    qx::hermite_work w;
    qx::hasra_bound(blocks, 1000.0, true, true, pr, false, geo, std::max(lscr, lblk), w);
    // (n(a*), n(b*)) of S1 (a raised) and S5 (b raised) for a p pair
    for (const auto& [k, na, nb] : {std::tuple{0, i64(6), i64(3)}, std::tuple{4, i64(3), i64(6)}}) {
        const double* x = blk[std::size_t(k)].data();
        const auto at = [&](i64 d, i64 c, i64 b, i64 a) { return x[d + nb * (c + na * (b + nb * a))]; };
        double big = 0.0, worst = 0.0;
        for (i64 a = 0; a < na; ++a)
            for (i64 b = 0; b < nb; ++b)
                for (i64 c = 0; c < na; ++c)
                    for (i64 d = 0; d < nb; ++d) {
                        big = std::max(big, std::abs(at(d, c, b, a)));
                        worst = std::max(worst, std::abs(at(d, c, b, a) - at(b, a, d, c)));
                    }
        EXPECT_GT(big, 0.0) << "S" << k + 1;
        EXPECT_LT(worst, 1e-13 * big) << "S" << k + 1;
    }
}

// A second copy of the pair so far apart that every primitive pair of it is screened out leaves the
// formed blocks exactly zero; with an s shell first the ik blocks of a lowered function are never formed, so the
// engine does not touch them.
TEST(DerivativeQuartets, ScreenedSecondPairGivesZeroBlocksAndUnformedBlocksStayAsGiven) {
    const std::vector<double> ea = {0.8}, ca = {0.7}, eb = {0.3, 1.4}, cb = {1.1, 0.4};
    const qx::deriv_pair pr{1, 2, ea.data(), ca.data(), eb.data(), cb.data(), 1, 2};
    qx::deriv_geometry geo;
    geo.b[2] = 1.0;
    geo.c[0] = 0.3;
    geo.d[2] = 40.0;
    for (int x = 0; x < 3; ++x)
        geo.cmd[x] = geo.c[x] - geo.d[x];
    geo.cd2 = geo.cmd[0] * geo.cmd[0] + geo.cmd[2] * geo.cmd[2];
    i64 lscr = 0, lblk = 0;
    qx::hasrabndstat(lscr, 1, 2, 1, 2);
    qx::d2jkstat(lblk, 2);
    for (const double thresh : {25.0, 1000.0}) {
        SCOPED_TRACE(thresh);
        std::vector<std::vector<double>> blk(8, std::vector<double>(std::size_t(lblk), -3.0));
        double* blocks[8];
        for (int k = 0; k < 8; ++k)
            blocks[k] = blk[std::size_t(k)].data();
        qx::hermite_work w;
        qx::hasra_bound(blocks, thresh, true, true, pr, false, geo, std::max(lscr, lblk), w);
        // S2, S3, S4 (a or c lowered below s) are not formed; the jl blocks all are
        for (const int k : {1, 2, 3})
            EXPECT_EQ(blk[std::size_t(k)][0], -3.0) << "S" << k + 1;
        // packed sizes n(d*) n(c*) n(b*) n(a*) of S1, S5, S6, S7, S8 for (s p | s p)
        const std::pair<int, i64> packed[] = {{0, 9 * 9}, {4, 6 * 6}, {5, 6}, {6, 6}, {7, 1}};
        double big = 0.0;
        for (const auto& [k, n] : packed)
            for (i64 e = 0; e < n; ++e) {
                const double x = blk[std::size_t(k)][std::size_t(e)];
                if (thresh < 100.0) {
                    EXPECT_EQ(x, 0.0) << "S" << k + 1 << " element " << e;
                }
                big = std::max(big, std::abs(x));
            }
        // the same pair under a threshold that keeps it gives values, so the zeros come from screening
        if (thresh > 100.0) {
            EXPECT_GT(big, 0.0);
        }
    }
}

} // namespace
