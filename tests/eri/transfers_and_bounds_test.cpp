// The transfer steps, the density maxima per shell pair and the block bounds of the kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <tuple>

#include "eri_test_support.hpp"
#include "intlib/eri_general.hpp"
#include "intlib/eri_lowl_kernels.hpp"
#include "intlib/eri_tables.hpp"
#include "intlib/eri_transfers.hpp"
#include "intlib/shellpair_density.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

using qx::ncart;
using qx::eri::monom_order;
using qx::eri::nfcum;

namespace {

// (a b| by the binomial closed form: the (e 0| functions of the sum (as offsets from the first function
// of shell la) and their weights
std::vector<std::pair<std::int64_t, double>>
closed_form_terms(int la, const std::array<int, 3>& a, const std::array<int, 3>& b, const double* ab) {
    const auto& t = qx::eri::tables();
    std::vector<std::pair<std::int64_t, double>> terms;
    for (int tx = 0; tx <= b[0]; ++tx)
        for (int ty = 0; ty <= b[1]; ++ty)
            for (int tz = 0; tz <= b[2]; ++tz) {
                int e[3] = {a[0] + tx, a[1] + ty, a[2] + tz};
                std::int64_t idx = 0;
                for (std::int64_t n = nfcum(e[0] + e[1] + e[2]) + 1; n <= nfcum(e[0] + e[1] + e[2] + 1); ++n)
                    if (t.ex[n] == e[0] && t.ey[n] == e[1] && t.ez[n] == e[2]) idx = n;
                double c = eri_test::binom_ld(b[0], tx) * eri_test::binom_ld(b[1], ty) *
                           eri_test::binom_ld(b[2], tz) * std::pow(ab[0], b[0] - tx) *
                           std::pow(ab[1], b[1] - ty) * std::pow(ab[2], b[2] - tz);
                terms.emplace_back(idx - (nfcum(la) + 1), c);
            }
    return terms;
}

// the closed form on one vector of (e 0| values
double closed_form(const std::vector<double>& in, int la, const std::array<int, 3>& a,
                   const std::array<int, 3>& b, const double* ab) {
    double s = 0;
    for (const auto& [idx, c] : closed_form_terms(la, a, b, ab))
        s += c * in[idx];
    return s;
}

} // namespace

TEST(EriTransfers, BraAndKetAgainstClosedForm) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1, 1);
    const double ab[3] = {0.4, -0.7, 1.1};
    // (2, 9) lies beyond the transfers' stored step lists
    const int pairs[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {0, 3}, {6, 6}, {1, 2}, {2, 9}};
    // ket rows per bra column: below one vector of four words, with a partial last vector, the lengths
    // unrolled at compile time, and a long run-time length
    const std::int64_t rows[] = {1, 2, 3, 4, 7, 18, 37};
    for (auto& pr : pairs)
        for (const std::int64_t nk : rows) {
            const int la = pr[0], lb = pr[1];
            const std::int64_t nin = nfcum(la + lb + 1) - nfcum(la), nout = ncart(la) * ncart(lb);
            const std::int64_t ncol = std::max(nin, nout);
            std::vector<double> g(static_cast<std::size_t>(nk * ncol));
            for (auto& x : g)
                x = u(rng);
            // the bra transfer on ket rows 1 ... nk
            std::vector<double> gl = g;
            qx::eri::transl(gl.data(), nullptr, 0, 1, nk, nfcum(la) + 1, 0, nk, ab[0], ab[1], ab[2], la, lb);
            auto ma = monom_order(la), mb = monom_order(lb);
            for (std::size_t ia = 0; ia < ma.size(); ++ia)
                for (std::size_t ib = 0; ib < mb.size(); ++ib) {
                    const std::size_t col = ia * mb.size() + ib;
                    const auto terms = closed_form_terms(la, ma[ia], mb[ib], ab);
                    for (std::int64_t k = 0; k < nk; ++k) {
                        double s = 0;
                        for (const auto& [idx, c] : terms)
                            s += c * g[idx * nk + k];
                        EXPECT_NEAR(gl[col * nk + k], s, 1e-12) << la << lb << " row " << k << " of " << nk;
                    }
                }
            if (la < lb && nin > nout) {
                EXPECT_EQ(gl[nout * nk], g[nout * nk]) << "surplus column keeps its input";
            }
            if (nk > 1) continue;
            std::vector<double> in0(static_cast<std::size_t>(nin));
            for (std::int64_t e = 0; e < nin; ++e)
                in0[e] = g[e];
            // the ket transfer: the same numbers along the first index of one bra column
            {
                std::vector<double> col(static_cast<std::size_t>(ncol));
                for (std::int64_t e = 0; e < nin; ++e)
                    col[e] = in0[e];
                std::vector<double> gout(static_cast<std::size_t>(nout), 0.0), col0 = col;
                qx::eri::transr(col.data(), gout.data(), nullptr, 0, nfcum(la) + 1, nfcum(la) + ncol, 1, 1, 1,
                                0, ab[0], ab[1], ab[2], la, lb);
                const bool compact = (la == 0 && lb == 1) || (la == 1 && lb == 2);
                for (std::size_t ia = 0; ia < ma.size(); ++ia)
                    for (std::size_t ib = 0; ib < mb.size(); ++ib) {
                        std::size_t r = ia * mb.size() + ib;
                        EXPECT_NEAR(compact ? gout[r] : col[r], closed_form(in0, la, ma[ia], mb[ib], ab),
                                    1e-12)
                            << la << lb;
                    }
                if (compact) {
                    for (std::int64_t e = 0; e < ncol; ++e)
                        EXPECT_EQ(col[e], col0[e]) << "block unchanged";
                }
            }
        }
}

