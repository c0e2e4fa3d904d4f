// The correlation-factor engine: its kinds against closed forms and against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "eri_test_support.hpp"
#include "intlib/eri_boys.hpp"
#include "intlib/eri_general.hpp"
#include "utilib/quit.hpp"

using namespace eri_test;

namespace {

struct one_quartet {
    qx::eri::bra_pairs bra;
    qx::eri::ket_pair k;
    std::vector<double> ec{0.9, 0.4}, cc{0.6, 0.5}, ed{1.3}, cdd{0.8};
    qx::shell a, b; // the bra shells (the ket's are ec, cc on C and ed, cdd on D)
    const double C[3] = {-0.5, 0.3, 1.0}, D[3] = {0.4, -0.2, 1.6};
    std::int64_t la1, lb1, lc1, ld1;
    one_quartet(int la, int lb, int lc, int ld) : la1(la + 1), lb1(lb + 1), lc1(lc + 1), ld1(ld + 1) {
        a.alpha = {1.1, 0.35};
        a.contr = {0.7, 0.4};
        a.O[0] = 0.1;
        b.alpha = {0.8};
        b.contr = {1.0};
        b.O[1] = 0.9;
        qx::eri::ijprim(1e30, false, a, b, bra);
        k.expc = ec.data();
        k.coefc = cc.data();
        k.nprc = 2;
        k.expd = ed.data();
        k.coefd = cdd.data();
        k.nprd = 1;
        for (int i = 0; i < 3; ++i) {
            k.cdvec[i] = C[i] - D[i];
            k.cdmid[i] = 0.5 * (C[i] + D[i]);
            k.cdhalf[i] = 0.5 * (C[i] - D[i]);
        }
        k.cdsq = k.cdvec[0] * k.cdvec[0] + k.cdvec[1] * k.cdvec[1] + k.cdvec[2] * k.cdvec[2];
    }
    std::size_t size() const {
        return static_cast<std::size_t>(qx::ncart(la1 - 1) * qx::ncart(lb1 - 1) * qx::ncart(lc1 - 1) *
                                        qx::ncart(ld1 - 1));
    }
    std::vector<double> run(const qx::eri::corfac* cf, double threxp = 1e30, double fill = 0.0) {
        std::vector<double> g(size(), fill);
        std::int64_t myy;
        qx::eri::asrastat(myy, la1, lb1, lc1, ld1);
        qx::eri::asra_work w(myy);
        if (cf)
            qx::eri::asrar12(g.data(), static_cast<std::int64_t>(g.size()), threxp, k, la1, lb1, lc1, ld1,
                             bra, qx::ncart(la1 - 1), qx::ncart(lb1 - 1), qx::ncart(lc1 - 1),
                             qx::ncart(ld1 - 1), w, *cf);
        else
            qx::eri::asra(g.data(), static_cast<std::int64_t>(g.size()), threxp, k, la1, lb1, lc1, ld1, bra,
                          qx::ncart(la1 - 1), qx::ncart(lb1 - 1), qx::ncart(lc1 - 1), qx::ncart(ld1 - 1), w);
        return g;
    }
};

// The correlation factor "LCG" of kind intyp over the n Gaussians ex, co (the arrays stay the caller's).
qx::eri::corfac geminals(std::int64_t intyp, std::int64_t n, double* ex, double* co) {
    qx::eri::corfac f;
    f.intyp = intyp;
    f.corfacn = "LCG";
    f.nlcg = n;
    f.explcg = ex;
    f.coflcg = co;
    return f;
}

std::string stop_message(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (const qx::fatal& e) {
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return "<no stop>";
}

} // namespace

TEST(EriCorrelationFactor, KindZeroIsCoulomb) {
    one_quartet q(2, 1, 3, 1);
    qx::eri::corfac cf;
    cf.intyp = 0;
    cf.corfacn = "???";
    auto a = q.run(nullptr), b = q.run(&cf);
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_DOUBLE_EQ(a[i], b[i]);
}

// (ss|ss) over r12: sum over primitive quartets of E/rho sqrt(s) ((1+T) F0 - T F1).
TEST(EriCorrelationFactor, R12OnSsssClosedForm) {
    one_quartet q(0, 0, 0, 0);
    qx::eri::corfac cf;
    cf.intyp = 1;
    cf.corfacn = "R12";
    auto g = q.run(&cf);
    long double want = 0;
    for (std::int64_t m = 0; m < q.bra.nabpr; ++m)
        for (int i = 0; i < 2; ++i) {
            double eta = q.ec[i] + q.ed[0];
            double kap = q.ec[i] * q.ed[0] / eta * q.k.cdsq;
            double E = q.bra.prefab[m] * q.cc[i] * q.cdd[0] * std::exp(-kap) / eta;
            double zeta = q.bra.zetab[m], s = 1 / (zeta + eta), rho = zeta * eta * s;
            double Q[3], pq2 = 0;
            double tq = (q.ec[i] - q.ed[0]) / eta;
            double P[3] = {q.bra.pabx[m], q.bra.paby[m], q.bra.pabz[m]};
            for (int x = 0; x < 3; ++x) {
                Q[x] = q.k.cdmid[x] + tq * q.k.cdhalf[x];
                pq2 += (P[x] - Q[x]) * (P[x] - Q[x]);
            }
            long double T = rho * pq2;
            want += E / rho * std::sqrt(s) * ((1 + T) * boys_ld(0, T) - T * boys_ld(1, T));
        }
    EXPECT_NEAR(g[0], static_cast<double>(want), 1e-14 * std::fabs(static_cast<double>(want)));
}

namespace {

// int (x-A)^i (x-B)^j x^k exp(-al (x-A)^2 - be (x-B)^2) dx, about the product centre P by the binomial
// theorem, with int t^n exp(-z t^2) dt = Gamma((n+1)/2) / z^((n+1)/2) for even n.
long double moment_1d(int i, int j, int k, long double al, long double A, long double be, long double B) {
    const long double z = al + be, P = (al * A + be * B) / z;
    const std::vector<long double> fa{P - A, 1}, fb{P - B, 1}, fx{P, 1};
    std::vector<long double> poly{1};
    const auto times = [&](const std::vector<long double>& f, int n) {
        for (int r = 0; r < n; ++r) {
            std::vector<long double> q(poly.size() + 1, 0);
            for (std::size_t m = 0; m < poly.size(); ++m) {
                q[m] += poly[m] * f[0];
                q[m + 1] += poly[m] * f[1];
            }
            poly = q;
        }
    };
    times(fa, i);
    times(fb, j);
    times(fx, k);
    long double sum = 0;
    for (std::size_t n = 0; n < poly.size(); n += 2)
        sum += poly[n] * std::tgamma((n + 1) / 2.0L) / std::pow(z, (n + 1) / 2.0L);
    return sum * std::exp(-al * be / z * (A - B) * (A - B));
}

// The overlap, dipole and second moments (about the origin) of one Cartesian component pair of two
// contracted shells: s, x, y, z, r^2.
std::array<long double, 5> pair_moments(const std::array<int, 3>& na, const std::vector<double>& ea,
                                        const std::vector<double>& ca, const double* A,
                                        const std::array<int, 3>& nb, const std::vector<double>& eb,
                                        const std::vector<double>& cb, const double* B) {
    std::array<long double, 5> m{};
    for (std::size_t p = 0; p < ea.size(); ++p)
        for (std::size_t q = 0; q < eb.size(); ++q) {
            long double f[3][3];
            for (int d = 0; d < 3; ++d)
                for (int k = 0; k < 3; ++k)
                    f[d][k] = moment_1d(na[d], nb[d], k, ea[p], A[d], eb[q], B[d]);
            const long double w = static_cast<long double>(ca[p]) * cb[q];
            m[0] += w * f[0][0] * f[1][0] * f[2][0];
            m[1] += w * f[0][1] * f[1][0] * f[2][0];
            m[2] += w * f[0][0] * f[1][1] * f[2][0];
            m[3] += w * f[0][0] * f[1][0] * f[2][1];
            m[4] +=
                w * (f[0][2] * f[1][0] * f[2][0] + f[0][0] * f[1][2] * f[2][0] + f[0][0] * f[1][0] * f[2][2]);
        }
    return m;
}

} // namespace

// r12^2 = r1^2 + r2^2 - 2 r1.r2 splits the quartet into products of one-electron moments:
// (ab|r12^2|cd) = <ab|r^2> <cd> + <ab> <cd|r^2> - 2 sum_k <ab|x_k> <cd|x_k>, an evaluation that shares
// nothing with the engine's recursion.
TEST(EriCorrelationFactor, R12SquaredIsASumOfProductsOfOneElectronMoments) {
    one_quartet q(2, 1, 2, 1);
    qx::eri::corfac cf;
    cf.intyp = 3;
    cf.corfacn = "R12";
    const auto g = q.run(&cf);
    const auto ma = qx::eri::monom_order(2), mb = qx::eri::monom_order(1), mc = qx::eri::monom_order(2),
               md = qx::eri::monom_order(1);
    const long double two_pi_52_ld = 2 * std::pow(3.141592653589793238462643383279502884L, 2.5L);
    std::vector<double> want;
    for (const auto& ia : ma)
        for (const auto& ib : mb) {
            const auto bra =
                pair_moments(ia, q.a.alpha, q.a.contr, q.a.O.data(), ib, q.b.alpha, q.b.contr, q.b.O.data());
            for (const auto& ic : mc)
                for (const auto& id : md) {
                    const auto ket = pair_moments(ic, q.ec, q.cc, q.C, id, q.ed, q.cdd, q.D);
                    const long double v = bra[4] * ket[0] + bra[0] * ket[4] -
                                          2 * (bra[1] * ket[1] + bra[2] * ket[2] + bra[3] * ket[3]);
                    want.push_back(static_cast<double>(v / two_pi_52_ld));
                }
        }
    ASSERT_EQ(g.size(), want.size());
    double big = 0;
    for (double v : want)
        big = std::max(big, std::fabs(v));
    ASSERT_GT(big, 0.0);
    for (std::size_t i = 0; i < g.size(); ++i)
        EXPECT_NEAR(g[i], want[i], 1e-12 * big) << "element " << i;
}

TEST(EriCorrelationFactor, GaussianOfExponentZeroIsR12Squared) {
    one_quartet q(2, 2, 1, 0);
    qx::eri::corfac r12, lcg;
    r12.intyp = 3;
    r12.corfacn = "R12";
    double ex[1] = {0.0}, co[1] = {5.0};
    lcg = geminals(4, 1, ex, co);
    auto a = q.run(&r12), b = q.run(&lcg);
    double big = 0;
    for (double v : a)
        big = std::max(big, std::fabs(v));
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-13 * big);
}

