// Boys function, Gauss-Hermite and Rys rules against independent references: libint2's reference
// evaluator (long-double series), the closed form of F_0, and the tabulated Gauss-Hermite rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <libint2/boys.h>

#include "intlib/boys.hpp"
#include "intlib/gauss_hermite.hpp"
#include "intlib/rys.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/quit.hpp"

namespace {

long double ref_boys(long double t, int m) {
    std::vector<long double> f(static_cast<std::size_t>(m + 1));
    libint2::FmEval_Reference2<long double>::eval(f.data(), t, static_cast<std::size_t>(m));
    return f[static_cast<std::size_t>(m)];
}

double rel(double a, long double b) {
    return static_cast<double>(std::fabs((a - b) / b));
}

// Every branch boundary of the evaluators, approached from both sides, plus T = 0 and T = 100.
std::vector<double> boys_points(int m) {
    std::vector<double> pts = {0.0, 1e-12, 0.3, 2.5, 4.0999, 4.1, 7.5, 14.5, 14.9, 17.0, 25.0, 50.0, 100.0};
    for (double b : {5.0, 10.0, 15.0, 18.0, 19.0, 2.0 * m + 37.0, 37.69})
        for (double d : {-1e-9, 0.0, 1e-9})
            pts.push_back(b + d);
    return pts;
}

TEST(Boys, AgreesWithReferenceForAllOrdersAndBranches) {
    for (int mmax = 0; mmax <= 30; ++mmax) {
        for (double t : boys_points(mmax)) {
            std::vector<double> f(static_cast<std::size_t>(std::max(mmax + 1, 10))), g(f.size());
            qx::fnboys_v(t, 1.0, f.data(), mmax);
            qx::fnboys(t, 2.0, 0.25, g.data(), mmax); // factor 2 * sqrt(0.25) = 1
            for (int k = 0; k <= mmax; ++k) {
                const long double r = ref_boys(t, k);
                const double tol = k <= 20 ? 2e-14 : 5e-13;
                EXPECT_LT(rel(f[static_cast<std::size_t>(k)], r), tol)
                    << "fnboys_v T=" << t << " m=" << k << "/" << mmax;
                EXPECT_LT(rel(g[static_cast<std::size_t>(k)], r), tol) << "fnboys T=" << t << " m=" << k;
            }
            if (t <= 50.0 || mmax <= 20) {
                EXPECT_LT(rel(qx::gammaf(t, mmax), ref_boys(t, mmax)), mmax <= 20 ? 2e-14 : 5e-13)
                    << "gammaf T=" << t << " m=" << mmax;
            }
        }
    }
}

TEST(Boys, ZeroOrderMatchesErfClosedForm) {
    double f[10];
    qx::fnboys_v(0.0, 1.0, f, 0);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(f[k], 1.0 / (2 * k + 1), 1e-16);
    for (double t : {1e-6, 0.5, 3.0, 9.99, 12.0, 19.5, 30.0, 45.0, 100.0}) {
        qx::fnboys_v(t, 1.0, f, 0);
        const double closed = 0.5 * std::sqrt(M_PI / t) * std::erf(std::sqrt(t));
        EXPECT_LT(std::fabs(f[0] - closed) / closed, 2e-14) << t;
    }
}

TEST(Boys, GammavRunsOutOfTermsAtHighOrder) {
    std::vector<double> f(80);
    qx::gammav(18.0, 48, f.data());
    EXPECT_LT(rel(f[48], ref_boys(18.0, 48)), 1e-13);
    EXPECT_THROW(qx::gammav(18.0, 49, f.data()), qx::fatal);
    EXPECT_THROW(qx::gammav(1.0, 74, f.data()), qx::fatal);
    // at T = 1 the terms last up to order 66; the stop names the argument and the order first
    qx::gammav(1.0, 66, f.data());
    EXPECT_LT(rel(f[66], ref_boys(1.0, 66)), 1e-13);
    const auto [what, printed] = qxtest::fatal_output([&] { qx::gammav(1.0, 67, f.data()); });
    EXPECT_EQ(what, "no convergence in <gammav>");
    EXPECT_NE(printed.find("gammav fails for x= "), std::string::npos) << printed;
    EXPECT_NE(printed.find("  m= 67"), std::string::npos) << printed;
}

TEST(Boys, OrdersBeyondTheLimitStop) {
    std::vector<double> f(200);
    EXPECT_THROW(qx::fnboys_v(1.0, 1.0, f.data(), qx::boys_max_order + 1), qx::fatal);
    EXPECT_THROW(qx::fnboys_v(1.0, 1.0, f.data(), -1), qx::fatal);
}

TEST(Boys, NumfitMeetsItsAccuracy) {
    const double c1 = 1.3, c2 = 0.7, s = 0.9;
    for (double t = 0.0; t < 45.0; t += 0.0137) {
        double g[5] = {0, 0, 0, 0, 0};
        qx::numfit(t, c1, c2, s, g[0], g[1], g[2], g[3], g[4], 4);
        for (int n = 0; n <= 4; ++n) {
            const long double r = c1 * std::sqrt(c2) * std::pow(-s, n) * ref_boys(t, n);
            EXPECT_LT(rel(g[n], r), 2e-13) << "T=" << t << " n=" << n;
        }
    }
}

TEST(GaussHermite, TabulatedRulesAndGeneratedRules) {
    const auto gh = qx::make_hermite_table(14);
    // 12-point rule (Abramowitz & Stegun, table 25.10): largest root and its weight
    const std::int64_t f12 = gh.first[11] - 1, l12 = gh.last[11] - 1;
    EXPECT_NEAR(gh.roots[static_cast<std::size_t>(l12)], 3.889724897869782, 1e-14);
    EXPECT_NEAR(gh.weights[static_cast<std::size_t>(l12)], 2.658551684356302e-07, 1e-20);
    // 10-point rule: largest root 3.436159118837738, 5-point: 2.020182870456086 with weight
    // 0.01995324205904591
    EXPECT_NEAR(gh.roots[static_cast<std::size_t>(gh.last[9] - 1)], 3.436159118837738, 1e-14);
    EXPECT_NEAR(gh.roots[static_cast<std::size_t>(gh.last[4] - 1)], 2.020182870456086, 1e-15);
    EXPECT_NEAR(gh.weights[static_cast<std::size_t>(gh.last[4] - 1)], 0.01995324205904591, 1e-16);
    for (std::int64_t n = 1; n <= 14; ++n) {
        const auto f = static_cast<std::size_t>(gh.first[static_cast<std::size_t>(n - 1)] - 1);
        double sw = 0.0;
        for (std::int64_t i = 0; i < n; ++i) {
            sw += gh.weights[f + static_cast<std::size_t>(i)];
            EXPECT_EQ(gh.roots[f + static_cast<std::size_t>(i)],
                      -gh.roots[f + static_cast<std::size_t>(n - 1 - i)]);
            if (i > 0) {
                EXPECT_LT(gh.roots[f + static_cast<std::size_t>(i - 1)],
                          gh.roots[f + static_cast<std::size_t>(i)]);
            }
        }
        EXPECT_NEAR(sw, std::sqrt(M_PI), 1e-14) << n;
        // integrates t^(2k) exactly for 2k < 2n: Gamma(k + 1/2)
        for (int k = 0; k < n; ++k) {
            double s = 0.0;
            for (std::int64_t i = 0; i < n; ++i)
                s += gh.weights[f + static_cast<std::size_t>(i)] *
                     std::pow(gh.roots[f + static_cast<std::size_t>(i)], 2 * k);
            EXPECT_NEAR(s / std::tgamma(k + 0.5), 1.0, 1e-13) << n << " " << k;
        }
    }
    (void)f12;
}

TEST(GaussHermite, GermitRefusesSmallTables) {
    std::vector<double> r(100), w(100);
    std::vector<std::int64_t> f(20), l(20);
    EXPECT_THROW(qx::germit(r.data(), w.data(), f.data(), l.data(), 10, 100), qx::fatal);
    EXPECT_THROW(qx::germit(r.data(), w.data(), f.data(), l.data(), 11, 65), qx::fatal);
    EXPECT_THROW(qx::germit(r.data(), w.data(), f.data(), l.data(), 14, 100), qx::fatal);
    EXPECT_NO_THROW(qx::germit(r.data(), w.data(), f.data(), l.data(), 13, 91));
    const auto message = [&](std::int64_t mpts, std::int64_t cap) {
        try {
            qx::germit(r.data(), w.data(), f.data(), l.data(), mpts, cap);
        } catch (const qx::fatal& e) {
            qx::modtrace("reset");
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(message(10, 100).find("illegal value for mpts in germit"), std::string::npos);
    EXPECT_NE(message(11, 65).find("illegal value for mpts in germit"), std::string::npos);
    EXPECT_NE(message(12, 77).find("mptsall to small in germit!"), std::string::npos);
    // the 12-point rule follows the constant rules at entries 67..78; nothing is written beyond them
    std::fill(r.begin(), r.end(), 9.0);
    EXPECT_EQ(message(12, 78), "");
    EXPECT_EQ(f[11], 67);
    EXPECT_EQ(l[11], 78);
    EXPECT_NEAR(r[77], 3.889724897869782, 1e-14); // Abramowitz & Stegun, table 25.10
    EXPECT_EQ(r[78], 9.0);
}

// The one-dimensional factors of shell types up to 3 x 4 against a Simpson integration of the primitive
// factors (x - A)^(i-1) e^(-a (x-A)^2) and (x - B)^(j-1) e^(-b (x-B)^2), the kinetic part with -1/2 d^2/dx^2
// written out by hand on the second; entries outside the two blocks are left as they were.
TEST(GaussHermite, StintFactorsAgreeWithDirectIntegration) {
    const auto gh = qx::make_hermite_table(11);
    const double ea = 0.8, eb = 1.3, p = ea + eb, mu = ea * eb / p;
    const double a[3] = {0.1, -0.4, 0.9}, b[3] = {-0.5, 0.3, 1.2};
    double pc[3];
    for (int d = 0; d < 3; ++d)
        pc[d] = (ea * a[d] + eb * b[d]) / p;
    constexpr std::int64_t ld = 5, ld2 = 25, ta = 3, tb = 4;
    std::vector<double> x(2 * ld2, 777.0), y(x), z(x);
    qx::stint(-2 * eb * eb, ld, ld2, ta, tb, pc, 1 / std::sqrt(p), a, b, x.data(), y.data(), z.data(), gh);
    const double* out[3] = {x.data(), y.data(), z.data()};
    const auto simpson = [](auto&& f) {
        const int m = 40000;
        const double lo = -12.0, h = 24.0 / m;
        double s = f(lo) + f(lo + m * h);
        for (int k = 1; k < m; ++k)
            s += (k % 2 ? 4.0 : 2.0) * f(lo + k * h);
        return s * h / 3.0;
    };
    for (int d = 0; d < 3; ++d) {
        const double scale = std::exp(-mu * (a[d] - b[d]) * (a[d] - b[d])) / std::sqrt(p);
        for (std::int64_t i = 1; i <= ta; ++i)
            for (std::int64_t j = 1; j <= tb; ++j) {
                const auto fa = [&](double t) {
                    return std::pow(t - a[d], i - 1) * std::exp(-ea * (t - a[d]) * (t - a[d]));
                };
                const double k = static_cast<double>(j - 1);
                const auto kin = [&](double t) {
                    const double u = t - b[d];
                    const double low = j > 2 ? -0.5 * k * (k - 1) * std::pow(u, k - 2) : 0.0;
                    return (low + eb * (2 * k + 1) * std::pow(u, k) - 2 * eb * eb * std::pow(u, k + 2)) *
                           std::exp(-eb * u * u);
                };
                const double sref = simpson([&](double t) {
                    return fa(t) * std::pow(t - b[d], k) * std::exp(-eb * (t - b[d]) * (t - b[d]));
                });
                const double tref = simpson([&](double t) { return fa(t) * kin(t); });
                const std::size_t at = static_cast<std::size_t>((j - 1) + (i - 1) * ld);
                const double sv = out[d][at] * scale;
                EXPECT_NEAR(sv, sref, 1e-12) << d << " " << i << " " << j;
                EXPECT_NEAR(out[d][ld2 + at] * scale + eb * (2 * k + 1) * sv, tref, 1e-12)
                    << d << " " << i << " " << j;
            }
        for (std::int64_t q = 0; q < 2 * ld2; ++q) {
            const std::int64_t r = q % ld2, i = r / ld + 1, j = r % ld + 1;
            if (i > ta || j > tb) {
                EXPECT_EQ(out[d][q], 777.0) << d << " " << q;
            }
        }
    }
}

TEST(GaussHermite, StvintRuleChoiceAndLimits) {
    const auto gh = qx::make_hermite_table(11);
    const double p[3] = {0.3, -0.2, 1.1}, a[3] = {0.1, 0.2, 0.3}, b[3] = {-1, 0.5, 2}, c[3] = {0, 0, 0};
    double x[3];
    qx::stvint(x, 0, 1, 1, p, 0.7, a, b, c, gh);
    for (double v : x)
        EXPECT_NEAR(v, std::sqrt(M_PI), 1e-15);
    qx::stvint(x, 0, 1, 2, p, 0.7, a, b, c, gh);
    EXPECT_NEAR(x[0], std::sqrt(M_PI) * (p[0] - b[0]), 1e-14);
    EXPECT_NO_THROW(qx::stvint(x, 0, 11, 11, p, 0.7, a, b, c, gh)); // 11 points
    EXPECT_EQ(qxtest::fatal_text([&] { qx::stvint(x, 0, 12, 12, p, 0.7, a, b, c, gh); }),
              "npts out of range in stvint");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::stvint(x, -1, 2, 2, p, 0.7, a, b, c, gh); }),
              " <stvint> impossible value of iflag (<0) encountered");
    // the operator factor of power 0 is exactly 1 also where a point lies on the operator centre
    const double on[3] = {0.3, -0.2, 1.1};
    qx::stvint(x, 0, 1, 1, p, 0.7, a, b, on, gh);
    for (double v : x)
        EXPECT_NEAR(v, std::sqrt(M_PI), 1e-15);
    // powers above 4 of the operator factor: the 3-point rule integrates (u - C)^5 exactly
    const double s = 0.7, cx = -0.4;
    const double cc[3] = {cx, cx, cx};
    qx::stvint(x, 5, 1, 1, p, s, a, b, cc, gh);
    // sum over the rule of w (P + s t - C)^5: odd moments of t vanish, <t^2> = sqrt(pi)/2,
    // <t^4> = 3 sqrt(pi)/4
    for (int d = 0; d < 3; ++d) {
        const double e = p[d] - cx;
        const double ref = std::sqrt(M_PI) * (std::pow(e, 5) + 10 * std::pow(e, 3) * s * s * 0.5 +
                                              5 * e * std::pow(s, 4) * 0.75);
        EXPECT_NEAR(x[d], ref, 1e-13 * std::max(1.0, std::fabs(ref))) << d;
    }
}

