// The pgp batches of direct perturbation theory against libint2 (Debian's libint2-dev, test only): the
// reference (grad a . grad b | c d) is formed exactly from libint2's electron-repulsion integrals over the
// raised and lowered shells, d_x a = l_x a(l_x - 1) - 2 alpha a(l_x + 1), primitive by primitive through
// the contraction coefficients; components are matched by exponent triple.
#include "support/libint_order.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include <libint2.hpp>

#include "intlib/hasra.hpp"
#include "intlib/indgen.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace {

using i64 = std::int64_t;
using triple = std::array<int, 3>;

struct libint_session {
    libint_session() {
        libint2::initialize();
        libint2::Shell::do_enforce_unit_normalization(false);
    }
    ~libint_session() {
        libint2::Shell::do_enforce_unit_normalization(true);
        libint2::finalize();
    }
};

using qx_test::libint_order;

// Our order of the components of degree l (that of MONOM).
std::vector<triple> our_order(int l) {
    std::vector<triple> v;
    std::vector<i64> x(std::size_t(qx::ncum_dpt(l))), y(x.size()), zz(x.size());
    i64 nft = 0;
    qx::monom(l + 1, nft, x.data(), y.data(), zz.data(), nullptr, qx::ncum_dpt(l), 25, 0);
    for (i64 k = qx::ncum_dpt(l - 1); k < qx::ncum_dpt(l); ++k)
        v.push_back({int(x[std::size_t(k)]), int(y[std::size_t(k)]), int(zz[std::size_t(k)])});
    return v;
}

double df(int n) {
    double r = 1.0;
    for (int k = n; k > 1; k -= 2)
        r *= k;
    return r;
}
// libint2 multiplies each coefficient by the x^l-normalisation of its primitive; dividing by it first
// leaves the plain coefficient of the unnormalised primitive.
double prim_norm(double a, int l) {
    return std::pow(2 * a / std::numbers::pi, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df(2 * l - 1));
}

libint2::Shell to_libint(const qx::shell& s, int dl) {
    const int l = s.l + dl;
    libint2::svector<double> al(s.alpha.begin(), s.alpha.end()), co;
    for (std::size_t p = 0; p < s.nprim(); ++p) {
        const double c = dl > 0 ? -2.0 * s.alpha[p] * s.contr[p] : s.contr[p];
        co.push_back(c / prim_norm(s.alpha[p], l));
    }
    return libint2::Shell{al, {{l, false, co}}, {{s.O[0], s.O[1], s.O[2]}}};
}

// (a b | c d) over libint2 as a map from the four exponent triples.
using quartet_map = std::map<std::array<triple, 4>, double>;
quartet_map libint_eri(libint2::Engine& e, const libint2::Shell& a, const libint2::Shell& b,
                       const libint2::Shell& c, const libint2::Shell& d) {
    e.compute(a, b, c, d);
    const double* v = e.results()[0];
    const int l[4] = {a.contr[0].l, b.contr[0].l, c.contr[0].l, d.contr[0].l};
    quartet_map m;
    std::size_t k = 0;
    for (const auto& ta : libint_order(l[0]))
        for (const auto& tb : libint_order(l[1]))
            for (const auto& tc : libint_order(l[2]))
                for (const auto& td : libint_order(l[3]))
                    m[{ta, tb, tc, td}] = v == nullptr ? 0.0 : v[k++];
    return m;
}

triple shifted(triple t, int x, int by) {
    t[std::size_t(x)] += by;
    return t;
}

// The reference (grad a . grad b | c d) for the components ta, tb, tc, td.
struct reference {
    quartet_map pp, pm, mp, mm;
    reference(libint2::Engine& e, const qx::shell& a, const qx::shell& b, const qx::shell& c,
              const qx::shell& d) {
        const auto C = to_libint(c, 0), D = to_libint(d, 0);
        pp = libint_eri(e, to_libint(a, 1), to_libint(b, 1), C, D);
        if (b.l >= 1) pm = libint_eri(e, to_libint(a, 1), to_libint(b, -1), C, D);
        if (a.l >= 1) mp = libint_eri(e, to_libint(a, -1), to_libint(b, 1), C, D);
        if (a.l >= 1 && b.l >= 1) mm = libint_eri(e, to_libint(a, -1), to_libint(b, -1), C, D);
    }
    double value(const triple& ta, const triple& tb, const triple& tc, const triple& td) const {
        double v = 0.0;
        for (int x = 0; x < 3; ++x) {
            const int px = ta[std::size_t(x)], qx = tb[std::size_t(x)];
            v += pp.at({shifted(ta, x, 1), shifted(tb, x, 1), tc, td});
            if (qx > 0) v += qx * pm.at({shifted(ta, x, 1), shifted(tb, x, -1), tc, td});
            if (px > 0) v += px * mp.at({shifted(ta, x, -1), shifted(tb, x, 1), tc, td});
            if (px > 0 && qx > 0) v += px * qx * mm.at({shifted(ta, x, -1), shifted(tb, x, -1), tc, td});
        }
        return v;
    }
};

