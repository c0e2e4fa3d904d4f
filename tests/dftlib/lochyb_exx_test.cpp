// Exact exchange of local hybrids on a batch: P-junction flags, weighted products, energy density and
// the non-local matrix.
#include "dftlib/lh_exx.hpp"

#include <gtest/gtest.h>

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
