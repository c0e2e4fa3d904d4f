// Hessian blocks of the bond, angle and non-bonded terms: against central differences of the analytic
// gradients on distorted molecules, translation invariance of every row, and the closed forms of a bond
// at its natural length and of a straight angle.
#include "uff_fixtures.hpp"
#include "ufflib/forcefield.hpp"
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
            {"vdw", only(&term_switches::vdw), [](auto& t, auto x, auto& g) { enonbond_vdw(t, x, g); }},
            {"el", only(&term_switches::el), [&q](auto& t, auto x, auto& g) { enonbond_el(t, x, q, 1.0, g); }}};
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