// The kind of one quarter of the squared geminal gradient with nonzero exponents:
// r12^2 exp(-g r12^2) is -d/dg exp(-g r12^2), so every (i, j) term of the double sum is
// c_i c_j g_i g_j times the exponent derivative of the plain geminal (kind 1, coefficient 1) at
// g = g_i + g_j, here by central differences.
TEST(EriCorrelationFactor, GradientSquaredKindIsTheExponentDerivativeOfGeminals) {
    one_quartet q(2, 1, 1, 1);
    double ex[2] = {0.6, 1.7}, co[2] = {0.45, -0.3};
    qx::eri::corfac grad = geminals(4, 2, ex, co);
    const auto got = q.run(&grad);
    auto geminal = [&](double g) {
        double e[1] = {g}, c[1] = {1.0};
        qx::eri::corfac f = geminals(1, 1, e, c);
        return q.run(&f);
    };
    std::vector<double> want(got.size(), 0.0);
    const double h = 2e-5;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double g = ex[i] + ex[j], w = co[i] * co[j] * ex[i] * ex[j];
            const auto lo = geminal(g - h), hi = geminal(g + h);
            for (std::size_t n = 0; n < want.size(); ++n)
                want[n] += w * (lo[n] - hi[n]) / (2 * h);
        }
    double big = 0;
    for (double v : want)
        big = std::max(big, std::fabs(v));
    ASSERT_GT(big, 1e-7);
    for (std::size_t n = 0; n < got.size(); ++n)
        EXPECT_NEAR(got[n], want[n], 1e-8 * big) << n;
}

