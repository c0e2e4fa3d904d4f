// Exact exchange of local hybrids on a batch: P-junction flags, weighted products, energy density and
// the non-local matrix.
#include "dftlib/lh_exx.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qx;

TEST(LochybExx, PjunctionFlags) {
    // Shells: functions 1, 2-4, 5.
    const lh_shells b{5, {1, 2, 5}, {1, 3, 1}};
    std::vector<std::int64_t> iky(5);
    for (int k = 1; k <= 5; ++k) {
        iky[k - 1] = k * (k - 1) / 2;
    }
    std::vector<double> d(15, 0.0);
    d[iky[2] + 0] = -5.0; // (3,1): large but negative
    d[iky[4] + 0] = 0.02; // (5,1)
    d[0] = 0.004;         // (1,1): 2 * 0.25 * 0.004 = 0.002 > 1e-3 with the closed-shell factors
    const std::int64_t iq[1] = {1};
    std::vector<bool> flag(3, false);
    pjunc4lhscf1(b, d.data(), 1, iq, iky.data(), 2.0, 0.25, 1e-3, flag);
    EXPECT_EQ(flag, (std::vector<bool>{true, false, true}));
    flag[1] = true; // flags already set stay
    pjunc4lhscf1(b, d.data(), 1, iq, iky.data(), 1.0, 1.0, 1.0, flag);
    EXPECT_TRUE(flag[1]);
    // Products (nbf, npts, nspin): shell 1 small on the batch loses its flag, shell 3 keeps it through
    // its second spin block.
    std::vector<double> x(5 * 2 * 2, 1e-9);
    x[4 + 5 * 1 + 10] = -0.3;
    x[2] = 0.5;
    pjunc4lhscf2(b, x.data(), 2, 2, 1e-3, flag);
    EXPECT_EQ(flag, (std::vector<bool>{false, true, true}));
    pjunc4lhscf2(b, x.data(), 2, 1, 1e-3, flag); // one block: shell 3's large product is not seen
    EXPECT_EQ(flag, (std::vector<bool>{false, true, false}));
}

TEST(LochybExx, WeightedProductsAndNonLocalMatrix) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    const int nbf = 5, npts = 4, nsig = 3;
    const double w[npts] = {0.3, 0.0, 1.2, 0.7};
    std::vector<double> prod(npts * nbf * 2);
    for (double& v : prod) {
        v = u(gen);
    }
    std::vector<double> ftg(nbf * npts * 2);
    calc_ftg(w, prod.data(), nbf, npts, 2, ftg.data());
    for (int q = 0; q < npts; ++q) {
        for (int m = 0; m < nbf; ++m) {
            const double a = prod[q + npts * m], b = prod[q + npts * m + npts * nbf];
            EXPECT_DOUBLE_EQ(ftg[m + nbf * q], (a + b) * std::sqrt(w[q]));
            EXPECT_DOUBLE_EQ(ftg[m + nbf * q + nbf * npts], (a - b) * std::sqrt(w[q]));
        }
    }
    std::vector<double> gpot(nbf * npts * 2), val(npts * nsig);
    for (double& v : gpot) {
        v = u(gen);
    }
    for (double& v : val) {
        v = u(gen);
    }
    const std::int64_t iq[nsig] = {4, 1, 3};
    std::vector<fdtypes::fd1> lmf(npts * 2);
    for (auto& r : lmf) {
        r.f = 0.5 + 0.5 * u(gen);
    }
    const int mxpts = 6;
    std::vector<double> exw(2 * mxpts, 9.0), vmat(nbf * nbf * 2, 0.25);
    nlpot_lh(1, w, val.data(), lmf.data(), ftg.data(), gpot.data(), 2, npts, nbf, nsig, mxpts, iq, exw.data(),
             vmat.data());
    for (int s = 0; s < 2; ++s) {
        for (int p = 0; p < mxpts; ++p) {
            double e = 0;
            for (int m = 0; m < nbf && p < npts; ++m) {
                e += 0.5 * ftg[m + nbf * (p + npts * s)] * gpot[m + nbf * (p + npts * s)];
            }
            EXPECT_NEAR(exw[s + 2 * p], e, 1e-15);
        }
        // The matrix from its definition, A on the significant rows only.
        auto amat = [&](int mu, int p) {
            for (int l = 0; l < nsig; ++l) {
                if (iq[l] == mu + 1) {
                    return lmf[p + npts * s].f * std::sqrt(w[p]) * val[p + npts * l];
                }
            }
            return 0.0;
        };
        for (int mu = 0; mu < nbf; ++mu) {
            for (int nu = 0; nu < nbf; ++nu) {
                double want = 0.25;
                if (nu <= mu) {
                    for (int p = 0; p < npts; ++p) {
                        want += 0.5 * (amat(mu, p) * gpot[nu + nbf * (p + npts * s)] +
                                       gpot[mu + nbf * (p + npts * s)] * amat(nu, p));
                    }
                }
                EXPECT_NEAR(vmat[mu + nbf * nu + nbf * nbf * s], want, 1e-14) << mu << "," << nu << " block " << s;
            }
        }
    }
    // Energy only: the matrix stays.
    std::vector<double> v2(nbf * nbf * 2, 0.25);
    nlpot_lh(0, w, val.data(), lmf.data(), ftg.data(), gpot.data(), 2, npts, nbf, nsig, mxpts, iq, exw.data(),
             v2.data());
    for (double v : v2) {
        EXPECT_EQ(v, 0.25);
    }
}

