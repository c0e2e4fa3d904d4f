// Three-centre integrals of Gaussian charge distributions against libint2 (Debian's libint2-dev 2.7, its
// three-centre Coulomb engine over Cartesian shells, unit normalisation switched off so that both codes
// integrate the same raw Gaussians), the Boys values against Boost, and the routing and work-space rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <boost/math/special_functions/gamma.hpp>
#include <libint2.hpp>

#include "../support/fatal_capture.hpp"
#include "intlib/boys.hpp"
#include "intlib/oneint_kernels.hpp"
#include "intlib/triint.hpp"

namespace {

constexpr double two_pi_52 = 34.986836655249725; // 2 pi^(5/2)

struct libint_session {
    libint_session() {
        libint2::initialize();
        libint2::Shell::do_enforce_unit_normalization(false);
    }
    ~libint_session() { libint2::finalize(); }
};
const libint_session& session() {
    static libint_session s;
    return s;
}

double prim_norm(double a, int l) {
    double df = 1.0;
    for (int k = 2 * l - 1; k > 1; k -= 2)
        df *= k;
    return std::pow(2 * a / M_PI, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df);
}

// libint2 multiplies each coefficient by the x^l primitive's norm: hand it the coefficient divided by it.
libint2::Shell to_libint(int l, const std::vector<double>& al, const std::vector<double>& co,
                         const std::array<double, 3>& O) {
    libint2::svector<double> a(al.begin(), al.end()), c;
    for (std::size_t i = 0; i < co.size(); ++i)
        c.push_back(co[i] / prim_norm(al[i], l));
    return libint2::Shell{a, {{l, false, c}}, {{O[0], O[1], O[2]}}};
}

qx::shell random_shell(std::mt19937& g, int l, int nprim) {
    std::uniform_real_distribution<double> lg(std::log(0.1), std::log(20.0)), pos(-1.2, 1.2), cf(0.3, 1.0);
    qx::shell s;
    s.l = l;
    s.O = {pos(g), pos(g), pos(g)};
    for (int i = 0; i < nprim; ++i) {
        s.alpha.push_back(std::exp(lg(g)));
        s.contr.push_back(cf(g) * prim_norm(s.alpha.back(), l));
    }
    return s;
}

int position(int l, const std::array<int, 3>& e) {
    int k = 0;
    for (int i = l; i >= 0; --i)
        for (int j = l - i; j >= 0; --j, ++k)
            if (e[0] == i && e[1] == j) return k;
    return -1;
}

// (a b | c) by libint2, in our layout (charge fastest, then b, then a; MONOM order each).
std::vector<double> libint_block(const qx::shell& a, const qx::shell& b, const qx::triint_charge& c) {
    session();
    const auto A = to_libint(a.l, a.alpha, a.contr, a.O), B = to_libint(b.l, b.alpha, b.contr, b.O);
    const auto C = to_libint(c.lc, c.exponents, c.coefficients, {c.C[0], c.C[1], c.C[2]});
    libint2::Engine e(libint2::Operator::coulomb, 4, std::max({a.l, b.l, c.lc}), 0);
    e.set(libint2::BraKet::xs_xx);
    e.set_precision(0.0);
    e.compute(C, A, B);
    const double* r = e.results()[0];
    const auto ta = qx::cartesian_triples(a.l), tb = qx::cartesian_triples(b.l),
               tc = qx::cartesian_triples(c.lc);
    std::vector<double> out(ta.size() * tb.size() * tc.size(), 0.0);
    if (r == nullptr) return out;
    const std::size_t na = ta.size(), nb = tb.size(), nc = tc.size();
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j)
            for (std::size_t k = 0; k < nc; ++k)
                out[(i * nb + j) * nc + k] = r[(static_cast<std::size_t>(position(c.lc, tc[k])) * na +
                                                static_cast<std::size_t>(position(a.l, ta[i]))) *
                                                   nb +
                                               static_cast<std::size_t>(position(b.l, tb[j]))];
    return out;
}

qx::triint_charge random_charge(std::mt19937& g, int lc, int nprim) {
    std::uniform_real_distribution<double> lg(std::log(0.3), std::log(30.0)), pos(-1.5, 1.5);
    qx::triint_charge c;
    c.lc = lc;
    for (double& x : c.C)
        x = pos(g);
    for (int i = 0; i < nprim; ++i) {
        c.exponents.push_back(std::exp(lg(g)));
        c.coefficients.push_back(std::pow(c.exponents.back() / M_PI, 1.5) * (1.0 + 0.5 * i));
    }
    return c;
}

std::vector<double> ours(const qx::shell& a, const qx::shell& b, const qx::triint_charge& c, bool spherical) {
    std::vector<double> blk(static_cast<std::size_t>(qx::ncart(a.l) * qx::ncart(b.l) * qx::ncart(c.lc)));
    qx::triint(blk.data(), two_pi_52, spherical, a.l, b.l, qx::triint_pairs_of(a, b, 1e300), c);
    return blk;
}