// The ket transfer over several bra columns at once, with columns longer than the transfer needs: each
// column gets its own closed form and keeps its words past the result; the compact pairs write gout
// column after column without gaps and leave the block alone. No angular momentum to move or an empty
// range writes nothing, gout included.
TEST(EriTransfers, KetTransferOverSeveralBraColumns) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    const double cd[3] = {-0.6, 0.2, 0.8};
    const int pairs[][2] = {{0, 1}, {1, 2}, {1, 1}, {3, 1}, {2, 3}, {0, 2}, {4, 4}};
    const std::int64_t nb = 3;
    for (const auto& pr : pairs) {
        const int lc = pr[0], ld = pr[1];
        SCOPED_TRACE(testing::Message() << "|" << lc << ld << ")");
        const std::int64_t nin = nfcum(lc + ld + 1) - nfcum(lc), nout = ncart(lc) * ncart(ld);
        const std::int64_t nk = std::max(nin, nout) + 2;
        std::vector<double> g(static_cast<std::size_t>(nk * nb));
        for (auto& x : g)
            x = u(rng);
        std::vector<double> gl = g, gout(static_cast<std::size_t>(nout * nb + 1), -5.0);
        const std::int64_t kfirst = nfcum(lc) + 1;
        qx::eri::transr(gl.data(), gout.data(), nullptr, 0, kfirst, kfirst + nk - 1, 4, 4 + nb - 1,
                        4 + nb - 1, 0, cd[0], cd[1], cd[2], lc, ld);
        const bool compact = (lc == 0 && ld == 1) || (lc == 1 && ld == 2);
        const auto mc = monom_order(lc), md = monom_order(ld);
        for (std::int64_t j = 0; j < nb; ++j) {
            const std::vector<double> in(g.begin() + j * nk, g.begin() + j * nk + nin);
            for (std::size_t ic = 0; ic < mc.size(); ++ic)
                for (std::size_t id = 0; id < md.size(); ++id) {
                    const std::int64_t r = static_cast<std::int64_t>(ic * md.size() + id);
                    const double v = compact ? gout[j * nout + r] : gl[j * nk + r];
                    EXPECT_NEAR(v, closed_form(in, lc, mc[ic], md[id], cd), 1e-12) << "column " << j;
                }
            for (std::int64_t e = compact ? 0 : nout; e < nk; ++e)
                EXPECT_EQ(gl[j * nk + e], g[j * nk + e]) << "column " << j << " word " << e;
        }
        EXPECT_EQ(gout.back(), -5.0);
        if (!compact) {
            EXPECT_EQ(gout.front(), -5.0);
        }
        // an empty bra range, and a transfer of nothing
        for (const auto& [first, last, l] : {std::tuple{4, 3, ld}, std::tuple{4, 6, 0}}) {
            std::vector<double> gn = g, go(gout.size(), -5.0);
            qx::eri::transr(gn.data(), go.data(), nullptr, 0, kfirst, kfirst + nk - 1, first, last, last, 0,
                            cd[0], cd[1], cd[2], lc, l);
            EXPECT_EQ(gn, g);
            EXPECT_EQ(go, std::vector<double>(gout.size(), -5.0));
        }
        // the bra transfer with an empty ket range
        std::vector<double> gb = g;
        qx::eri::transl(gb.data(), nullptr, 0, 5, 4, nfcum(lc) + 1, 0, 5, cd[0], cd[1], cd[2], lc, ld);
        EXPECT_EQ(gb, g);
    }
}