// A closed-shell batch: one block of energy densities and only the first matrix, with the one record's
// mixing function; rows of functions not significant on the batch take no A part, so a pair of two such
// functions stays. An empty batch only clears the energy densities.
TEST(LochybExx, ClosedShellAndEmptyBatchNonLocalMatrix) {
    const int nbf = 3, npts = 2, nsig = 1, mxpts = 3;
    const double w[npts] = {0.25, 1.0};
    const double val[npts] = {0.6, -0.2};
    const std::int64_t iq[nsig] = {2};
    std::vector<fdtypes::fd1> lmf(npts);
    lmf[0].f = 0.4;
    lmf[1].f = 0.8;
    // fwt and gpot (nbf, npts)
    const std::vector<double> fwt = {0.1, 0.2, 0.3, -0.4, 0.5, 0.6};
    const std::vector<double> gpot = {-1.0, 0.5, 2.0, 0.3, -0.7, 1.1};
    std::vector<double> exw(mxpts, 9.0), vmat(2 * nbf * nbf, 0.0);
    nlpot_lh(1, w, val, lmf.data(), fwt.data(), gpot.data(), 1, npts, nbf, nsig, mxpts, iq, exw.data(),
             vmat.data());
    EXPECT_NEAR(exw[0], 0.5 * (0.1 * -1.0 + 0.2 * 0.5 + 0.3 * 2.0), 1e-15);
    EXPECT_NEAR(exw[1], 0.5 * (-0.4 * 0.3 + 0.5 * -0.7 + 0.6 * 1.1), 1e-15);
    EXPECT_EQ(exw[2], 0.0);
    // A(2, p) = a(p) sqrt(w_p) phi(p): 0.4 * 0.5 * 0.6 and 0.8 * 1 * (-0.2)
    const double a[npts] = {0.12, -0.16};
    for (int mu = 0; mu < nbf; ++mu) {
        for (int nu = 0; nu < nbf; ++nu) {
            double want = 0.0;
            if (nu <= mu) {
                for (int p = 0; p < npts; ++p) {
                    want += 0.5 * ((mu == 1 ? a[p] : 0.0) * gpot[nu + nbf * p] +
                                   gpot[mu + nbf * p] * (nu == 1 ? a[p] : 0.0));
                }
            }
            EXPECT_NEAR(vmat[mu + nbf * nu], want, 1e-15) << mu << "," << nu;
        }
    }
    EXPECT_EQ(vmat[0], 0.0);           // (1, 1): neither function is significant
    EXPECT_EQ(vmat[8], 0.0);           // (3, 3)
    EXPECT_EQ(vmat[2], 0.0);           // (3, 1)
    EXPECT_NE(vmat[1 + nbf * 0], 0.0); // (2, 1): through gpot
    for (int k = nbf * nbf; k < 2 * nbf * nbf; ++k) {
        EXPECT_EQ(vmat[k], 0.0) << "second matrix " << k;
    }
    // no points: the energy densities of every slot are cleared, the matrix stays
    std::vector<double> e0(2 * mxpts, 9.0), v0(2 * nbf * nbf, 0.5);
    nlpot_lh(1, w, val, lmf.data(), fwt.data(), gpot.data(), 2, 0, nbf, nsig, mxpts, iq, e0.data(),
             v0.data());
    EXPECT_EQ(e0, std::vector<double>(2 * mxpts, 0.0));
    EXPECT_EQ(v0, std::vector<double>(2 * nbf * nbf, 0.5));
}

} // namespace

