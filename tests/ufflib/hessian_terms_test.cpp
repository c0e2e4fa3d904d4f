// Hessian blocks of the bond, angle and non-bonded terms: against central differences of the analytic
// gradients on distorted molecules, translation invariance of every row, and the closed forms of a bond
// at its natural length and of a straight angle.
#include "uff_fixtures.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/terms/uff_hessian.hpp"
#include "ufflib/terms/uff_terms.hpp"
#include "ufflib/topology.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace qx::uff;
using namespace ufftest;

std::size_t packed(std::size_t p, std::size_t q) {
    return p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p;
}

// Central second difference of energy at x0 along the coordinates p and q.
double second_difference(const std::function<double(const std::vector<double>&)>& energy,
                         const std::vector<double>& x0, std::size_t p, std::size_t q, double step) {
    auto e = [&](double dp, double dq) {
        std::vector<double> x = x0;
        x[p] += dp;
        x[q] += dq;
        return energy(x);
    };
    return (e(step, step) - e(step, -step) - e(-step, step) + e(-step, -step)) / (4.0 * step * step);
}

using gradient_fn = std::function<void(const topology&, const double*, std::vector<double>&)>;

struct hessian_kind {
    const char* name;
    term_switches on;
    gradient_fn gradient;
};

TEST(UffHessian, BlocksEqualDifferencesOfTheGradientAndRowsSumToZero) {
    term_switches none{false, false, false, false, false, false};
    auto only = [&](bool term_switches::*which) {
        term_switches t = none;
        t.*which = true;
        return t;
    };
    for (const auto& m : reference_molecules()) {
        const std::vector<double> xyz = distorted(m.xyz, 0.08);
        topology top = parametrised(m.elements, xyz);
        const std::size_t n3 = xyz.size();
        std::vector<double> q(m.elements.size());
        for (std::size_t a = 0; a < q.size(); ++a)
            q[a] = 0.3 * std::cos(1.3 * static_cast<double>(a + 1));
        const std::vector<hessian_kind> kinds = {
            {"bond", only(&term_switches::bond), [](auto& t, auto x, auto& g) { ebond(t, x, g); }},
            {"angle", only(&term_switches::angle), [](auto& t, auto x, auto& g) { eangle(t, x, g); }},
            {"torsion", only(&term_switches::torsion), [](auto& t, auto x, auto& g) { etorsion(t, x, g); }},
            {"inversion", only(&term_switches::inversion),
             [](auto& t, auto x, auto& g) { einversion(t, x, g); }},
            {"vdw", only(&term_switches::vdw), [](auto& t, auto x, auto& g) { enonbond_vdw(t, x, g); }},
            {"el", only(&term_switches::el),
             [&q](auto& t, auto x, auto& g) { enonbond_el(t, x, q, 1.0, g); }}};
        for (const auto& kind : kinds) {
            ff_switches sw;
            sw.terms = kind.on;
            std::vector<double> h(n3 * (n3 + 1) / 2, 0.0);
            getval(top, xyz);
            add_hessian(top, xyz.data(), q, sw, h);
            double hmax = 1e-6;
            for (double v : h) {
                ASSERT_TRUE(std::isfinite(v)) << m.name << ' ' << kind.name;
                hmax = std::max(hmax, std::abs(v));
            }
            const double step = 1e-4;
            for (std::size_t c = 0; c < n3; ++c) {
                auto gradient_at = [&](double dx) {
                    std::vector<double> x = xyz, g(n3, 0.0);
                    x[c] += dx;
                    getval(top, x);
                    kind.gradient(top, x.data(), g);
                    return g;
                };
                const auto gp = gradient_at(step), gm = gradient_at(-step);
                for (std::size_t r = 0; r < n3; ++r)
                    ASSERT_NEAR(h[packed(r, c)], (gp[r] - gm[r]) / (2.0 * step), 1e-6 * hmax)
                        << m.name << ' ' << kind.name << " element " << r << ',' << c;
            }
            for (std::size_t r = 0; r < n3; ++r)
                for (std::size_t y = 0; y < 3; ++y) {
                    double sum = 0.0;
                    for (std::size_t b = 0; b < n3 / 3; ++b)
                        sum += h[packed(r, 3 * b + y)];
                    ASSERT_NEAR(sum, 0.0, 1e-10 * hmax) << m.name << ' ' << kind.name << " row " << r;
                }
        }
    }
}