// The whole quartet's transfers, ket side (its last level written turned round) then bra side, against
// the closed form on both sides: blocks with fewer than four bra or ket functions (word by word), ket
// blocks that are not whole 4 x 4 tiles, a single ket function, one to four transfer levels on each side,
// unrolled, run-time and sliced vector lengths. The words after the block stay as they were.
TEST(EriTransfers, WholeQuartetAgainstClosedForm) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const double ab[3] = {0.4, -0.7, 1.1}, cd[3] = {-0.3, 0.5, 0.9};
    const int classes[][4] = {{0, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 2, 0}, {2, 1, 1, 2}, {2, 2, 2, 2},
                              {3, 2, 2, 1}, {3, 3, 3, 2}, {4, 3, 2, 2}, {4, 4, 4, 3}, {2, 2, 0, 4},
                              {1, 0, 1, 2}, {2, 2, 1, 0}, {3, 2, 0, 0}};
    qx::eri::transfer_work w;
    for (const auto& cl : classes) {
        const int la = cl[0], lb = cl[1], lc = cl[2], ld = cl[3];
        SCOPED_TRACE(testing::Message() << "(" << la << lb << "|" << lc << ld << ")");
        const std::int64_t nEr = nfcum(la + lb + 1) - nfcum(la), nF = nfcum(lc + ld + 1) - nfcum(lc);
        const std::int64_t nK = ncart(lc) * ncart(ld), nab = ncart(la) * ncart(lb);
        std::vector<double> acc(static_cast<std::size_t>(nF * nEr));
        for (auto& x : acc)
            x = u(rng);
        std::vector<double> gint(static_cast<std::size_t>(nab * nK + 5), -3.0);
        qx::eri::transfer_block(acc, nEr, la, lb, lc, ld, nK, ab, cd, gint.data(), w);
        const auto ma = monom_order(la), mb = monom_order(lb), mc = monom_order(lc), md = monom_order(ld);
        std::int64_t out = 0, wrong = 0;
        for (const auto& a : ma)
            for (const auto& b : mb) {
                const auto bra = closed_form_terms(la, a, b, ab);
                for (const auto& c : mc)
                    for (const auto& d : md) {
                        double s = 0, size = 0;
                        for (const auto& [f, cf] : closed_form_terms(lc, c, d, cd))
                            for (const auto& [e, ce] : bra) {
                                s += cf * ce * acc[f * nEr + e];
                                size += std::abs(cf * ce * acc[f * nEr + e]);
                            }
                        if (std::abs(gint[out] - s) > 1e-13 * (1 + size)) ++wrong;
                        ++out;
                    }
            }
        EXPECT_EQ(wrong, 0) << "of " << out << " integrals";
        for (std::size_t i = static_cast<std::size_t>(nab * nK); i < gint.size(); ++i)
            EXPECT_EQ(gint[i], -3.0) << "written past the block";
    }
}

// The turn-round of a block read through a row stride: shapes with and without whole 4 x 4 tiles, rows
// lying further apart than their length (the words between them must not be read into the result).
TEST(EriTransfers, TurnRoundThroughRowStride) {
    struct shape {
        std::int64_t nrow, ncol, ldin;
    };
    const shape shapes[] = {{1, 1, 1}, {4, 4, 4}, {3, 7, 7}, {9, 6, 11}, {8, 13, 16}, {17, 5, 5}, {6, 1, 3}};
    for (const shape& sh : shapes) {
        SCOPED_TRACE(testing::Message() << sh.nrow << " x " << sh.ncol << ", rows " << sh.ldin << " apart");
        std::vector<double> in(static_cast<std::size_t>(sh.nrow * sh.ldin), -1.0);
        for (std::int64_t r = 0; r < sh.nrow; ++r)
            for (std::int64_t c = 0; c < sh.ncol; ++c)
                in[r * sh.ldin + c] = 1000.0 * r + c;
        std::vector<double> out(static_cast<std::size_t>(sh.nrow * sh.ncol + 1), -2.0);
        qx::eri::transpose_rows(in.data(), sh.nrow, sh.ncol, sh.ldin, out.data());
        for (std::int64_t r = 0; r < sh.nrow; ++r)
            for (std::int64_t c = 0; c < sh.ncol; ++c)
                EXPECT_EQ(out[c * sh.nrow + r], 1000.0 * r + c) << "row " << r << " column " << c;
        EXPECT_EQ(out.back(), -2.0) << "written past the end";
    }
}

