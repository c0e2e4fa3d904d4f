// The radial factors of the ECP integrals, one building block at a time, against quadrature of their
// defining integrals: the one-Bessel Q-function in each of its three regimes, the table that the
// recursion builds from it, the local-term sums with their screen, the two evaluators of the
// two-Bessel integrals and the scaled Bessel function at their nodes.
//
// The quadrature is composite Gauss-Legendre in r; the modified spherical Bessel functions come from
// the standard library's cylinder functions, i_n(z) = sqrt(pi/(2z)) I_(n+1/2)(z), and for z beyond
// the range of I (the sharp peaks of the quadrature evaluator) from the closed form of i_n as
// e^z and e^-z times polynomials in 1/z, summed here in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ecp_reference.hpp"
#include "utilib/quit.hpp"

namespace {

// e^(-z) i_n(z) for z >= 0.
double scaled_bessel(int n, double z) {
    if (z == 0.0) return n == 0 ? 1.0 : 0.0;
    if (z < 500.0) return std::exp(-z) * std::sqrt(M_PI / (2.0 * z)) * std::cyl_bessel_i(n + 0.5, z);
    long double s = 0.0L, term = 1.0L;
    for (int k = 0; k <= n; ++k) {
        s += term;
        term *= -static_cast<long double>((n + k + 1) * (n - k)) / ((k + 1) * 2.0L * z);
    }
    return static_cast<double>(s / (2.0L * z));
}

// ∫ f(r) dr over [lo, hi] by composite Gauss-Legendre.
template <class F> double integrate(double lo, double hi, F f, int panels = 200) {
    static std::vector<double> x16, w16;
    if (x16.empty()) ecptest::gauss_legendre(16, -1.0, 1.0, x16, w16);
    double s = 0.0;
    const double h = (hi - lo) / panels;
    for (int p = 0; p < panels; ++p)
        for (int i = 0; i < 16; ++i) {
            const double r = lo + h * (p + 0.5 * (x16[i] + 1.0));
            s += 0.5 * h * w16[i] * f(r);
        }
    return s;
}

// e^(-T) ∫ r^N e^(-α r²) i_L(κ r) dr = ∫ r^N e^(-α (r - r0)²) e^(-κ r) i_L(κ r) dr with r0 = κ/(2α).
double q_by_quadrature(int n, int l, double alpha, double kappa) {
    const double r0 = kappa / (2.0 * alpha), w = (12.0 + std::sqrt(static_cast<double>(n))) / std::sqrt(alpha);
    return integrate(0.0, r0 + w, [&](double r) {
        return std::pow(r, n) * std::exp(-alpha * (r - r0) * (r - r0)) * scaled_bessel(l, kappa * r);
    });
}

struct qcase {
    int n, l;
    double alpha, t, tol;
};

TEST(RadialQFunction, AgreesWithQuadratureInEachRegime) {
    qx::kwx_ecptab();
    const qcase cases[] = {
        // N + L even and N > L: the series ends (N = L + 2 leaves the single term 1).
        {2, 0, 1.3, 5.0, 1e-13},
        {6, 4, 0.7, 40.0, 1e-13},
        {7, 1, 2.0, 0.3, 1e-13},
        // Power series below the switch point of each N (and without a Bessel argument).
        {0, 0, 1.3, 0.0, 1e-13},
        {0, 0, 1.3, 0.5, 1e-13},
        {1, 1, 0.8, 27.9, 1e-12},
        {3, 2, 1.1, 22.99, 1e-12},
        {9, 9, 0.6, 14.9, 1e-12},
        // Asymptotic series from the switch point on; with N + L odd it ends by itself.
        {0, 0, 1.3, 31.0, 1e-9},
        {0, 2, 0.9, 45.0, 1e-9},
        {1, 0, 1.0, 28.0, 1e-13},
        {4, 6, 0.5, 60.0, 1e-9},
        {8, 8, 1.2, 15.0, 1e-9},
        {2, 12, 1.0, 80.0, 1e-9},
    };
    for (const qcase& c : cases) {
        const double kappa = 2.0 * std::sqrt(c.alpha * c.t);
        const double ref = q_by_quadrature(c.n, c.l, c.alpha, kappa);
        const double got = qx::qcomp_kwx(c.n, c.l, c.alpha, kappa, c.t);
        EXPECT_NEAR(got, ref, c.tol * std::fabs(ref)) << "N=" << c.n << " L=" << c.l << " T=" << c.t;
    }
}

constexpr double untouched = -777.25;

TEST(RadialQFunction, RecursionTableHoldsTheDirectValuesAndNothingElse) {
    qx::kwx_ecptab();
    const double alpha = 1.3;
    const std::int64_t ldq = 8;
    // T on both sides of the switch between the upward and the downward diagonal recursion; powers 0
    // to 4 take every base diagonal and up to one raising pass.
    for (double t : {0.4, 3.0, 9.0})
        for (std::int64_t nk = 0; nk <= 4; ++nk)
            for (std::int64_t nmax : {1, 2, 3, 4, 6, 7}) {
                const double kappa = 2.0 * std::sqrt(alpha * t);
                std::vector<double> q(ldq * ldq, untouched);
                qx::recurmdp_kwx(nk, nmax, q.data(), ldq, alpha, kappa, t);
                for (std::int64_t j = 1; j <= ldq; ++j)
                    for (std::int64_t i = 1; i <= ldq; ++i) {
                        const double got = q[(i - 1) + ldq * (j - 1)];
                        if (j <= i && i <= nmax && (i - j) % 2 == 0) {
                            const double ref = qx::qcomp_kwx(nk + i - 1, j - 1, alpha, kappa, t);
                            EXPECT_NEAR(got, ref, 1e-11 * std::fabs(ref))
                                << "T=" << t << " nk=" << nk << " nmax=" << nmax << " Q(" << i << "," << j << ")";
                        } else {
                            EXPECT_EQ(got, untouched) << "T=" << t << " nk=" << nk << " nmax=" << nmax << " Q(" << i
                                                      << "," << j << ")";
                        }
                    }
            }
    // Without a Bessel argument only the Gaussian moments of column 1 are written.
    for (std::int64_t nk = 0; nk <= 3; ++nk) {
        std::vector<double> q(ldq * ldq, untouched);
        qx::recurmdp_kwx(nk, 5, q.data(), ldq, alpha, 0.0, 0.0);
        for (std::int64_t j = 1; j <= ldq; ++j)
            for (std::int64_t i = 1; i <= ldq; ++i) {
                const double got = q[(i - 1) + ldq * (j - 1)];
                if (j == 1 && i <= 5 && i % 2 == 1) {
                    const double h = 0.5 * static_cast<double>(nk + i);
                    EXPECT_NEAR(got, std::tgamma(h) / (2.0 * std::pow(alpha, h)), 1e-14) << nk << " " << i;
                } else {
                    EXPECT_EQ(got, untouched) << nk << " Q(" << i << "," << j << ")";
                }
            }
    }
}

TEST(RadialLocalTerms, SumTheFullRadialFactorsAndSkipNegligibleTerms) {
    qx::kwx_ecptab();
    // Two local terms, a primitive pair with p = 1.1 whose product centre is 0.9 bohr from the ECP
    // centre, shells with la + lb = 2.
    const std::int64_t tpow[2] = {0, 1};
    const double tcoef[2] = {1.5, -0.7}, texp[2] = {2.0, 0.5};
    const double p = 1.1, pc = 0.9, muab2 = 0.4, coef = 0.8;
    const double kappa = 2.0 * p * pc;
    const std::int64_t nmax = 3, nlam = 3, ldq = 4;
    std::vector<double> q(ldq * nmax), res(ldq * 4, untouched);
    ASSERT_TRUE(qx::type1rad(1, 2, nmax, nlam, ldq, p, muab2, p * pc * pc, p * p * pc * pc, coef, 1e-15, tpow,
                             tcoef, texp, q.data(), res.data(), kappa));
    for (std::int64_t j = 1; j <= 4; ++j)
        for (std::int64_t i = 1; i <= ldq; ++i) {
            const double got = res[(i - 1) + ldq * (j - 1)];
            if (j > nlam) {
                EXPECT_EQ(got, untouched) << i << "," << j;
            } else if (i >= j && i <= nmax && (i - j) % 2 == 0) {
                double ref = 0.0;
                for (int k = 0; k < 2; ++k) {
                    const double alpha = p + texp[k];
                    const double t = kappa * kappa / (4.0 * alpha);
                    // the quadrature carries e^-T; the radial factor carries the pair's own Gaussian
                    ref += coef * tcoef[k] * std::exp(t - muab2 - p * pc * pc) *
                           q_by_quadrature(static_cast<int>(tpow[k] + i - 1), static_cast<int>(j - 1), alpha, kappa);
                }
                EXPECT_NEAR(got, ref, 1e-12 * std::fabs(ref)) << i << "," << j;
            } else {
                EXPECT_EQ(got, 0.0) << i << "," << j;
            }
        }
    // A term whose factor is exactly the threshold is skipped; with nothing kept the result stays.
    const double eps = 1e-12, at_eps[1] = {eps};
    std::vector<double> kept(ldq * 4, untouched);
    EXPECT_FALSE(qx::type1rad(1, 1, nmax, nlam, ldq, p, 0.0, 0.0, 0.0, 1.0, eps, tpow, at_eps, texp, q.data(),
                              kept.data(), 0.0));
    for (double v : kept) EXPECT_EQ(v, untouched);
}

// Both evaluators add COEF·e^(-X)·∫ r^(n+N) e^(-α r²) i_λa(ka r) i_λb(kb r) dr with X the peak
// exponent α r_c², r_c = (ka + kb)/(2α), which is ∫ r^(n+N) e^(-α (r - r_c)²) ẽ_λa(ka r) ẽ_λb(kb r) dr.
double two_bessel(int n, int lama, int lamb, double alpha, double ka, double kb) {
    const double rc = (ka + kb) / (2.0 * alpha), w = (12.0 + std::sqrt(static_cast<double>(n))) / std::sqrt(alpha);
    return integrate(std::max(0.0, rc - w), rc + w, [&](double r) {
        return std::pow(r, n) * std::exp(-alpha * (r - rc) * (r - rc)) * scaled_bessel(lama, ka * r) *
               scaled_bessel(lamb, kb * r);
    });
}

struct twocase {
    std::int64_t la, lb, lx, nk;
    double alpha, ka, kb;
    bool quadrature; // the Gauss-Hermite evaluator (peak exponent at least 50), else the series
};

TEST(RadialProjectorTerms, BothEvaluatorsAgreeWithQuadrature) {
    qx::kwx_ecptab();
    const twocase cases[] = {
        {0, 0, 1, 2, 1.5, 0.0, 0.0, false},    // both shells on the centre
        {1, 2, 2, 2, 1.2, 2.0, 0.0, false},    // shell B on the centre
        {2, 1, 2, 1, 0.9, 3.0, 3.0, false},    // equal arguments: A's function is expanded
        {1, 1, 1, 0, 2.0, 1.0, 0.5, false},    // the larger argument on A
        {3, 2, 3, 2, 1.0, 4.0, 9.0, false},    // peak exponent 42
        {2, 2, 2, 2, 2.0, 12.0, 8.0, true},    // peak exponent exactly 50: 20 nodes
        {1, 3, 2, 1, 1.0, 20.0, 33.0, true},   // about 700: 10 nodes
        {2, 1, 3, 2, 0.05, 80.0, 30.0, true},  // about 60000: 5 nodes
    };
    for (const twocase& c : cases) {
        const std::int64_t d1 = c.la + c.lb + 1, d2 = c.lx + c.lb, d3 = c.lx + c.la;
        const std::int64_t laf = std::max<std::int64_t>(c.lx - c.la, 1), lal = c.lx + c.la;
        const std::int64_t lbf = std::max<std::int64_t>(c.lx - c.lb, 1), lbl = c.lx + c.lb;
        const std::int64_t lalast = c.ka == 0.0 ? 1 : lal, lblast = c.kb == 0.0 ? 1 : lbl;
        std::vector<double> res(d1 * d2 * d3, 0.0);
        const double coef0 = 0.37, rc = (c.ka + c.kb) / (2.0 * c.alpha), x2 = c.alpha * rc * rc;
        double coef = coef0;
        if (c.quadrature)
            qx::ptwt_kwx(c.nk, c.lx, c.la + 1, c.lb + 1, c.la + c.lb + 1, laf, lalast, lbf, lblast, c.alpha, rc, c.ka,
                         c.kb, x2, coef, res.data(), d1, d2);
        else
            qx::qpasy_kwx(c.nk, c.lx, c.la + 1, c.lb + 1, c.la + c.lb + 1, laf, lalast, lbf, lblast, c.alpha, c.ka,
                          c.kb, coef, x2, res.data(), d1, d2);
        double big = 0.0;
        for (double v : res) big = std::max(big, std::fabs(v));
        ASSERT_GT(big, 0.0);
        int checked = 0;
        for (std::int64_t ia = laf; ia <= lalast; ++ia)
            for (std::int64_t ib = lbf; ib <= lblast; ++ib) {
                const std::int64_t namin = std::llabs(c.lx - ia), nbmin = std::llabs(c.lx - ib);
                const std::int64_t namax = namin + 2 * ((c.la - namin) / 2), nbmax = nbmin + 2 * ((c.lb - nbmin) / 2);
                for (std::int64_t n = namin + nbmin; n <= namax + nbmax; n += 2) {
                    const double ref = coef0 * two_bessel(static_cast<int>(c.nk + n), static_cast<int>(ia - 1),
                                                          static_cast<int>(ib - 1), c.alpha, c.ka, c.kb);
                    const double got = res[n + d1 * ((ib - 1) + d2 * (ia - 1))];
                    EXPECT_NEAR(got, ref, 1e-12 * big + 1e-10 * std::fabs(ref))
                        << "la=" << c.la << " lb=" << c.lb << " l+1=" << c.lx << " X2=" << x2 << " orders " << ia << ","
                        << ib << " N=" << n;
                    ++checked;
                }
            }
        EXPECT_GT(checked, 0);
    }
}

TEST(RadialProjectorTerms, ShellsOnTheCentreGiveGaussianMomentsAndScreensKeepTheResult) {
    qx::kwx_ecptab();
    // p shells on the ECP centre with the p projector: only λa = λb = 0 and N = 2, so each term adds
    // COEF·d·e^(-E0)·Γ((n+3)/2)/(2 α^((n+3)/2)).
    const std::int64_t tpow[2] = {0, 2};
    const double tcoef[2] = {2.5, -0.6}, texp[2] = {3.0, 0.8};
    const double p = 1.7, e0 = 0.3, coef = 0.9;
    const std::int64_t d1 = 3, d2 = 3, slabs = 2;
    std::vector<double> res(d1 * d2 * slabs, untouched);
    ASSERT_TRUE(qx::type2rad(1, 2, 1, 1, 1, 1, 2, d1, d2, p, e0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, coef, e0, 0.0,
                             tpow, tcoef, texp, res.data()));
    double ref = 0.0;
    for (int k = 0; k < 2; ++k) {
        const double h = 0.5 * static_cast<double>(tpow[k] + 3);
        ref += coef * tcoef[k] * std::exp(-e0) * std::tgamma(h) / (2.0 * std::pow(p + texp[k], h));
    }
    for (std::int64_t k = 0; k < d1 * d2 * slabs; ++k) {
        if (k == 2) EXPECT_NEAR(res[k], ref, 1e-14 * std::fabs(ref));
        else if (k < d1 * d2) EXPECT_EQ(res[k], 0.0) << k; // the cleared slab of λa = 0
        else EXPECT_EQ(res[k], untouched) << k;
    }
    // Peak exponent above the cap: every term is skipped and the result is kept.
    std::vector<double> kept(d1 * d2 * slabs, untouched);
    EXPECT_FALSE(qx::type2rad(1, 2, 1, 1, 1, 1, 2, d1, d2, p, e0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, coef,
                              std::nextafter(e0, 0.0), 0.0, tpow, tcoef, texp, kept.data()));
    for (double v : kept) EXPECT_EQ(v, untouched);
    // A sharp peak whose size estimate falls below the threshold is skipped as well.
    EXPECT_FALSE(qx::type2rad(1, 2, 1, 1, 3, 3, 2, d1, d2, p, 0.0, 40.0, 30.0, 1.0, 1.0, 1.0, 1.0, 1.0, coef, 1e3,
                              1e300, tpow, tcoef, texp, kept.data()));
    for (double v : kept) EXPECT_EQ(v, untouched);
}

TEST(RadialProjectorTerms, ScaledBesselFunctionInEachRegime) {
    qx::kwx_ecptab();
    EXPECT_EQ(qx::bess_kwx(0.0, 0), 1.0);
    EXPECT_EQ(qx::bess_kwx(0.0, 3), 0.0);
    EXPECT_EQ(qx::bess_kwx(-1.0, 0), 0.0);
    // Power series up to 5, the two-exponential form up to 16.1, its leading exponential beyond.
    for (double z : {1e-3, 0.7, 5.0, 5.5, 12.0, 16.1, 16.2, 60.0, 400.0})
        for (int n = 0; n <= 14; ++n) {
            const double ref = scaled_bessel(n, z);
            // The two-exponential form loses digits to cancellation for high orders just above 5
            // (relative 2e-5 at order 14 and 5.5); that error stays below 1e-11 of the order-0 value,
            // which sets the scale of the sums at the nodes.
            EXPECT_NEAR(qx::bess_kwx(z, n), ref, 1e-11 * scaled_bessel(0, z) + 1e-12 * std::fabs(ref))
                << "z=" << z << " n=" << n;
        }
}

TEST(RadialSeries, NonFiniteInputStopsInsteadOfLooping) {
    qx::kwx_ecptab();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::qcomp_kwx(0, 0, 1.0, nan, nan), qx::fatal);
    double coef = 1.0;
    std::vector<double> res(27, 0.0);
    EXPECT_THROW(qx::qpasy_kwx(2, 1, 1, 1, 1, 1, 1, 1, 1, nan, 1.0, 0.5, coef, 0.0, res.data(), 3, 3), qx::fatal);
    testing::internal::GetCapturedStdout();
}

} // namespace