TEST(UffHessian, BondAtItsNaturalLengthIsRankOneOfTraceK) {
    const std::vector<double> xyz = {0.1, -0.2, 0.3, 1.3, 0.7, -0.5};
    const double dx = 1.2, dy = 0.9, dz = -0.8, r = std::sqrt(dx * dx + dy * dy + dz * dz), k = 0.37;
    std::vector<double> h(21, 0.0);
    hessb(h, xyz.data(), 2, 1, r, r, k);
    const double d[3] = {dx, dy, dz};
    for (std::size_t x = 0; x < 3; ++x)
        for (std::size_t y = 0; y <= x; ++y) {
            EXPECT_NEAR(h[packed(x, y)], k * d[x] * d[y] / (r * r), 1e-14);
            EXPECT_NEAR(h[packed(3 + x, y)], -k * d[x] * d[y] / (r * r), 1e-14);
        }
    EXPECT_NEAR(h[packed(0, 0)] + h[packed(1, 1)] + h[packed(2, 2)], k, 1e-14);
}

TEST(UffHessian, PairBlocksOfTheNonBondedTerms) {
    const std::vector<double> xyz = {0.1, -0.2, 0.3, 1.3, 0.7, -0.5};
    const double d[3] = {-1.2, -0.9, 0.8}; // r_1 - r_2
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Lennard-Jones pair at its well: no first derivative, so the block is 72 D / X^2 along the pair only
    const double depth = 0.003, x6 = std::pow(r, 6);
    std::vector<double> h(21, 0.0), swapped(21, 0.0);
    hessnb_vdw(h, xyz.data(), 1, 2, r, depth, x6, x6 * x6);
    hessnb_vdw(swapped, xyz.data(), 2, 1, r, depth, x6, x6 * x6);
    for (std::size_t x = 0; x < 3; ++x)
        for (std::size_t y = 0; y <= x; ++y) {
            const double want = 72.0 * depth / (r * r) * d[x] * d[y] / (r * r);
            EXPECT_NEAR(h[packed(x, y)], want, 1e-15);
            EXPECT_NEAR(h[packed(3 + x, 3 + y)], want, 1e-15);
            EXPECT_NEAR(h[packed(3 + x, y)], -want, 1e-15);
        }
    EXPECT_EQ(swapped, h);
    // Coulomb pair: traceless blocks, k / r^3 (3 d d^T / r^2 - I), for the distance the caller holds
    const double qa = 0.4, qb = -0.3, eps = 1.0, k = qa * qb / eps;
    std::vector<double> el(21, 0.0);
    hessnb_el(el, xyz.data(), 1, 2, r, qa, qb, eps);
    for (std::size_t x = 0; x < 3; ++x)
        for (std::size_t y = 0; y <= x; ++y) {
            const double want = k / (r * r * r) * (3.0 * d[x] * d[y] / (r * r) - (x == y ? 1.0 : 0.0));
            EXPECT_NEAR(el[packed(x, y)], want, 1e-15);
            EXPECT_NEAR(el[packed(3 + x, y)], -want, 1e-15);
        }
    EXPECT_NEAR(el[packed(0, 0)] + el[packed(1, 1)] + el[packed(2, 2)], 0.0, 1e-15);
}

// Every UFF angle energy is a function of cos theta, E = F(cos theta), smooth through a straight angle,
// where dE/dtheta = 0 and the Hessian is F'(-1) times the second derivatives of cos theta, with
// F'(-1) = d2E/dtheta2 at theta = pi (E is even in pi - theta). The linear term K/4 (1 - cos 2 theta)
// has d2E/dtheta2 = K there. The second derivatives of cos theta are central differences of its
// gradient (u, v the arms from the apex): d cos/d u = v/(|u||v|) - cos u/|u|^2.
TEST(UffHessian, StraightAngleHasTheCurvatureOfItsEnergy) {
    const double kk = 0.2;
    for (const double bend : {0.0, 1e-5, 1e-3}) {
        const std::vector<double> xyz = {0.0, 0.0, 0.0, 2.2, 0.0, 0.0, -2.1, bend, 0.0};
        const auto grad_cos = [](const std::vector<double>& x) {
            double u[3], v[3], uu = 0, vv = 0, uv = 0;
            for (int k = 0; k < 3; ++k) {
                u[k] = x[3 + k] - x[k], v[k] = x[6 + k] - x[k];
                uu += u[k] * u[k], vv += v[k] * v[k], uv += u[k] * v[k];
            }
            const double a = 1.0 / std::sqrt(uu), b = 1.0 / std::sqrt(vv), c = uv * a * b;
            std::vector<double> g(9);
            for (int k = 0; k < 3; ++k) {
                g[3 + k] = v[k] * a * b - c * u[k] * a * a;
                g[6 + k] = u[k] * a * b - c * v[k] * b * b;
                g[k] = -g[3 + k] - g[6 + k];
            }
            return std::pair{g, c};
        };
        const double c = grad_cos(xyz).second, th = std::acos(std::max(-1.0, std::min(1.0, c)));
        // E = K/4 (1 - cos 2 theta) = K/2 (1 - c^2): F' = -K c
        const double de = kk / 2.0 * std::sin(2.0 * th), d2e = kk * std::cos(2.0 * th);
        std::vector<double> h(45, 0.0);
        hessa(h, xyz.data(), 1, 2, 3, de, d2e);
        const double step = 1e-5;
        for (std::size_t q = 0; q < 9; ++q) {
            std::vector<double> xp = xyz, xm = xyz;
            xp[q] += step, xm[q] -= step;
            const auto [gp, cp] = grad_cos(xp);
            const auto [gm, cm] = grad_cos(xm);
            const auto [g0, c0] = grad_cos(xyz);
            for (std::size_t p = q; p < 9; ++p) {
                // d2E = F' d2c + F'' dc dc with F' = -K c, F'' = -K
                const double want = -kk * c0 * (gp[p] - gm[p]) / (2.0 * step) - kk * g0[p] * g0[q];
                EXPECT_NEAR(h[packed(p, q)], want, 1e-7) << bend << ' ' << p << ',' << q;
            }
        }
    }
}

} // namespace