// A Gaussian geminal of tiny exponent goes through the general formula: the square of
// c exp(-g r12^2) then approaches c^2 times the overlap-type integral of kind 1 with
// exponent 2g; kind 3 of c and kind 1 of c^2 at exponent 2g must agree exactly.
TEST(EriCorrelationFactor, SquaredGeminalIsGeminalOfTwiceTheExponent) {
    one_quartet q(3, 1, 2, 2);
    double ex[2] = {0.7, 1.9}, co[2] = {0.3, -0.8};
    qx::eri::corfac sq = geminals(3, 2, ex, co);
    double ex2[3] = {1.4, 2.6, 3.8}, co2[3] = {0.09, 2 * 0.3 * -0.8, 0.64};
    qx::eri::corfac lin = geminals(1, 3, ex2, co2);
    auto a = q.run(&sq), b = q.run(&lin);
    double big = 0;
    for (double v : a)
        big = std::max(big, std::fabs(v));
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-13 * big);
}

namespace {

// Gauss-Legendre nodes and weights on [0, 1], by Newton steps on the Legendre polynomial in long double.
void gauss_legendre01(int n, std::vector<double>& x, std::vector<double>& w) {
    const long double pi = 3.141592653589793238462643383279502884L;
    x.assign(static_cast<std::size_t>(n), 0.0);
    w.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        long double z = std::cos(pi * (i + 0.75L) / (n + 0.5L)), dp = 0;
        for (int it = 0; it < 100; ++it) {
            long double p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const long double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-19L) break;
        }
        x[static_cast<std::size_t>(i)] = static_cast<double>((1 - z) / 2);
        w[static_cast<std::size_t>(i)] = static_cast<double>(1 / ((1 - z * z) * dp * dp));
    }
}

} // namespace