// S1110 for (ds|ps) writes the 18 words of its quartet and nothing beyond them.
TEST(EriKernels, DsPsKernelStaysInsideItsBlock) {
    std::vector<eri_test::shell> four(4);
    four[0].l = 2;
    four[0].exps = {1.2, 0.4};
    four[0].coefs = {0.5, 0.6};
    four[1].exps = {0.9};
    four[1].coefs = {1.0};
    four[1].xyz = {0.5, 0, 0};
    four[2].l = 1;
    four[2].exps = {0.7};
    four[2].coefs = {1.0};
    four[2].xyz = {0, 0.8, 0};
    four[3].exps = {1.5};
    four[3].coefs = {1.0};
    four[3].xyz = {0, 0, 0.9};
    const eri_test::test_basis tb(four);
    qx::eri::shells_work w(28800);
    std::vector<double> g(40, -7.0);
    eri_test::first_quartet q(tb.view, w, g.data(), 18);
    q.args.ldkern = true;
    qx::eri::shells(q.args);
    for (int i = 18; i < 40; ++i)
        EXPECT_EQ(g[i], -7.0) << i;
    EXPECT_NE(g[0], -7.0);
}

namespace {

// Shells of the given angular momenta on one atom, presented over Cartesian or pure functions.
qx::basis_view one_atom(const std::vector<int>& ls, bool pure) {
    std::vector<qx::shell> v;
    for (int l : ls) {
        qx::shell g;
        g.l = l;
        g.pure = pure;
        g.alpha = {1.0};
        g.contr = {1.0};
        v.push_back(g);
    }
    return qx::make_basis_view(v, std::vector<std::int64_t>(ls.size(), 1), 1);
}

// Two s shells and one d shell (functions 1, 2 and 3 ... 8) in the shell-blocked packed layout.
struct small_basis {
    qx::basis_view cartesian = one_atom({0, 0, 2}, false), pure = one_atom({0, 0, 2}, true);
    std::vector<std::int64_t> ifo;
    std::int64_t ldmat = 0;
    small_basis() {
        const std::int64_t last[8] = {1, 2, 8, 8, 8, 8, 8, 8};
        ifo.push_back(0);
        for (int r = 0; r < 8; ++r)
            ifo.push_back(ifo.back() + last[r]);
        ldmat = ifo.back();
    }
};

qx::eri::shmax_transforms identity_d() {
    qx::eri::shmax_transforms t;
    t.c[3].assign(36, 0.0);
    for (int i = 0; i < 6; ++i)
        t.c[3][i + 6 * i] = 1.0;
    return t;
}

} // namespace

TEST(EriShellPairDensity, LogOfTwiceTheLargestElement) {
    small_basis b;
    std::vector<double> D(static_cast<std::size_t>(b.ldmat), 0.0);
    auto at = [&](int r, int c) -> double& { return D[static_cast<std::size_t>(b.ifo[r - 1] + c - 1)]; };
    at(1, 1) = 0.3;
    at(2, 1) = -0.8;
    at(2, 2) = 0.1;
    at(5, 2) = 0.25; // d with the second s
    at(4, 7) = -1.5; // inside the d block, above its diagonal
    std::vector<double> pd(6, 0.0);
    double all = 0;
    qx::eri::shmax(pd.data(), all, D.data(), 1, b.ifo.data(), b.cartesian, b.ldmat, 2, 1, true, 1,
                   identity_d());
    EXPECT_NEAR(pd[0], std::log(0.6), 1e-14);
    EXPECT_NEAR(pd[1], std::log(1.6), 1e-14);
    EXPECT_NEAR(pd[2], std::log(0.2), 1e-14);
    EXPECT_NEAR(pd[3], std::log(1e-25), 1e-12); // d with the first s: nothing there
    EXPECT_NEAR(pd[4], std::log(0.5), 1e-14);
    EXPECT_NEAR(pd[5], std::log(3.0), 1e-14);
    EXPECT_DOUBLE_EQ(all, std::log(3.0));
    // a spherical d (five rows) of a transformation that mixes: row 1 = xx - yy
    auto tr = identity_d();
    tr.c[3][0 + 6 * 1] = -1.0;
    at(4, 3) = 0.7; // yy with xx
    qx::eri::shmax(pd.data(), all, D.data(), 1, b.ifo.data(), b.pure, b.ldmat, 2, 1, true, 1, tr);
    EXPECT_TRUE(std::isfinite(pd[5]));
}