qx::shell random_shell(std::mt19937& g, int l, const std::array<double, 3>& at) {
    std::uniform_real_distribution<double> lg(std::log(0.1), std::log(6.0)), cf(0.3, 1.0);
    std::uniform_int_distribution<int> np(1, 3);
    qx::shell s;
    s.l = l;
    s.O = at;
    const int n = np(g);
    for (int i = 0; i < n; ++i) {
        s.alpha.push_back(std::exp(lg(g)));
        s.contr.push_back(cf(g) * prim_norm(s.alpha.back(), l));
    }
    return s;
}

std::array<double, 3> random_point(std::mt19937& g) {
    std::uniform_real_distribution<double> pos(-1.2, 1.2);
    return {pos(g), pos(g), pos(g)};
}

constexpr double two_pi_52 = 34.98683665524972; // 2 pi^(5/2)
constexpr double open = 1000.0;                 // no primitive screened

struct quartet_fixture {
    qx::basis_view view;
    std::vector<double> batch;
    quartet_fixture(const std::array<qx::shell, 4>& s)
        : view(qx::make_basis_view({s[0], s[1], s[2], s[3]}, {1, 2, 3, 4}, 4)) {}
    const std::vector<double>& run(i64 i, i64 j, i64 k, i64 l, double w = two_pi_52, double thr = open) {
        qx::shellsdpt_work work(view);
        const i64 n = view[i].cartesian_size() * view[j].cartesian_size() * view[k].cartesian_size() *
                      view[l].cartesian_size();
        batch.assign(std::size_t(n), 0.0);
        qx::shellsdpt(batch.data(), n, i, j, k, l, thr, view, w, work);
        return batch;
    }
};

// One quartet of random shells of degrees la, lb, lc, ld on three centres (a and c shared) or four: the
// batch equals (grad a . grad b | c d) + (a b | grad c . grad d) to tol of its largest element, and the
// quartet with its pairs exchanged gives the transposed batch.
void check_quartet(libint2::Engine& eng, std::mt19937& g, int centres, int la, int lb, int lc, int ld,
                   double tol) {
    SCOPED_TRACE(testing::Message() << centres << " centres, l = " << la << lb << lc << ld);
    const auto A = random_point(g), B = random_point(g), D = random_point(g);
    const auto C = centres == 3 ? A : random_point(g);
    const std::array<qx::shell, 4> s = {random_shell(g, la, A), random_shell(g, lb, B),
                                        random_shell(g, lc, C), random_shell(g, ld, D)};
    quartet_fixture f(s);
    const auto got = f.run(1, 2, 3, 4);
    const reference r1(eng, s[0], s[1], s[2], s[3]), r2(eng, s[2], s[3], s[0], s[1]);
    const auto oa = our_order(la), ob = our_order(lb), oc = our_order(lc), od = our_order(ld);
    std::vector<double> want;
    double big = 0.0;
    for (const auto& ta : oa)
        for (const auto& tb : ob)
            for (const auto& tc : oc)
                for (const auto& td : od) {
                    want.push_back(r1.value(ta, tb, tc, td) + r2.value(tc, td, ta, tb));
                    big = std::max(big, std::abs(want.back()));
                }
    ASSERT_EQ(got.size(), want.size());
    double worst = 0.0;
    for (std::size_t k = 0; k < want.size(); ++k)
        worst = std::max(worst, std::abs(got[k] - want[k]));
    EXPECT_LT(worst, tol * big) << "largest " << big;

    const std::vector<double> straight = got;
    const auto& swapped = f.run(3, 4, 1, 2);
    const i64 na = i64(oa.size()), nb = i64(ob.size()), nc = i64(oc.size()), nd = i64(od.size());
    double tw = 0.0;
    for (i64 a = 0; a < na; ++a)
        for (i64 b = 0; b < nb; ++b)
            for (i64 c = 0; c < nc; ++c)
                for (i64 d = 0; d < nd; ++d)
                    tw = std::max(tw, std::abs(straight[std::size_t(d + nd * (c + nc * (b + nb * a)))] -
                                               swapped[std::size_t(b + nb * (a + na * (d + nd * c)))]));
    EXPECT_LT(tw, 1e-12 * big);
}