// (gg|gg) of a geminal over r12 needs binomials of order 16 and beyond. Reference: with
// 1/r = 2/sqrt(pi) int_0^inf exp(-u^2 r^2) du and u = sqrt(g) s / sqrt(1 - s^2),
//   exp(-g r^2) / r = 2 sqrt(g / pi) int_0^1 exp(-g r^2 / (1 - s^2)) (1 - s^2)^(-3/2) ds,
// a sum of Gaussian geminals (kind 1) over the quadrature nodes; the integrand is smooth in s, so a
// Gauss-Legendre rule of 48 nodes reaches double precision.
TEST(EriCorrelationFactor, HighOrdersOfGeminalOverR12AreAQuadratureOfGeminals) {
    one_quartet q(4, 4, 4, 4);
    double ex[1] = {1.2}, co[1] = {1.0};
    qx::eri::corfac cf = geminals(2, 1, ex, co);
    const auto g = q.run(&cf);

    const int n = 48;
    std::vector<double> s, w, e(n), c(n);
    gauss_legendre01(n, s, w);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        const double t = 1 - s[i] * s[i];
        e[i] = ex[0] / t;
        c[i] = 2 * std::sqrt(ex[0] / M_PI) * w[i] / (t * std::sqrt(t));
    }
    qx::eri::corfac sum = geminals(1, n, e.data(), c.data());
    const auto want = q.run(&sum);
    double big = 0;
    for (double v : want)
        big = std::max(big, std::fabs(v));
    ASSERT_GT(big, 0.0);
    for (std::size_t i = 0; i < g.size(); ++i)
        ASSERT_NEAR(g[i], want[i], 1e-11 * big) << "element " << i;
}

TEST(EriCorrelationFactor, RefusedKindsAndNames) {
    one_quartet q(1, 0, 0, 0);
    qx::eri::corfac cf;
    cf.intyp = 2;
    cf.corfacn = "R12";
    EXPECT_NE(stop_message([&] { q.run(&cf); }).find("Wrong integrals requested in asra"), std::string::npos);
    cf.intyp = 1;
    cf.corfacn = "r12";
    EXPECT_NE(stop_message([&] { q.run(&cf); }).find("Messy correlation factor requested in asra"),
              std::string::npos);
    cf.intyp = 5;
    cf.corfacn = "LCG";
    EXPECT_NE(stop_message([&] { q.run(&cf); }).find("Requested integrals not implemented in firstl"),
              std::string::npos);
}

// The kind and the name are looked at only for a primitive quartet that passes the screen: a quartet
// screened out entirely comes back cleared, even with a combination that would be refused.
TEST(EriCorrelationFactor, ScreenedQuartetIsClearedWithoutCheckingTheOperator) {
    one_quartet q(2, 1, 1, 0);
    struct refused {
        const char* name;
        std::int64_t kind;
    };
    for (const refused r : {refused{"R12", 2}, refused{"r12", 1}, refused{"LCG", 5}, refused{"XYZ", 3}}) {
        qx::eri::corfac cf;
        cf.corfacn = r.name;
        cf.intyp = r.kind;
        // every exponent argument is at least 0, so nothing passes a negative bound
        const auto g = q.run(&cf, -1.0, 7.0);
        for (double x : g)
            EXPECT_EQ(x, 0.0) << r.name << " " << r.kind;
        EXPECT_NE(stop_message([&] { q.run(&cf); }), "<no stop>") << r.name << " " << r.kind;
    }
}