namespace {

// Six basis functions, three of them (5, 2, 3) significant on a batch, with random density matrix and
// function values, gradients and second derivatives.
struct ondes_batch {
    static constexpr int nbf = 6, nsig = 3;
    int npts;
    std::int64_t iq[nsig] = {5, 2, 3}, inon[nbf - nsig] = {1, 4, 6};
    std::vector<std::int64_t> iky;
    std::vector<double> d, val, gval, hval;
    ondes_batch(int n, unsigned seed)
        : npts(n), iky(nbf), d(nbf * (nbf + 1) / 2), val(n * nsig), gval(3 * n * nsig), hval(6 * n * nsig) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int k = 1; k <= nbf; ++k) {
            iky[k - 1] = k * (k - 1) / 2;
        }
        for (auto* a : {&d, &val, &gval, &hval}) {
            for (double& x : *a) {
                x = u(gen);
            }
        }
    }
};

TEST(LochybExx, DensityQuantitiesEqualDenseFormulas) {
    const ondes_batch bt(5, 11);
    const int nbf = ondes_batch::nbf, nsig = ondes_batch::nsig, npts = bt.npts;
    const std::int64_t* iq = bt.iq;
    const std::int64_t* inon = bt.inon;
    const std::vector<std::int64_t>& iky = bt.iky;
    const std::vector<double>&d = bt.d, &val = bt.val, &gval = bt.gval, &hval = bt.hval;
    const std::vector<double> bfwt(nbf, 1.0);
    auto dp = [&](std::int64_t a, std::int64_t b) { return d[iky[std::max(a, b) - 1] + std::min(a, b) - 1]; };
    for (auto [fdiag, fscal] : {std::pair{2.0, 0.25}, std::pair{1.0, 1.0}}) {
        auto P = [&, fdiag = fdiag, fscal = fscal](int i, int j) {
            return i == j ? fdiag * fscal * dp(iq[i], iq[i]) : fscal * dp(iq[i], iq[j]);
        };
        for (int lvl = 1; lvl <= 5; ++lvl) {
            std::vector<double> rhoq(14 * npts, 7.0), pphi(npts * nbf, 7.0), gpphi(3 * npts * nbf, 7.0);
            ondes_ks(nbf, nsig, npts, lvl, iq, inon, iky.data(), 0.5, fdiag, fscal, bfwt.data(), val.data(),
                     gval.data(), hval.data(), d.data(), rhoq.data(), pphi.data(), gpphi.data(), false);
            auto f = [&](int i, int p) { return val[p + npts * i]; };
            auto g = [&](int i, int p, int c) { return gval[c + 3 * (p + npts * i)]; };
            constexpr int hx[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
            auto h = [&](int i, int p, int a, int b) { return hval[hx[a][b] + 6 * (p + npts * i)]; };
            for (int p = 0; p < npts; ++p) {
                std::array<double, 14> want{};
                for (int i = 0; i < nsig; ++i) {
                    for (int j = 0; j < nsig; ++j) {
                        const double pij = P(i, j);
                        want[0] += pij * f(i, p) * f(j, p);
                        for (int c = 0; c < 3 && lvl >= 2; ++c) {
                            want[1 + c] += pij * f(i, p) * g(j, p, c);
                        }
                        for (int c = 0; c < 3 && lvl >= 3; ++c) {
                            want[4] += pij * g(i, p, c) * g(j, p, c);
                        }
                        if (lvl >= 4) {
                            constexpr int pa[6] = {0, 1, 2, 0, 0, 1}, pb[6] = {0, 1, 2, 1, 2, 2};
                            for (int e = 0; e < 6; ++e) {
                                want[5 + e] +=
                                    pij * (f(i, p) * h(j, p, pa[e], pb[e]) + g(i, p, pa[e]) * g(j, p, pb[e]));
                            }
                        }
                        for (int a = 0; a < 3 && lvl >= 5; ++a) {
                            for (int c = 0; c < 3; ++c) {
                                want[11 + a] += pij * g(i, p, c) * h(j, p, a, c);
                            }
                        }
                    }
                }
                for (int k = 0; k < 14; ++k) {
                    EXPECT_NEAR(rhoq[k + 14 * p], want[k], 1e-12) << "level " << lvl << " slot " << k + 1;
                }
                // Significant columns: val P; secondary ones: their coupling to the significant set.
                for (int m = 1; m <= nbf; ++m) {
                    double w = 0;
                    for (int i = 0; i < nsig; ++i) {
                        int jm = -1;
                        for (int j = 0; j < nsig; ++j) {
                            jm = iq[j] == m ? j : jm;
                        }
                        w += f(i, p) * (jm >= 0 ? P(i, jm) : fscal * dp(iq[i], m));
                    }
                    EXPECT_NEAR(pphi[p + npts * (m - 1)], w, 1e-12);
                }
            }
            if (lvl <= 2) {
                for (double x : gpphi) {
                    EXPECT_EQ(x, 0.0);
                }
            }
        }
    }
    // No significant function: everything zero.
    std::vector<double> rhoq(14 * npts, 7.0), pphi(npts * nbf, 7.0), gpphi(3 * npts * nbf, 7.0);
    ondes_ks(nbf, 0, npts, 5, iq, inon, iky.data(), 0.5, 1, 1, bfwt.data(), val.data(), gval.data(), hval.data(),
             d.data(), rhoq.data(), pphi.data(), gpphi.data(), false);
    for (double x : rhoq) {
        EXPECT_EQ(x, 0.0);
    }
}

} // namespace

