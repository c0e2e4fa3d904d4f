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

TEST(UffHessian, StraightAngleGivesFiniteBlocks) {
    const std::vector<double> xyz = {0.0, 0.0, 0.0, 2.2, 0.0, 0.0, -2.2, 0.0, 0.0};
    std::vector<double> h(45, 0.0);
    hessa(h, xyz.data(), 1, 2, 3, 0.01, 0.2);
    for (double v : h)
        EXPECT_TRUE(std::isfinite(v));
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