// Kind 2 of a Gaussian geminal at every order up to 40, past the end (25) of the binomial
// table of the index tables, against the formula summed in long double.
TEST(EriCorrelationFactor, GeminalOverR12AtOrdersBeyondTwentyFive) {
    double ex[2] = {0.8, 2.3}, co[2] = {0.6, -0.25};
    qx::eri::corfac cf = geminals(2, 2, ex, co);
    const double T = 3.7, rho = 1.3, E = 0.9, s = 0.4;
    std::vector<double> fbuf(48), scratch;
    qx::eri::firstlr12_aux(fbuf.data(), T, rho, E, s, 40, cf, scratch);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int m = 0; m <= 40; ++m) {
        long double want = 0;
        for (int i = 0; i < 2; ++i) {
            long double g = ex[i], x = g / (rho + g), sum = 0;
            for (int k = 0; k <= m; ++k)
                sum += binom_ld(m, k) * std::pow((long double)rho / g, (long double)k) *
                       boys_ld(k, rho * T / (rho + g));
            want += co[i] * (2 * pi / (rho + g)) * std::exp(-T * x) * std::pow(x, (long double)m) * sum;
        }
        want *= E * std::sqrt((long double)s);
        EXPECT_NEAR(fbuf[m], static_cast<double>(want), 1e-12 * std::fabs(static_cast<double>(want))) << m;
    }
}

namespace {

// The auxiliary step called on its own: the kinds it refuses, with what it prints before the stop, and the
// two cases that need no refusal (kind 0 under any name, a combination of no Gaussians).
TEST(EriCorrelationFactor, AuxiliaryStepRefusalsAndQuietCases) {
    const double T = 1.7, rho = 0.9, E = 0.8, s = 0.3;
    const std::int64_t M = 6;
    double ex[1] = {1.1}, co[1] = {0.7};
    struct refusal {
        const char* name;
        std::int64_t kind;
        const char* printed;
        const char* message;
    };
    const refusal cases[] = {
        {"R12", 2, "", "Requested integral not implemented in firstl"},
        {"R12", -1, "", "Requested integral not implemented in firstl"},
        {"LCG", 5, "", "Requested integrals not implemented in firstl"},
        {"LCG", -1, "", "Requested integrals not implemented in firstl"},
        {"r12", 1, " requested correlation factor>>>r12<<<\n requested integral>>>1<<<\n",
         "Requested correlation factor not impl. in firstl"},
        {"XYZ", 4, " requested correlation factor>>>XYZ<<<\n requested integral>>>4<<<\n",
         "Requested correlation factor not impl. in firstl"},
        {"R", 1, " requested correlation factor>>>R  <<<\n requested integral>>>1<<<\n",
         "Requested correlation factor not impl. in firstl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " kind " << c.kind);
        qx::eri::corfac cf;
        cf.corfacn = c.name;
        cf.intyp = c.kind;
        cf.nlcg = 1;
        cf.explcg = ex;
        cf.coflcg = co;
        std::vector<double> fbuf(48), scratch;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string message = "<no stop>";
        try {
            qx::eri::firstlr12_aux(fbuf.data(), T, rho, E, s, M, cf, scratch);
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(out.substr(0, std::string(c.printed).size()), c.printed) << out;
        EXPECT_EQ(out.find("requested correlation factor>>>") != std::string::npos, *c.printed != '\0')
            << out;
    }

    qx::eri::corfac coulomb;
    coulomb.corfacn = "r1";
    std::vector<double> got(48), want(48), scratch;
    testing::internal::CaptureStdout();
    qx::eri::firstlr12_aux(got.data(), T, rho, E, s, M, coulomb, scratch);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    qx::eri::fnboys(T, E, s, want.data(), M);
    for (std::int64_t m = 0; m <= M; ++m)
        EXPECT_EQ(got[std::size_t(m)], want[std::size_t(m)]) << m;

    for (std::int64_t kind = 1; kind <= 4; ++kind) {
        qx::eri::corfac none;
        none.corfacn = "LCG";
        none.intyp = kind;
        std::vector<double> f(48, 9.0);
        qx::eri::firstlr12_aux(f.data(), T, rho, E, s, M, none, scratch);
        for (std::int64_t m = 0; m <= M; ++m)
            EXPECT_EQ(f[std::size_t(m)], 0.0) << "kind " << kind << " order " << m;
    }
}

} // namespace