// Every quartet up to (dd|dd).
TEST(Shellsdpt, PgpQuartetsAgainstLibint2UpToDdDd) {
    static libint_session session;
    libint2::Engine eng(libint2::Operator::coulomb, 3, 4, 0, 0.0);
    std::mt19937 g(4711);
    for (int centres : {3, 4})
        for (int la = 0; la <= 2; ++la)
            for (int lb = 0; lb <= 2; ++lb)
                for (int lc = 0; lc <= 2; ++lc)
                    for (int ld = 0; ld <= 2; ++ld)
                        check_quartet(eng, g, centres, la, lb, lc, ld, 1e-10);
}

// Ket degrees lc + ld of 5 and more keep their recursion levels from 5 on in the engine's scratch, and a
// bra side of degree 7 and more runs the bra recursion that far: quartets up to g on one side.
TEST(Shellsdpt, HighKetDegreesAgainstLibint2) {
    static libint_session session;
    libint2::Engine eng(libint2::Operator::coulomb, 3, 5, 0, 0.0);
    std::mt19937 g(815);
    const std::array<int, 4> quartets[] = {{0, 0, 3, 2}, {1, 0, 2, 3}, {0, 1, 4, 1}, {1, 1, 3, 3},
                                           {2, 1, 3, 2}, {0, 0, 4, 4}, {2, 2, 3, 3}};
    for (int centres : {3, 4})
        for (const auto& l : quartets)
            check_quartet(eng, g, centres, l[0], l[1], l[2], l[3], 1e-9);
}

// (ss|ss) of single primitives: w times the 4 alpha beta weighted sum over x of (p_x p_x | s s), plus the
// same on the other pair.
TEST(Shellsdpt, SsSsIsTheWeightedPxPxSum) {
    static libint_session session;
    libint2::Engine eng(libint2::Operator::coulomb, 1, 1, 0, 0.0);
    const double al[4] = {0.7, 1.9, 0.4, 2.6};
    const std::array<double, 3> at[4] = {{0, 0, 0}, {0.3, -0.8, 0.5}, {1.1, 0.2, -0.4}, {-0.6, 0.9, 0.7}};
    std::array<qx::shell, 4> s;
    for (int k = 0; k < 4; ++k)
        s[std::size_t(k)] = qx::shell{at[k], 0, false, {al[k]}, {1.0}};
    quartet_fixture f(s);
    const double w = 0.37;
    const double got = f.run(1, 2, 3, 4, w)[0];
    const auto lib = [](const qx::shell& x, int l) {
        return libint2::Shell{
            {x.alpha[0]}, {{l, false, {1.0 / prim_norm(x.alpha[0], l)}}}, {{x.O[0], x.O[1], x.O[2]}}};
    };
    double want = 0.0;
    for (int x = 0; x < 3; ++x) {
        const std::size_t k = std::size_t(4 * x); // xx, yy, zz of a libint2 p-p block
        eng.compute(lib(s[0], 1), lib(s[1], 1), lib(s[2], 0), lib(s[3], 0));
        want += 4 * al[0] * al[1] * eng.results()[0][k];
        eng.compute(lib(s[0], 0), lib(s[1], 0), lib(s[2], 1), lib(s[3], 1));
        want += 4 * al[2] * al[3] * eng.results()[0][k];
    }
    EXPECT_NEAR(got, w / two_pi_52 * want, 1e-12 * std::abs(want));
}

// A pair whose every primitive pair lies above the threshold leaves the whole batch zero.
TEST(Shellsdpt, ScreenedPairGivesZeros) {
    std::array<qx::shell, 4> s;
    s[0] = qx::shell{{0, 0, 0}, 1, false, {3.0}, {1.0}};
    s[1] = qx::shell{{4, 0, 0}, 0, false, {2.0}, {1.0}};
    s[2] = qx::shell{{0, 1, 0}, 1, false, {0.5}, {1.0}};
    s[3] = qx::shell{{0, 0, 1}, 0, false, {0.8}, {1.0}};
    quartet_fixture f(s);
    for (double v : f.run(1, 2, 3, 4, two_pi_52, 5.0)) // mu |AB|^2 = 1.2 * 16
        EXPECT_EQ(v, 0.0);
}