double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

void expect_close(const std::vector<double>& x, const std::vector<double>& y, double rel,
                  const std::string& what) {
    ASSERT_EQ(x.size(), y.size()) << what;
    const double scale = std::max(largest(y), 1e-300);
    for (std::size_t k = 0; k < x.size(); ++k)
        EXPECT_LE(std::fabs(x[k] - y[k]), rel * scale)
            << what << " element " << k << ": " << x[k] << " vs " << y[k];
}

// Switch off: the plain Cartesian block for every combination to g; switch on agrees for charges to p.
TEST(ThreeCentre, CartesianBlocksEqualLibint2) {
    std::mt19937 g(17);
    for (int la = 0; la <= 4; ++la)
        for (int lb = 0; lb <= la; ++lb)
            for (int lc = 0; lc <= 4; ++lc) {
                const auto a = random_shell(g, la, 2), b = random_shell(g, lb, 3);
                const auto c = random_charge(g, lc, 2);
                const auto ref = libint_block(a, b, c);
                const std::string what =
                    "(" + std::to_string(la) + std::to_string(lb) + "|" + std::to_string(lc) + ")";
                expect_close(ours(a, b, c, false), ref, 1e-12, what + " switch off");
                if (lc <= 1) expect_close(ours(a, b, c, true), ref, 1e-12, what + " switch on");
            }
}

// Switch on, ranks 2 to 5: the omitted charge-lowering terms carry a Kronecker delta in two of the charge's
// indices, so contracted with any traceless tensor the two blocks agree; for rank 2 the omitted part is one
// common value on xx, yy and zz and nothing on xy, xz, yz. The traceless tensors are the harmonic
// polynomials Re((a.r)^l) with a = u + i v, u and v orthonormal: coefficient of x^i y^j z^k is
// Re(l!/(i! j! k!) a_x^i a_y^j a_z^k).
TEST(ThreeCentre, SphericalSwitchLeavesOutOnlyTheChargeLoweringTerms) {
    std::mt19937 g(29);
    std::normal_distribution<double> nd;
    for (int lc = 2; lc <= 5; ++lc)
        for (auto [la, lb] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 2}}) {
            const auto a = random_shell(g, la, 2), b = random_shell(g, lb, 2);
            const auto c = random_charge(g, lc, 2);
            const auto on = ours(a, b, c, true), off = libint_block(a, b, c);
            const auto tc = qx::cartesian_triples(lc);
            const std::size_t nc = tc.size(), nab = on.size() / nc;
            if (lc == 2)
                for (std::size_t ab = 0; ab < nab; ++ab) {
                    const double d = on[ab * nc] - off[ab * nc];
                    for (std::size_t k = 1; k < 3; ++k)
                        EXPECT_NEAR(on[ab * nc + k] - off[ab * nc + k], d, 1e-12 * largest(off));
                    for (std::size_t k = 3; k < 6; ++k)
                        EXPECT_NEAR(on[ab * nc + k], off[ab * nc + k], 1e-12 * largest(off));
                }
            for (int t = 0; t < 3; ++t) {
                std::array<double, 3> u = {nd(g), nd(g), nd(g)}, v = {nd(g), nd(g), nd(g)};
                const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                for (double& x : u)
                    x /= nu;
                const double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
                for (int i = 0; i < 3; ++i)
                    v[static_cast<std::size_t>(i)] -= uv * u[static_cast<std::size_t>(i)];
                const double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                std::vector<double> P(nc);
                for (std::size_t k = 0; k < nc; ++k) {
                    std::complex<double> w = 1.0;
                    double f = std::tgamma(lc + 1.0);
                    for (int i = 0; i < 3; ++i) {
                        const std::complex<double> ai(u[static_cast<std::size_t>(i)],
                                                      v[static_cast<std::size_t>(i)] / nv);
                        w *= std::pow(ai, tc[k][static_cast<std::size_t>(i)]);
                        f /= std::tgamma(tc[k][static_cast<std::size_t>(i)] + 1.0);
                    }
                    P[k] = f * w.real();
                }
                for (std::size_t ab = 0; ab < nab; ++ab) {
                    double x = 0.0, y = 0.0, scale = 0.0;
                    for (std::size_t k = 0; k < nc; ++k) {
                        x += P[k] * on[ab * nc + k];
                        y += P[k] * off[ab * nc + k];
                        scale = std::max(scale, std::fabs(P[k] * off[ab * nc + k]));
                    }
                    EXPECT_NEAR(x, y, 1e-12 * std::max(scale, largest(off)))
                        << "lc " << lc << " la " << la << " lb " << lb << " ab " << ab;
                }
            }
        }
}