// With the transformations made from the full spherical tables and the Cartesian metric, a Cartesian
// density block T X T^T of a full-set block X comes back as X (the full-set columns are orthonormal under
// that metric): a Cartesian shell counts every row of X, a pure one only its 2l+1 spherical rows, so a
// large element in a lower-l row shows in the first and not in the second.
TEST(EriShellPairDensity, FullSetRowsOfCartesianAndSphericalShells) {
    for (int l : {2, 3})
        for (bool pure : {false, true}) {
            SCOPED_TRACE(testing::Message() << "l " << l << (pure ? " pure" : " cartesian"));
            const std::int64_t n = ncart(l);
            std::vector<std::int64_t> off;
            const std::vector<double> t = qx::sphtrn_full(l + 1, off);
            const double* T = t.data() + off[static_cast<std::size_t>(l)];
            std::vector<double> X(static_cast<std::size_t>(n * n), 0.0);
            auto x = [&](std::int64_t u, std::int64_t v) -> double& {
                return X[static_cast<std::size_t>(u * n + v)];
            };
            for (std::int64_t u = 0; u < n; ++u)
                for (std::int64_t v = 0; v <= u; ++v)
                    x(u, v) = x(v, u) = 0.01 * static_cast<double>((u + 2 * v) % 5) - 0.02;
            x(0, 1) = x(1, 0) = -2.0;
            x(n - 1, n - 1) = 5.0; // a function of lower l that the Cartesian shell spans
            // one shell, its block held whole: element (r, c) at (r - 1) n + c
            std::vector<double> D(static_cast<std::size_t>(n * n), 0.0);
            std::vector<std::int64_t> ifo;
            for (std::int64_t r = 0; r <= n; ++r)
                ifo.push_back(r * n);
            for (std::int64_t r = 0; r < n; ++r)
                for (std::int64_t c = 0; c < n; ++c) {
                    double v = 0;
                    for (std::int64_t u = 0; u < n; ++u)
                        for (std::int64_t w = 0; w < n; ++w)
                            v += T[u * n + r] * x(u, w) * T[w * n + c];
                    D[static_cast<std::size_t>(r * n + c)] = v;
                }
            const auto b = one_atom({l}, pure);
            double pd = 0, all = 0;
            qx::eri::shmax(&pd, all, D.data(), 1, ifo.data(), b, n * n, 2, 1, true, 1);
            EXPECT_NEAR(pd, std::log(pure ? 4.0 : 10.0), 1e-12);
            EXPECT_EQ(all, pd);
        }
}