// The one-dimensional overlap and kinetic factors of two s primitives against the closed forms
// sqrt(pi/p) e^(-mu R^2) and mu (1 - 2 mu R^2) sqrt(pi/p) e^(-mu R^2) (R the centre distance along the axis,
// mu = a b / p); a p function on the first centre gives the overlap (P - A) sqrt(pi/p) e^(-mu R^2).
TEST(GaussHermite, StintOverlapAndKineticFactors) {
    const auto gh = qx::make_hermite_table(11);
    const double ea = 0.8, eb = 1.3, p = ea + eb, mu = ea * eb / p;
    const double a[3] = {0.1, -0.4, 0.9}, b[3] = {-0.5, 0.3, 1.2};
    double pc[3];
    for (int d = 0; d < 3; ++d)
        pc[d] = (ea * a[d] + eb * b[d]) / p;
    constexpr std::int64_t ld = 4, ld2 = 16;
    double x[2 * ld2] = {}, y[2 * ld2] = {}, z[2 * ld2] = {};
    qx::stint(-2 * eb * eb, ld, ld2, 2, 1, pc, 1 / std::sqrt(p), a, b, x, y, z, gh);
    const double* t[3] = {x, y, z};
    for (int d = 0; d < 3; ++d) {
        const double r2 = (a[d] - b[d]) * (a[d] - b[d]), e = std::exp(-mu * r2) / std::sqrt(p);
        const double s = std::sqrt(M_PI / p) * std::exp(-mu * r2);
        EXPECT_NEAR(t[d][0] * e, s, 1e-14) << d;
        EXPECT_NEAR((t[d][ld2] + eb * t[d][0]) * e, mu * (1 - 2 * mu * r2) * s, 1e-14) << d;
        EXPECT_NEAR(t[d][ld] * e, (pc[d] - a[d]) * s, 1e-14) << d; // (i, j) = (2, 1)
    }
}