TEST(ThreeCentre, RoutingKernelsAndEngine) {
    struct row {
        int la, lb, lc;
        bool on;
        const char* route;
    };
    const row rows[] = {{0, 0, 0, true, "S000M"},  {1, 0, 0, true, "S100M"},  {2, 0, 0, true, "S200M"},
                        {1, 1, 0, true, "S200M"},  {2, 1, 0, true, "S210M"},  {0, 0, 1, true, "S001M"},
                        {1, 0, 1, true, "S101M"},  {2, 0, 1, true, "S111M"},  {1, 1, 1, true, "S111M"},
                        {2, 1, 1, true, "S211M"},  {0, 0, 2, true, "S002M"},  {1, 0, 2, true, "S102M"},
                        {2, 0, 2, true, "S202M"},  {1, 1, 2, true, "S112M"},  {0, 0, 3, true, "S0034M"},
                        {0, 0, 4, true, "S0034M"}, {1, 0, 3, true, "S103M"},  {1, 1, 1, false, "S111M"},
                        {0, 0, 3, false, "ASRAM"}, {2, 0, 0, false, "ASRAM"}, {2, 2, 0, true, "ASRAM"},
                        {9, 0, 0, true, "ASRAM"},  {0, 0, 9, true, "ASRAM"}};
    std::mt19937 g(5);
    for (const auto& r : rows) {
        EXPECT_EQ(qx::triint_route(r.la, r.lb, r.lc, r.on), r.route) << r.la << r.lb << r.lc << r.on;
        if (r.la > 4 || r.lc > 4 || std::string(r.route) == "ASRAM") continue;
        // every kernel gives the general engine's block for the same switch
        const auto a = random_shell(g, r.la, 2), b = random_shell(g, r.lb, 2);
        const auto c = random_charge(g, r.lc, 2);
        const auto pr = qx::triint_pairs_of(a, b, 1e300);
        std::vector<double> k(static_cast<std::size_t>(qx::ncart(r.la) * qx::ncart(r.lb) * qx::ncart(r.lc))),
            e(k.size());
        qx::triint(k.data(), two_pi_52, r.on, r.la, r.lb, pr, c);
        qx::asram(e.data(), two_pi_52, r.on, r.la, r.lb, pr, c, 1);
        expect_close(k, e, 1e-14, r.route);
    }
    // no surviving primitive pair: zeros
    const auto a = random_shell(g, 1, 1), b = random_shell(g, 1, 1);
    std::vector<double> blk(27, 7.0);
    qx::triint(blk.data(), two_pi_52, true, 1, 1, qx::triint_pairs_of(a, b, -1.0), random_charge(g, 1, 1));
    EXPECT_EQ(blk, std::vector<double>(27, 0.0));
}

// Charges above rank 5 always take the full recursion: with the switch on the block of a rank-6 charge is
// the Cartesian one, while at rank 5 the switch still leaves the charge-lowering terms out.
TEST(ThreeCentre, ChargesAboveRankFiveKeepTheirLoweringTerms) {
    std::mt19937 g(41);
    for (const int lc : {5, 6}) {
        const auto a = random_shell(g, 1, 2), b = random_shell(g, 0, 2);
        const auto c = random_charge(g, lc, 2);
        const auto on = ours(a, b, c, true), off = ours(a, b, c, false);
        double diff = 0.0;
        for (std::size_t k = 0; k < on.size(); ++k)
            diff = std::max(diff, std::fabs(on[k] - off[k]));
        if (lc == 6) {
            EXPECT_LE(diff, 1e-14 * largest(off));
        } else {
            EXPECT_GT(diff, 1e-6 * largest(off));
        }
    }
}

