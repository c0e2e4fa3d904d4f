// S-junction screening: shell extents against a dense radial scan, the pair list and its printout.
#include "dftlib/lochyb_sjunc.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qx;

// The largest r (scan step 1e-3 bohr out to 15 bohr) where the radial function still reaches tau.
double scanned_extent(int l, const std::vector<double>& a, const std::vector<double>& c, double tau) {
    double last = 0.0;
    for (double r = 1e-3; r < 15.0; r += 1e-3) {
        double s = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            s += c[k] * std::exp(-a[k] * r * r);
        }
        if (std::abs(std::pow(r, l) * s) >= tau) {
            last = r;
        }
    }
    return last;
}

struct shell_case {
    const char* name;
    int l;
    std::vector<double> a, c;
    double tol; // the outward walk ends within one step beyond, the inward one within two steps inside
                // (plus the scan step)
};

TEST(LochybSjunc, ExtentsAgreeWithRadialScan) {
    const double tau = 1e-6;
    const std::vector<shell_case> cases{
        {"s one primitive", 0, {0.8}, {1.0}, 0.021},
        {"s three primitives", 0, {18.7, 2.8, 0.62}, {0.2, 0.5, 0.6}, 0.011},
        {"p two primitives", 1, {4.1, 0.35}, {0.7, 0.4}, 0.011},
        {"d with a negative coefficient", 2, {2.0, 0.5}, {0.9, -0.3}, 0.021},
        {"f diffuse negative", 3, {1.2, 0.12}, {1.0, -0.05}, 0.021},
    };
    for (const auto& s : cases) {
        const double got = sjunc_extent(s.l, static_cast<std::int64_t>(s.a.size()), s.a.data(), s.c.data(), tau);
        const double want = scanned_extent(s.l, s.a, s.c, tau);
        EXPECT_NEAR(got, want, s.tol) << s.name;
    }
    // An s shell of two primitives keeps the extent of its most diffuse primitive.
    const double a2[2] = {3.0, 0.4}, c2[2] = {0.5, 0.6};
    EXPECT_DOUBLE_EQ(sjunc_extent(0, 2, a2, c2, tau), std::sqrt(-std::log(tau / 0.6) / 0.4));
    // A function that never reaches tau away from its centre gets extent 0 (no endless walk).
    const double a3[1] = {0.5}, c3[1] = {1.0};
    EXPECT_EQ(sjunc_extent(4, 1, a3, c3, 0.9), 0.0);
}

TEST(LochybSjunc, PairListAndStops) {
    // Three atoms on a line at 0, 9.0 and 40 bohr; one s shell of extent near 4.9 + 0.x on each.
    const std::vector<double> xyz{0, 0, 0, 9.0, 0, 0, 40, 0, 0};
    // Exponents chosen so that the single-primitive extents are 4.95 and 5.95 (two-primitive s shells).
    const double tau = 1e-6;
    const double e1 = -std::log(tau) / (4.95 * 4.95), e2 = -std::log(tau) / (5.95 * 5.95);
    const std::vector<double> alpha{10.0, e1, 10.0, e2, 10.0, e1, 10.0, e1};
    const std::vector<double> coef{0.5, 1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0};
    const std::vector<std::int64_t> atom{1, 2, 3, 1}, first{1, 3, 5, 7}, type{1, 1, 1, 1}, nprim{2, 2, 2, 2};
    std::vector<bool> keep;
    std::int64_t n = -1;
    std::ostringstream out;
    sjunc4lh(xyz.data(), 4, atom.data(), first.data(), type.data(), nprim.data(), alpha.data(), coef.data(), 6, keep,
             n, out);
    ASSERT_EQ(keep.size(), 10u);
    auto pair = [&](int i, int j) { return keep[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)]; };
    // the extents 4.95 and 5.95 are cut to 4 and 5: atoms 9.0 bohr apart keep their pair
    EXPECT_TRUE(pair(2, 1));
    EXPECT_TRUE(pair(4, 2));
    EXPECT_FALSE(pair(3, 1));
    EXPECT_FALSE(pair(3, 2));
    EXPECT_FALSE(pair(4, 3));
    EXPECT_TRUE(pair(4, 1)); // one atom
    EXPECT_TRUE(pair(3, 3));
    EXPECT_EQ(n, 3);
    // 9.5 bohr apart the pair goes, though the extents as found add up to 10.9
    std::vector<double> far = xyz;
    far[3] = 9.5;
    std::vector<bool> keep_far;
    std::int64_t n_far = -1;
    std::ostringstream quiet;
    sjunc4lh(far.data(), 4, atom.data(), first.data(), type.data(), nprim.data(), alpha.data(), coef.data(), 6,
             keep_far, n_far, quiet);
    EXPECT_FALSE(keep_far[1]);
    EXPECT_FALSE(keep_far[7]);
    EXPECT_EQ(n_far, 5);
    const std::string line = out.str();
    const std::string text = " number of neglected shell pairs due to overlap: ";
    ASSERT_EQ(line.rfind(text, 0), 0u) << line;
    EXPECT_EQ(std::stoi(line.substr(text.size())), 3) << line;
    EXPECT_NE(qxtest::fatal_text([&] {
                  sjunc4lh(xyz.data(), 4, atom.data(), first.data(), type.data(), nprim.data(), alpha.data(),
                           coef.data(), 0, keep, n, out);
              }).find("negative or zero threshold for s-junctions"),
              std::string::npos);
    const double a1[1] = {1.0}, c1[1] = {1e-7};
    EXPECT_NE(qxtest::fatal_text([&] { sjunc_extent(0, 1, a1, c1, 1e-6); }).find("Threshold for s-junctions too high for this basis set!"),
              std::string::npos);
}

} // namespace