namespace {

// A planar torsion takes the approximate curvature 36 d2E/dphi2 g g^T; its diagonal block of the first
// atom stands perpendicular to the plane with |g| = sin th2 / (|r_j - r_i| th1 th2).
TEST(UffHessian, PlanarTorsionUsesTheAngleWeightedVectors) {
    const double pi = std::acos(-1.0), th = 2.0 * pi / 3.0, b = 2.5, cc = 1.3;
    // H-C=C-H, trans, in the xy plane: atoms 1 (H), 2 (C), 3 (C), 4 (H)
    const std::vector<double> xyz = {
        -cc + b * std::cos(th), b * std::sin(th),  0.0, -cc, 0.0, 0.0, cc, 0.0, 0.0,
        cc - b * std::cos(th),  -b * std::sin(th), 0.0};
    double t1 = 0.0, t2 = 0.0;
    const double ph = phi(xyz.data(), 4, 1, 2, 3, 4, t1, t2);
    ASSERT_LT(std::abs(std::sin(ph)), 1e-14);
    const double v = 0.01, n = 2.0, c0 = -1.0, d2e = v * c0 * n * n * std::cos(n * ph);
    std::vector<double> h(78, 0.0);
    hesst(h, xyz.data(), 1, 2, 3, 4, v, n, c0, ph, t1, t2);
    const double g = std::sin(t2) / (b * t1 * t2);
    for (std::size_t x = 0; x < 3; ++x)
        for (std::size_t y = 0; y <= x; ++y)
            EXPECT_NEAR(h[packed(x, y)], (x == 2 && y == 2 ? 36.0 * d2e * g * g : 0.0), 1e-12)
                << x << ',' << y;
    double gv[4][3];
    dphidr_alt(xyz.data(), 1, 2, 3, 4, ph, t1, t2, gv[0], gv[1], gv[2], gv[3]);
    for (std::size_t p = 0; p < 12; ++p)
        for (std::size_t q = 0; q <= p; ++q)
            EXPECT_NEAR(h[packed(p, q)], 36.0 * d2e * gv[p / 3][p % 3] * gv[q / 3][q % 3],
                        1e-8 * std::abs(d2e));
}

} // namespace