TEST(ThreeCentre, WorkSpaceAndStops) {
    EXPECT_EQ(qx::asrstat(3, 3, 1), 0);
    EXPECT_EQ(qx::asrstat(1, 1, 7), 3 * (56 - 10) * 1); // lc = 6: 138 N(lab+2) with lab = 0
    EXPECT_EQ(qx::asrstat(3, 2, 7), 138 * 20);          // N(5) = 20
    EXPECT_EQ(qx::asrstat(2, 2, 1), 0);                 // lb = 1, lab <= 5
    EXPECT_EQ(qx::asrstat(4, 4, 2), 864); // (ff|p): (3 x 46 + 6 x 25) transfer values times 3 components
    EXPECT_EQ(qxtest::fatal_text([] { qx::asrstat(0, 1, 1); }), "l-qun in <asrstat> messy");
    std::mt19937 g(3);
    const auto a = random_shell(g, 1, 1), b = random_shell(g, 2, 1);
    const auto c = random_charge(g, 0, 1);
    std::vector<double> blk(64);
    // each stop names its case on standard output first: the angular momenta as given, or the l + 1
    // values with the work space supplied and needed
    const auto before_stop = [](const std::string& out) { return out.substr(0, out.find("\nMODTRACE")); };
    auto stop = qxtest::fatal_output([&] {
        qx::asram(blk.data(), two_pi_52, true, 1, 2, qx::triint_pairs_of(a, b, 1e300), c, 100);
    });
    EXPECT_EQ(stop.first, " l-qun in <asram> messy");
    EXPECT_EQ(before_stop(stop.second), "  l quantum numbers in <asram> messy:\n  l1, l2, l3: 1 2 0\n");
    const auto f1 = random_shell(g, 3, 1), f2 = random_shell(g, 3, 1);
    std::vector<double> big(100 * 3);
    stop = qxtest::fatal_output([&] {
        auto c1 = random_charge(g, 1, 1);
        qx::asram(big.data(), two_pi_52, true, 3, 3, qx::triint_pairs_of(f1, f2, 1e300), c1, 10);
    });
    EXPECT_EQ(stop.first, "out of memory in asram");
    EXPECT_EQ(before_stop(stop.second), " lit,ljt,lkt: 4 4 2\n mxx,nxx: 10 864\n");
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::asram(blk.data(), two_pi_52, true, 1, 0, qx::triint_pairs_of(a, a, 1e300), c, 1, 2,
                            "R12");
              }),
              "Wrong integrals requested in asram");
    stop = qxtest::fatal_output([&] {
        qx::asram(blk.data(), two_pi_52, true, 1, 0, qx::triint_pairs_of(a, a, 1e300), c, 1, 1, "XYZ");
    });
    EXPECT_EQ(stop.first, "Messy correlation factor requested in asram");
    EXPECT_EQ(before_stop(stop.second), "corfacn = \"XYZ\"\n");
}

// The scaled Boys values of the kernels (q sqrt(r) (-s)^m F_m(T)) at the branch points and beside them,
// against Boost's lower incomplete gamma: F_m(T) = gamma(m + 1/2, T) / (2 T^(m + 1/2)).
TEST(ThreeCentre, BoysRowsAgreeWithBoost) {
    for (double T : {0.01, 4.0999, 4.1, 17.3, 32.0, 33.0, 36.0, 37.68, 37.69, 37.7}) {
        double f[5] = {0, 0, 0, 0, 0};
        qx::numfit(T, 1.0, 1.0, -1.0, f[0], f[1], f[2], f[3], f[4], 4);
        for (int m = 0; m <= 4; ++m) {
            const double ref = boost::math::tgamma_lower(m + 0.5, T) / (2.0 * std::pow(T, m + 0.5));
            EXPECT_NEAR(f[m], ref, 1e-14 * std::max(1.0, ref)) << "T " << T << " m " << m;
        }
        double b[45];
        qx::fnboys(T, 1.0, 1.0, b, 44);
        for (int m = 0; m <= 44; m += 11) {
            const double ref = boost::math::tgamma_lower(m + 0.5, T) / (2.0 * std::pow(T, m + 0.5));
            EXPECT_NEAR(b[m], ref, 1e-14 * std::max(1e-3, ref)) << "T " << T << " m " << m;
        }
    }
}

} // namespace

namespace {

// The site-potential form through TRIINT equals the one-electron kernels' Gaussian-site block (an
// independent route: derivatives of the Gaussian charge's potential) for Cartesian shells, and for
// spherical shells whenever the rank-2 moments are traceless.
TEST(ThreeCentre, GaussianSiteFormEqualsTheDerivativeRoute) {
    std::mt19937 g(41);
    for (bool pure : {false, true})
        for (int la = 0; la <= 3; ++la)
            for (int lb = 0; lb <= 3; ++lb)
                for (int rank = 0; rank <= 2; ++rank) {
                    auto a = random_shell(g, la, 2), b = random_shell(g, lb, 2);
                    a.pure = b.pure = pure;
                    const std::array<double, 3> C = {0.3, -0.7, 1.1};
                    std::vector<double> coef = {0.7, -0.4, 0.9, 0.3, -0.2, 0.5};
                    if (pure && rank == 2) coef[2] = -(coef[0] + coef[1]); // traceless
                    const std::size_t n = static_cast<std::size_t>(qx::ncart(la) * qx::ncart(lb));
                    std::vector<double> x(n, 0.0), y(n, 0.0);
                    qx::gaussian_site_triint(a, b, C, 1.7, rank, coef.data(), x.data(), 1e300);
                    qx::gaussian_site_block(a, b, C, 1.7, rank, coef.data(), y.data(), 1e300);
                    expect_close(x, y, 1e-11,
                                 "la " + std::to_string(la) + " lb " + std::to_string(lb) + " rank " +
                                     std::to_string(rank) + (pure ? " pure" : ""));
                }
}

} // namespace