namespace {

// The secondary columns follow the weight test (strictly above the threshold), the gradients of the
// products come on request at any level, and a level outside 1 to 4 takes the full path.
TEST(LochybExx, SecondaryFunctionsGradientRequestAndLevels) {
    const ondes_batch bt(4, 5);
    const int nbf = ondes_batch::nbf, nsig = ondes_batch::nsig, npts = bt.npts;
    const std::int64_t* iq = bt.iq;
    const std::int64_t* inon = bt.inon;
    const std::vector<std::int64_t>& iky = bt.iky;
    const std::vector<double>&d = bt.d, &val = bt.val, &gval = bt.gval, &hval = bt.hval;
    struct run {
        std::vector<double> rhoq, pphi, gpphi;
    };
    auto call = [&](std::int64_t lvl, double thr, const std::vector<double>& bfwt, bool wantg) {
        run r{std::vector<double>(14 * npts, 3.0), std::vector<double>(npts * nbf, 3.0),
              std::vector<double>(3 * npts * nbf, 3.0)};
        ondes_ks(nbf, nsig, npts, lvl, iq, inon, iky.data(), thr, 1.0, 1.0, bfwt.data(), val.data(), gval.data(),
                 hval.data(), d.data(), r.rhoq.data(), r.pphi.data(), r.gpphi.data(), wantg);
        return r;
    };
    auto column_zero = [&](const std::vector<double>& a, int per, int m) {
        return std::all_of(a.begin() + per * npts * (m - 1), a.begin() + per * npts * m,
                           [](double x) { return x == 0.0; });
    };
    // Weights 0.5, 0.3 and 1.0 of functions 1, 4, 6 against 0.5: only function 6 is secondary.
    const std::vector<double> wts = {0.5, 1.0, 1.0, 0.3, 1.0, 1.0};
    const run r = call(1, 0.5, wts, false);
    EXPECT_TRUE(column_zero(r.pphi, 1, 1));
    EXPECT_TRUE(column_zero(r.pphi, 1, 4));
    EXPECT_FALSE(column_zero(r.pphi, 1, 6));
    // Every weight 1.0 and a threshold of 1: no secondary column.
    const run none = call(1, 1.0, std::vector<double>(nbf, 1.0), false);
    for (int m : {1, 4, 6}) {
        EXPECT_TRUE(column_zero(none.pphi, 1, m)) << m;
    }
    for (int m : {2, 3, 5}) {
        EXPECT_FALSE(column_zero(none.pphi, 1, m)) << m;
    }
    // wantg at level 1: the gradient products of the significant functions, gval P; only slot 1 formed.
    const run g = call(1, 1.0, wts, true);
    auto dp = [&](std::int64_t a, std::int64_t b) { return d[iky[std::max(a, b) - 1] + std::min(a, b) - 1]; };
    for (int i = 0; i < nsig; ++i) {
        for (int p = 0; p < npts; ++p) {
            for (int c = 0; c < 3; ++c) {
                double want = 0;
                for (int j = 0; j < nsig; ++j) {
                    want += gval[c + 3 * (p + npts * j)] * dp(iq[j], iq[i]);
                }
                EXPECT_NEAR(g.gpphi[c + 3 * (p + npts * (iq[i] - 1))], want, 1e-13);
            }
        }
    }
    for (int m : {1, 4, 6}) {
        EXPECT_TRUE(column_zero(g.gpphi, 3, m)) << m;
    }
    for (int p = 0; p < npts; ++p) {
        for (int k = 1; k < 14; ++k) {
            EXPECT_EQ(g.rhoq[k + 14 * p], 0.0) << k;
        }
    }
    // A level outside 1 to 4 forms all fourteen quantities, as level 5 does.
    EXPECT_EQ(call(7, 1.0, wts, false).rhoq, call(5, 1.0, wts, false).rhoq);
}

// Work arrays that memory cannot hold stop the run with the routine's own line: the significant block of
// the orbital products (a batch without points, so nothing else is touched) and the weighted products of
// the non-local matrix (no spin record, so no point is read). (A sanitized build reports such a request
// itself instead of failing it.)
TEST(LochybExx, WorkArraysBeyondMemoryStop) {
    if (qxtest::address_sanitized) {
        GTEST_SKIP();
    }
    const std::int64_t huge = std::int64_t{1} << 29;
    const std::int64_t none[1] = {0};
    const double zero[1] = {0.0};
    EXPECT_EQ(qxtest::fatal_text([&] {
                  ondes_ks(huge, huge, 0, 5, none, none, none, 1.0, 1.0, 1.0, zero, zero, zero, zero, zero, nullptr,
                           nullptr, nullptr, false);
              }),
              "Allocation error: ondes_ks");
    EXPECT_EQ(qxtest::fatal_text([&] {
                  nlpot_lh(1, zero, zero, nullptr, zero, zero, 0, huge, huge, 0, 0, none, nullptr, nullptr);
              }),
              "alloc error in nlpot_lh: axkg");
}

} // namespace