// The blocks of the engine itself, for shells with and without a lowered partner: each present block is
// its weighted quartet over the raised or lowered shells in the layout d fastest, c, b', a' slowest
// (against libint2, without 2 pi^(5/2)); an absent block is not touched; with every primitive pair
// screened out, of the (a b) list or at every primitive quartet, the present blocks come back as zeros.
TEST(Hasra, BlocksPresentWeightedAndInTheirLayout) {
    static libint_session session;
    libint2::Engine eng(libint2::Operator::coulomb, 3, 4, 0, 0.0);
    std::mt19937 g(2025);
    const std::array<int, 4> quartets[] = {{0, 0, 0, 0}, {1, 0, 2, 0}, {0, 1, 0, 1},
                                           {1, 1, 1, 2}, {2, 1, 0, 2}, {1, 2, 2, 1}};
    for (const auto& l : quartets)
        for (int screen : {0, 1, 2}) { // none, the (a b) list, every primitive quartet
            const bool screened = screen > 0;
            SCOPED_TRACE(testing::Message()
                         << "l = " << l[0] << l[1] << l[2] << l[3] << ", screen " << screen);
            const std::array<qx::shell, 4> s = {
                random_shell(g, l[0], random_point(g)), random_shell(g, l[1], random_point(g)),
                random_shell(g, l[2], random_point(g)), random_shell(g, l[3], random_point(g))};
            quartet_fixture f(s);
            qx::shellsdpt_work w(f.view);
            qx::dpt_pairs p;
            qx::dpt_pair_list(s[0], s[1], screen == 1 ? -1.0 : open, p);
            ASSERT_EQ(p.n == 0, screen == 1);
            qx::hasra_quartet q;
            q.la1 = l[0] + 1;
            q.lb1 = l[1] + 1;
            q.lc1 = l[2] + 1;
            q.ld1 = l[3] + 1;
            for (int x = 0; x < 3; ++x) {
                q.ab[std::size_t(x)] = s[0].O[std::size_t(x)] - s[1].O[std::size_t(x)];
                q.cd[std::size_t(x)] = s[2].O[std::size_t(x)] - s[3].O[std::size_t(x)];
            }
            q.cd2 = q.cd[0] * q.cd[0] + q.cd[1] * q.cd[1] + q.cd[2] * q.cd[2];
            q.c = {s[2].alpha.data(), s[2].contr.data(), i64(s[2].nprim()), s[2].O};
            q.d = {s[3].alpha.data(), s[3].contr.data(), i64(s[3].nprim()), s[3].O};
            q.pairs = &p;
            const double sentinel = 12345.0;
            for (auto& b : w.blocks)
                std::fill(b.begin(), b.end(), sentinel);
            double* const blk[4] = {w.blocks[0].data(), w.blocks[1].data(), w.blocks[2].data(),
                                    w.blocks[3].data()};
            qx::hasra(blk, screen == 2 ? -1.0 : open, q, w.tab, w.hw, w.scratch.data(), w.ls);

            const int da[4] = {1, 1, -1, -1}, db[4] = {1, -1, 1, -1};
            const auto C = to_libint(s[2], 0), D = to_libint(s[3], 0);
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message() << "block " << k + 1);
                const int ap = l[0] + da[k], bp = l[1] + db[k];
                const std::vector<double>& got = w.blocks[std::size_t(k)];
                if (ap < 0 || bp < 0) {
                    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [&](double v) { return v == sentinel; }));
                    continue;
                }
                // a raised shell carries -2 alpha in to_libint, so the lowered partner's blocks change sign
                const double sign = da[k] * db[k];
                const auto ref = libint_eri(eng, to_libint(s[0], da[k]), to_libint(s[1], db[k]), C, D);
                const auto oa = our_order(ap), ob = our_order(bp), oc = our_order(l[2]), od = our_order(l[3]);
                std::size_t at = 0;
                double big = 0.0, worst = 0.0;
                for (const auto& ta : oa)
                    for (const auto& tb : ob)
                        for (const auto& tc : oc)
                            for (const auto& td : od) {
                                const double want =
                                    screened ? 0.0 : sign * ref.at({ta, tb, tc, td}) / two_pi_52;
                                big = std::max(big, std::abs(want));
                                worst = std::max(worst, std::abs(got[at++] - want));
                            }
                if (screened)
                    EXPECT_EQ(worst, 0.0);
                else
                    EXPECT_LT(worst, 1e-11 * big) << "largest " << big;
            }
        }
}