// The n-point rule at T: positive increasing roots, positive weights, and the moments F_0 .. F_(2n-1).
void expect_rule_reproduces_moments(std::int64_t n, double t, double tol) {
    double u[20], w[20];
    qx::rys_roots(t, u, w, n);
    for (int k = 0; k < 2 * n; ++k) {
        long double s = 0.0;
        for (std::int64_t i = 0; i < n; ++i) {
            const long double x = u[i] / (1.0L + u[i]);
            s += w[i] * std::pow(x, k);
        }
        const long double r = ref_boys(t, k);
        EXPECT_LT(static_cast<double>(std::fabs(s - r) / r), tol) << "n=" << n << " T=" << t << " k=" << k;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        EXPECT_GT(u[i], 0.0) << n << " " << t;
        EXPECT_GT(w[i], 0.0) << n << " " << t;
        if (i > 0) {
            EXPECT_LT(u[i - 1], u[i]) << n << " " << t;
        }
    }
}

TEST(Rys, RulesReproduceTheBoysMoments) {
    for (std::int64_t n = 1; n <= 11; ++n)
        for (double t : {0.0, 1e-8, 0.1, 1.0, 3.0, 7.5, 15.0, 25.0, 33.0, 40.0, 60.0, 100.0, 500.0, 1e4})
            expect_rule_reproduces_moments(n, t, 1e-12);
}