namespace {

// A general torsion, phi above pi: the block equals the central second differences of
// E = V (1 - C0 cos(n phi)) for each multiplicity and both signs of C0; V C0 = 0 adds nothing.
TEST(UffHessian, GeneralTorsionIsTheSecondDerivativeOfItsEnergy) {
    // i and l 110 degrees apart about the j-k axis, on the side that makes phi 250 degrees
    const double pi = std::acos(-1.0), w = 110.0 * pi / 180.0;
    std::vector<double> xyz0 = {
        0.5, 1.5, 0.1, 0.0, 0.0, 0.0, 2.8, 0.0, 0.0, 3.3, 1.6 * std::cos(w), 1.6 * std::sin(w)};
    double t1 = 0.0, t2 = 0.0;
    if (phi(xyz0.data(), 4, 1, 2, 3, 4, t1, t2) < pi) xyz0[11] = -xyz0[11];
    const double ph0 = phi(xyz0.data(), 4, 1, 2, 3, 4, t1, t2);
    ASSERT_GT(ph0, pi);
    ASSERT_GT(std::abs(std::sin(ph0)), 0.3);
    for (double n : {1.0, 2.0, 3.0, 6.0})
        for (double c0 : {1.0, -1.0}) {
            const double v = 0.01;
            auto energy = [&](const std::vector<double>& x) {
                double a = 0.0, b = 0.0;
                return v * (1.0 - c0 * std::cos(n * phi(x.data(), 4, 1, 2, 3, 4, a, b)));
            };
            std::vector<double> h(78, 0.0);
            hesst(h, xyz0.data(), 1, 2, 3, 4, v, n, c0, ph0, t1, t2);
            const double step = 1e-4;
            double hmax = 0.0;
            for (double x : h)
                hmax = std::max(hmax, std::abs(x));
            for (std::size_t p = 0; p < 12; ++p)
                for (std::size_t q = 0; q <= p; ++q)
                    EXPECT_NEAR(h[packed(p, q)], second_difference(energy, xyz0, p, q, step), 1e-6 * hmax)
                        << n << ' ' << c0 << ' ' << p << ',' << q;
        }
    std::vector<double> h(78, 0.0);
    hesst(h, xyz0.data(), 1, 2, 3, 4, 0.01, 3.0, 0.0, ph0, t1, t2);
    for (double x : h)
        EXPECT_EQ(x, 0.0);
}

// The inversion block is the second derivative of E = K (c0 + c1 cos w + c2 cos 2w) itself (central
// second differences of the energy, not of a gradient); j and k swapped (w changes sign) give the same
// block, and c1 = c2 = 0 gives none whatever c0 is. A pyramidal centre and a planar one (l in the plane
// of i, j, k, where the first derivative vanishes).
TEST(UffHessian, InversionIsTheSecondDerivativeOfItsEnergy) {
    const std::vector<std::vector<double>> geometries = {
        {0.1, -0.2, 0.3, 2.0, 0.1, -0.1, -0.8, 1.7, 0.2, -0.7, -1.2, 1.1},
        {0.0, 0.0, 0.0, 2.0, 0.0, 0.0, -1.0, 1.7, 0.0, -1.1, -1.6, 0.0}};
    const double kk = 0.03;
    struct coefficients {
        double c0, c1, c2;
    };
    for (const std::vector<double>& xyz0 : geometries)
        for (const coefficients c : {coefficients{1.0, -1.0, 0.0}, coefficients{0.4, 0.7, -0.35}}) {
            auto energy = [&](const std::vector<double>& x) {
                const double w = omega(x.data(), 4, 1, 2, 3, 4);
                return kk * (c.c0 + c.c1 * std::cos(w) + c.c2 * std::cos(2.0 * w));
            };
            std::vector<double> h(78, 0.0), swapped(78, 0.0);
            hessi(h, xyz0.data(), 1, 2, 3, 4, kk, c.c1, c.c2, omega(xyz0.data(), 4, 1, 2, 3, 4));
            hessi(swapped, xyz0.data(), 1, 3, 2, 4, kk, c.c1, c.c2, omega(xyz0.data(), 4, 1, 3, 2, 4));
            double hmax = 0.0;
            for (double x : h)
                hmax = std::max(hmax, std::abs(x));
            ASSERT_GT(hmax, 1e-4);
            const double step = 1e-4;
            for (std::size_t p = 0; p < 12; ++p)
                for (std::size_t q = 0; q <= p; ++q) {
                    EXPECT_NEAR(h[packed(p, q)], second_difference(energy, xyz0, p, q, step), 1e-6 * hmax)
                        << c.c1 << ' ' << p << ',' << q;
                    EXPECT_NEAR(swapped[packed(p, q)], h[packed(p, q)], 1e-12 * hmax) << p << ',' << q;
                }
        }
    const std::vector<double>& xyz0 = geometries[0];
    std::vector<double> h(78, 0.0);
    hessi(h, xyz0.data(), 1, 2, 3, 4, kk, 0.0, 0.0, omega(xyz0.data(), 4, 1, 2, 3, 4));
    for (double x : h)
        EXPECT_EQ(x, 0.0);
}

// Where the out-of-plane angle has no derivatives (bond i->l perpendicular to the plane, or i, j, k
// collinear) the inversion adds nothing, and nothing that is not a number.
TEST(UffHessian, InversionWithoutDerivativesAddsNoBlock) {
    const double pi = std::acos(-1.0);
    const std::vector<std::vector<double>> geometries = {
        {0, 0, 0, 1.9, 0, 0, -0.9, 1.6, 0, 0, 0, 1.9},   // l on the normal: |sin omega| = 1
        {0, 0, 0, 1.9, 0, 0, -1.9, 0, 0, 0.3, 0.4, 1.5}, // j, i, k on a line: no normal
    };
    for (const auto& xyz : geometries) {
        std::vector<double> h(78, 0.0);
        const double w = omega(xyz.data(), 4, 1, 2, 3, 4);
        hessi(h, xyz.data(), 1, 2, 3, 4, 0.02, -1.0, 0.5, std::isfinite(w) ? w : pi / 2);
        for (double v : h)
            EXPECT_EQ(v, 0.0);
    }
}

} // namespace