// Several matrices in several groups: a pair's value is its largest element over all of them (the pair
// numbering starts again for every matrix); start values kept without initialisation only rise; the
// lower-triangle modes (half or whole off-diagonal elements, the diagonal whole) and no logarithm.
TEST(EriShellPairDensity, SeveralMatricesStartValuesAndElementModes) {
    small_basis b;
    const auto L = static_cast<std::size_t>(b.ldmat);
    // two groups of two matrices
    std::vector<double> D(4 * L, 0.0);
    auto at = [&](int m, int r, int c) -> double& {
        return D[static_cast<std::size_t>(m) * L + static_cast<std::size_t>(b.ifo[r - 1] + c - 1)];
    };
    at(0, 1, 1) = 0.3;
    at(1, 1, 1) = -0.4;
    at(2, 2, 1) = 0.9;  // (s2, s1) in the first matrix of the second group
    at(3, 7, 3) = -1.1; // (d, d) in the last matrix
    at(3, 3, 7) = 0.2;  // the upper half of the d block, which only modes 2 and 5 read
    at(1, 5, 2) = 0.05;
    struct mode_case {
        std::int64_t idmode, ilog;
        bool linit;
        double start;
        std::array<double, 6> want; // per pair (s1 s1), (s2 s1), (s2 s2), (d s1), (d s2), (d d)
    };
    const mode_case cases[] = {
        {2, 0, true, 0.0, {0.8, 1.8, 1e-25, 1e-25, 0.1, 2.2}},
        {5, 0, true, 0.0, {1.6, 3.6, 1e-25, 1e-25, 0.2, 4.4}},
        {3, 0, true, 0.0, {0.4, 0.45, 1e-25, 1e-25, 0.025, 0.55}},
        {1, 0, true, 0.0, {0.4, 0.9, 1e-25, 1e-25, 0.05, 1.1}},
        {2, 0, false, 1.0, {1.0, 1.8, 1.0, 1.0, 1.0, 2.2}},
        {2, 1, false, 1.0, {0.0, std::log(1.8), 0.0, 0.0, 0.0, std::log(2.2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.idmode << " log " << c.ilog << " init " << c.linit);
        std::vector<double> pd(6, c.start);
        double all = 0;
        qx::eri::shmax(pd.data(), all, D.data(), 2, b.ifo.data(), b.cartesian, b.ldmat, c.idmode, c.ilog,
                       c.linit, 2, identity_d());
        for (std::size_t p = 0; p < 6; ++p)
            EXPECT_NEAR(pd[p], c.want[p], 1e-14) << "pair " << p + 1;
        EXPECT_NEAR(all, *std::max_element(c.want.begin(), c.want.end()), 1e-14);
    }
}

TEST(EriShellPairDensity, ShellTypeAboveIStops) {
    const auto k_shell = one_atom({7}, false);
    std::vector<std::int64_t> ifo(40, 0);
    std::vector<double> pd(1, 42.0), D(1, 0.0);
    double all = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string msg;
    try {
        qx::eri::shmax(pd.data(), all, D.data(), 1, ifo.data(), k_shell, 1, 2, 1, true, 1,
                       qx::eri::shmax_transforms{});
    } catch (const qx::fatal& e) {
        msg = e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(msg.find(" <shmax>: max. function type is i! "), std::string::npos);
    EXPECT_EQ(pd[0], 42.0);
    // the same stop when the transformations are made from the basis's own types first
    msg.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        qx::eri::shmax(pd.data(), all, D.data(), 1, ifo.data(), k_shell, 1, 2, 1, true, 1);
    } catch (const qx::fatal& e) {
        msg = e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(msg.find(" <shmax>: max. function type is i! "), std::string::npos);
    EXPECT_EQ(pd[0], 42.0);
}

// The first step alone with no ket angular momentum: the block receives the bra levels
// la ... lab of order 0, in running order; (d f| level values from the engine's own sum.
TEST(EriFirstStep, BraLevelsGoIntoTheBlock) {
    std::vector<double> vrr(2300 * 8, 0.0), g(16, 0.0), fbuf(48), hbuf(24);
    const double pa[3] = {0.3, -0.2, 0.5}, wp[3] = {-0.1, 0.4, 0.2};
    const double zeta = 1.7, eta = 0.9, s = 1 / (zeta + eta);
    qx::eri::firstl(vrr.data(), g.data(), 16, pa, wp, 0.5 / zeta, -eta * s, 0.8, 2.0, s, fbuf.data(),
                    hbuf.data(), 2, 3, 0, 1);
    // words 1 ... 6 the d functions, 7 ... 16 the f functions (indices 5 ... 20)
    for (int w = 0; w < 16; ++w)
        EXPECT_DOUBLE_EQ(g[w], vrr[4 + w]) << w;
    // the d level xx from x: (P-A)_x [x]^0 + (W-P)_x [x]^1 + 1/(2 zeta) ([s]^0 - eta/(zeta+eta) [s]^1)
    const double x0 = pa[0] * fbuf[0] + wp[0] * fbuf[1], x1 = pa[0] * fbuf[1] + wp[0] * fbuf[2];
    EXPECT_NEAR(g[0], pa[0] * x0 + wp[0] * x1 + 0.5 / zeta * (fbuf[0] - eta * s * fbuf[1]), 1e-15);
    EXPECT_NEAR(hbuf[0], 0.5 / zeta, 1e-15);
    EXPECT_NEAR(hbuf[1], 1.0 / zeta, 1e-15);
}

// With no angular momentum anywhere the block grows by E sqrt(s) F_0(T) alone, also when the caller asks
// only for the higher orders (mfirst = 2) and keeps its own values in the first column of vrr.
TEST(EriFirstStep, SsssAddsTheBoysValueWhateverTheFirstColumnHolds) {
    const double T = 0.8, E = 2.0, s = 0.4;
    const double f0 = E * std::sqrt(s) * 0.5 * std::sqrt(std::acos(-1.0) / T) * std::erf(std::sqrt(T));
    const double pa[3] = {0, 0, 0}, wp[3] = {0, 0, 0};
    for (std::int64_t mfirst : {1, 2}) {
        std::vector<double> vrr(2300 * 2, 7.0), g(1, 0.5), fbuf(48), hbuf(24);
        qx::eri::firstl(vrr.data(), g.data(), 1, pa, wp, 0.3, -0.5, T, E, s, fbuf.data(), hbuf.data(), 0, 0,
                        0, mfirst);
        EXPECT_NEAR(g[0], 0.5 + f0, 1e-14) << mfirst;
        EXPECT_EQ(vrr[0], mfirst == 1 ? fbuf[0] : 7.0) << mfirst;
    }
}

// The written-out low levels of the bra recursion use the build directions of the tables.
TEST(EriTables, WrittenOutLevelsMatchTheTables) {
    const auto& t = qx::eri::tables();
    const int dir[21] = {0, 0, 0, 1, 2, 0, 1, 2, 1, 2, 2, 0, 1, 2, 1, 2, 0, 2, 0, 1, 2};
    const int par[21] = {0, 0, 1, 1, 1, 2, 3, 4, 2, 2, 3, 5, 6, 7, 5, 5, 6, 6, 7, 7, 8};
    for (int n = 2; n <= 20; ++n) {
        EXPECT_EQ(t.bdir[n], dir[n]) << n;
        EXPECT_EQ(t.bpar[n], par[n]) << n;
    }
    // the order of MONOM for l = 3 and 4
    const char* f3[] = {"xxx", "yyy", "zzz", "xxy", "xxz", "xyy", "yyz", "xzz", "yzz", "xyz"};
    auto m3 = monom_order(3);
    for (int k = 0; k < 10; ++k) {
        int e[3] = {0, 0, 0};
        for (const char* c = f3[k]; *c; ++c)
            ++e[*c - 'x'];
        EXPECT_EQ(m3[k], (std::array<int, 3>{e[0], e[1], e[2]})) << f3[k];
    }
    const char* g4[] = {"xxxx", "yyyy", "zzzz", "xxxy", "xxxz", "xyyy", "yyyz", "xzzz",
                        "yzzz", "xxyy", "xxzz", "yyzz", "xxyz", "xyyz", "xyzz"};
    auto m4 = monom_order(4);
    for (int k = 0; k < 15; ++k) {
        int e[3] = {0, 0, 0};
        for (const char* c = g4[k]; *c; ++c)
            ++e[*c - 'x'];
        EXPECT_EQ(m4[k], (std::array<int, 3>{e[0], e[1], e[2]})) << g4[k];
    }
}

// The engines' Cartesian order is monom's order, degree by degree.
TEST(EriTables, SameOrderAsMonom) {
    const std::int64_t nl = 8, m = 8;
    std::int64_t nft = 0;
    std::vector<std::int64_t> ix(200), iy(200), iz(200);
    qx::monom(nl, nft, ix.data(), iy.data(), iz.data(), nullptr, 200, m, 0);
    ASSERT_EQ(nft, nfcum(nl));
    const auto& t = qx::eri::tables();
    for (std::int64_t n = 1; n <= nft; ++n) {
        EXPECT_EQ(t.ex[n], ix[n - 1]) << n;
        EXPECT_EQ(t.ey[n], iy[n - 1]) << n;
        EXPECT_EQ(t.ez[n], iz[n - 1]) << n;
    }
}