// The largest counts the callers' work arrays allow (up to 19 roots), across the switch of the
// discretisation interval at X = 100.
TEST(Rys, LargeCountsReproduceTheBoysMoments) {
    for (std::int64_t n : {12, 15, 19})
        for (double t : {0.0, 0.5, 6.0, 30.0, 99.9, 100.1, 450.0, 5e4})
            expect_rule_reproduces_moments(n, t, 1e-12);
}

TEST(Rys, SmallArgumentLimitIsGaussLegendre) {
    double u[20], w[20];
    qx::rt123(0.0, u, w, 1);
    EXPECT_NEAR(u[0], 0.5, 1e-15);
    EXPECT_NEAR(w[0], 1.0, 1e-15);
    qx::rt123(0.0, u, w, 2);
    EXPECT_NEAR(u[0], 0.130693606237085, 1e-13);
    EXPECT_NEAR(u[1], 2.86930639376291, 1e-12);
    EXPECT_NEAR(w[0], 0.652145154862545, 1e-14);
    EXPECT_NEAR(w[1], 0.347854845137453, 1e-14);
    // one root at large X: u = 0.5/(X - 0.5), w = sqrt(pi/(4X))
    qx::rt123(400.0, u, w, 1);
    EXPECT_NEAR(u[0], 0.5 / 399.5, 1e-15);
    EXPECT_NEAR(w[0], std::sqrt(M_PI / 1600.0), 1e-15);
}

