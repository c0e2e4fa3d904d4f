// Exact exchange of local hybrids on a batch: P-junction flags, weighted products, energy density and
// the non-local matrix.
#include "dftlib/lh_exx.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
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

} // namespace

namespace {

TEST(LochybExx, DensityQuantitiesEqualDenseFormulas) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    const int nbf = 6, nsig = 3, npts = 5;
    const std::int64_t iq[nsig] = {5, 2, 3}, inon[nbf - nsig] = {1, 4, 6};
    std::vector<std::int64_t> iky(nbf);
    for (int k = 1; k <= nbf; ++k) {
        iky[k - 1] = k * (k - 1) / 2;
    }
    std::vector<double> d(nbf * (nbf + 1) / 2), val(npts * nsig), gval(3 * npts * nsig), hval(6 * npts * nsig);
    for (auto* a : {&d, &val, &gval, &hval}) {
        for (double& x : *a) {
            x = u(gen);
        }
    }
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
                                want[5 + e] += pij * (f(i, p) * h(j, p, pa[e], pb[e]) + g(i, p, pa[e]) * g(j, p, pb[e]));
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