// The scratch rule: for every quartet of labels up to 7 the engine's need is within the length the batch
// loop gives for i functions; the exact need is accepted and one word less stops the run.
TEST(Hasra, ScratchCheck) {
    // For a basis of highest label r, every quartet of its shells fits the scratch and the four blocks
    // (each block holds max(#e, n(a') n(b')) max(#f, n(c) n(d)) values, #e and #f the components of the
    // degree ranges a' .. a' + b' and c .. c + d).
    const auto nc = [](i64 l) { return l < 0 ? 0 : (l + 1) * (l + 2) / 2; };
    const auto block = [&](i64 la, i64 lb, i64 lc, i64 ld) {
        const i64 e = qx::ncum_dpt(la + lb) - qx::ncum_dpt(la - 1),
                  f = qx::ncum_dpt(lc + ld) - qx::ncum_dpt(lc - 1);
        return std::max(e, nc(la) * nc(lb)) * std::max(f, nc(lc) * nc(ld));
    };
    for (i64 r = 1; r <= 7; ++r) {
        i64 lbr = 0, lsr = 0;
        qx::shellsdpt_sizes(r, lbr, lsr);
        for (i64 a = 1; a <= r; ++a)
            for (i64 b = 1; b <= r; ++b)
                for (i64 c = 1; c <= r; ++c)
                    for (i64 d = 1; d <= r; ++d) {
                        SCOPED_TRACE(testing::Message() << r << ": " << a << b << c << d);
                        ASSERT_LE(qx::hasra_need(a, b, c, d), lsr);
                        const i64 la = a - 1, lb = b - 1, lc = c - 1, ld = d - 1;
                        ASSERT_LE(block(la + 1, lb + 1, lc, ld), lbr);
                        if (lb >= 1) {
                            ASSERT_LE(block(la + 1, lb - 1, lc, ld), lbr);
                        }
                        if (la >= 1) {
                            ASSERT_LE(block(la - 1, lb + 1, lc, ld), lbr);
                        }
                        if (la >= 1 && lb >= 1) {
                            ASSERT_LE(block(la - 1, lb - 1, lc, ld), lbr);
                        }
                    }
    }
    i64 lb = 0, ls = 0;
    qx::shellsdpt_sizes(7, lb, ls);
    const auto run = [lb](i64 a, i64 b, i64 c, i64 d, i64 less) {
        std::array<qx::shell, 4> s;
        const i64 l1[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k)
            s[std::size_t(k)] = qx::shell{{0.1 * k, -0.2 * k, 0.3}, int(l1[k] - 1), false, {0.9 + k}, {1.0}};
        qx::indgen(14);
        qx::dpt_tables tab;
        qx::hasra_work hw;
        std::vector<double> blocks[4], scratch(std::size_t(qx::hasra_need(a, b, c, d)));
        for (auto& v : blocks)
            v.assign(std::size_t(lb), 0.0);
        qx::dpt_pairs p;
        qx::dpt_pair_list(s[0], s[1], open, p);
        qx::hasra_quartet q;
        q.la1 = a;
        q.lb1 = b;
        q.lc1 = c;
        q.ld1 = d;
        q.c = {s[2].alpha.data(), s[2].contr.data(), 1, s[2].O};
        q.d = {s[3].alpha.data(), s[3].contr.data(), 1, s[3].O};
        q.pairs = &p;
        double* const blk[4] = {blocks[0].data(), blocks[1].data(), blocks[2].data(), blocks[3].data()};
        qx::hasra(blk, open, q, tab, hw, scratch.data(), i64(scratch.size()) - less);
    };
    for (const auto& q :
         std::vector<std::array<i64, 4>>{{7, 7, 7, 7}, {3, 3, 4, 3}, {1, 7, 7, 1}, {7, 1, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << q[0] << q[1] << q[2] << q[3]);
        EXPECT_NO_THROW(run(q[0], q[1], q[2], q[3], 0));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(run(q[0], q[1], q[2], q[3], 1), qx::fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("insufficient scratch memory in <hasra>"), std::string::npos);
    }
}

} // namespace