// At X = 0 the general route gives the positive nodes and the weights of the 2n-point Gauss-Legendre rule
// on [-1, 1] (nodes found here by Newton steps on std::legendre, P'_m = m (t P_m - P_(m-1)) / (t^2 - 1)).
TEST(Rys, GeneralRouteAtZeroIsGaussLegendre) {
    for (std::int64_t n : {6, 9}) {
        double u[20], w[20];
        qx::droot(0.0, u, w, n);
        const unsigned m = static_cast<unsigned>(2 * n);
        for (std::int64_t i = 0; i < n; ++i) {
            // the i-th positive node counted from 0 upwards
            double t = std::cos(M_PI * (static_cast<double>(n - i) - 0.25) / (static_cast<double>(m) + 0.5)),
                   dp = 0.0;
            for (int it = 0; it < 50; ++it) {
                dp = m * (t * std::legendre(m, t) - std::legendre(m - 1, t)) / (t * t - 1.0);
                t -= std::legendre(m, t) / dp;
            }
            dp = m * (t * std::legendre(m, t) - std::legendre(m - 1, t)) / (t * t - 1.0);
            EXPECT_NEAR(u[i], t * t / (1.0 - t * t), 1e-12 * (1.0 + u[i])) << n << " " << i;
            EXPECT_NEAR(w[i], 2.0 / ((1.0 - t * t) * dp * dp), 1e-13) << n << " " << i;
        }
    }
}

TEST(Rys, RootCountsOutsideTheWorkArraysStop) {
    double u[20], w[20];
    EXPECT_THROW(qx::droot(1.0, u, w, 20), qx::fatal);
    EXPECT_THROW(qx::droot(1.0, u, w, 0), qx::fatal);
    EXPECT_THROW(qx::rt123(1.0, u, w, 4), qx::fatal);
}

} // namespace
