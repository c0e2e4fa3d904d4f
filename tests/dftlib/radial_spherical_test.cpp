// Radial rules and mappings, the octahedral and Lobatto spherical grids, against closed forms.
#include "dftlib/radial_grids.hpp"
#include "dftlib/spherical_grids.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <numbers>
#include <vector>

namespace {

using std::numbers::pi;

// Each node takes three values: the node t, sqrt(1 - t^2) and the weight. One-node rules can be
// written down by hand, so they fix the layout and the weight convention before larger rules are
// summed.
TEST(Cheby, OneNodeClosedFormsAndWeightSums) {
    std::vector<double> t(3);
    qx::cheby(1, 2, t.data());
    EXPECT_NEAR(t[0], 0.0, 1e-14);
    EXPECT_NEAR(t[2], pi / 2, 1e-14);
    std::vector<double> g(2);
    // scale turns triples into pairs of radius and weight. The node t = 0 lands at r = 1, and the
    // weight grows from pi / 2 to pi.
    qx::scale(1, 1, t.data(), g.data(), 1.0);
    EXPECT_NEAR(g[0], 1.0, 1e-14);
    EXPECT_NEAR(g[1], pi, 1e-13);
    qx::cheby(1, 1, t.data());
    EXPECT_NEAR(t[0], 0.0, 1e-14);
    EXPECT_NEAR(t[2], pi, 1e-13);
    // The single node of the half-interval rule is cos^2(pi / 6) = 0.75, with a weight of about
    // 0.907.
    qx::cheby(1, 3, t.data());
    EXPECT_NEAR(t[0], 0.75, 1e-14);
    EXPECT_NEAR(t[2], 2 * pi / 3 * std::cos(pi / 6) * std::sin(pi / 6), 1e-13);

    for (std::int64_t n : {2, 7, 30, 101}) {
        std::vector<double> tab(static_cast<std::size_t>(3 * n));
        const double dn = static_cast<double>(n);
        // The weights are (pi / n) or pi / (n + 1) times sines at equal angles, which sum in
        // closed form. For n = 2 this gives 2.221 for kind 1 and 1.814 for kind 2; both tend to 2,
        // the length of (-1, 1), as n grows.
        struct {
            std::int64_t kind;
            double sum;
        } cases[] = {{1, (pi / dn) / std::sin(pi / (2 * dn))}, {2, pi / (dn + 1) / std::tan(pi / (2 * (dn + 1)))}};
        for (auto c : cases) {
            qx::cheby(n, c.kind, tab.data());
            double s = 0.0;
            for (std::int64_t i = 0; i < n; ++i) {
                s += tab[static_cast<std::size_t>(3 * i + 2)];
                // Nodes must rise strictly, since radial_sum expects ascending radii after the
                // mapping.
                if (i > 0) {
                    EXPECT_GT(tab[static_cast<std::size_t>(3 * i)], tab[static_cast<std::size_t>(3 * i - 3)]);
                }
            }
            EXPECT_NEAR(s, c.sum, 1e-12) << "kind " << c.kind << " n " << n;
        }
    }
    // the half-interval rule integrates over (0, 1): its weights tend to 1, its second row is sqrt(1 - t^2)
    std::vector<double> half(3 * 400);
    qx::cheby(400, 3, half.data());
    double s = 0.0;
    for (std::size_t i = 0; i < 400; ++i) {
        s += half[3 * i + 2];
        EXPECT_NEAR(half[3 * i + 1], std::sqrt(1.0 - half[3 * i] * half[3 * i]), 1e-14);
        if (i > 0) {
            EXPECT_GT(half[3 * i], half[3 * i - 3]);
        }
    }
    // The rule does not integrate a constant exactly: one node gives 0.907, and 400 nodes come
    // within 1e-5 of 1.
    EXPECT_NEAR(s, 1.0, 1e-5);
}

TEST(Cheby, EmptyRulesAndErrors) {
    // The fill value 7.0 reveals any write by a call that should do nothing.
    std::vector<double> t(3, 7.0), g(2, 7.0);
    qx::cheby(0, 1, t.data());
    qx::cheby(-3, 2, t.data());
    qx::scale(0, 1, t.data(), g.data(), 1.0);
    // Mapping 0 returns without touching either buffer. Five nodes would need 15 and 10 doubles,
    // far more than the 3 and 2 held here.
    qx::scale(5, 0, t.data(), g.data(), 1.0);
    EXPECT_EQ(t, std::vector<double>(3, 7.0));
    EXPECT_EQ(g, std::vector<double>(2, 7.0));
    EXPECT_EQ(qxtest::fatal_text([&] { qx::cheby(3, 4, t.data()); }), " ntyp out of range");
    // Mapping 0 is a silent no-op, but numbers just outside the range 1 to 9 stop with a message.
    EXPECT_EQ(qxtest::fatal_text([&] { qx::scale(1, 10, t.data(), g.data(), 1.0); }), "case not implemented in scale");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::scale(1, -1, t.data(), g.data(), 1.0); }), "case not implemented in scale");
}

// Runs the real sequence, cheby first and then scale on its table, and sums weight times f. The
// factor r^2 is already in the weights from scale, so f must leave it out.
double radial_sum(std::int64_t n, std::int64_t kind, std::int64_t mapping, double xi, auto f) {
    std::vector<double> t(static_cast<std::size_t>(3 * n)), g(static_cast<std::size_t>(2 * n));
    qx::cheby(n, kind, t.data());
    qx::scale(n, mapping, t.data(), g.data(), xi);
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        if (i > 0) {
            // Radii must stay in ascending order under the mapping, so a mapping that reverses the
            // nodes fails here even if its integral is right.
            EXPECT_GT(g[static_cast<std::size_t>(2 * i)], g[static_cast<std::size_t>(2 * i - 2)]) << mapping;
        }
        s += g[static_cast<std::size_t>(2 * i + 1)] * f(g[static_cast<std::size_t>(2 * i)]);
    }
    return s;
}

// Integral of r^2 exp(-r^2) over the half line is sqrt(pi)/4; of r^2 r^k exp(-a r) it is (k+2)!/a^(k+3).
TEST(Scale, GaussianAndSlaterIntegralsForEveryPairing) {
    // Kinds 1 and 2 have nodes on (-1, 1) and kind 3 on (0, 1), so a mapping has to be paired with
    // a rule for its own interval.
    struct {
        std::int64_t kind, mapping;
    } pairs[] = {{2, 1}, {2, 2}, {1, 1}, {1, 2}, {2, 3}, {2, 7}, {2, 8}, {2, 9}, {3, 5}};
    for (auto p : pairs) {
        EXPECT_NEAR(radial_sum(60, p.kind, p.mapping, 1.0, [](double r) { return std::exp(-r * r); }),
                    std::sqrt(pi) / 4, 1e-10)
            << p.kind << " " << p.mapping;
    }
    EXPECT_NEAR(radial_sum(30, 2, 7, 1.0, [](double r) { return std::exp(-r * r); }), std::sqrt(pi) / 4, 1e-12);
    for (int k : {0, 1, 3}) {
        for (double a : {1.0, 3.0}) {
            // tgamma(k + 3) is (k + 2)!. For k = 3 and a = 3 the value is 120 / 729, about 0.165;
            // for k = 0 and a = 1 it is 2. The spread is why the tolerance is relative.
            const double exact = std::tgamma(k + 3.0) / std::pow(a, k + 3);
            EXPECT_NEAR(radial_sum(80, 2, 1, 1.0, [&](double r) { return std::pow(r, k) * std::exp(-a * r); }), exact,
                        1e-8 * exact)
                << k << " " << a;
        }
    }
    // The half-interval mappings 4 and 6 with the half-interval rule.
    for (std::int64_t m : {4, 6}) {
        // These two mappings converge more slowly: 100 nodes are held to 1e-6, where the pairs
        // above reach 1e-10 with 60.
        EXPECT_NEAR(radial_sum(100, 3, m, 1.0, [](double r) { return std::exp(-r * r); }), std::sqrt(pi) / 4, 1e-6) << m;
    }
}

TEST(Bsrad, TablesByNuclearCharge) {
    std::vector<double> s1(103), s2(103), s3(103), r(103);
    qx::bsrad(103, s1.data(), s2.data(), s3.data(), r.data());
    // Entries are indexed by nuclear charge minus one, so index 0 is hydrogen and index 102 is
    // charge 103.
    EXPECT_EQ(s1[0], 1.0);
    EXPECT_EQ(s2[10], 2.1);
    EXPECT_EQ(s3[35], 0.9);
    // A table may hold 0.0 where another has a value: for charge 37, s1 is 0.0 and s3 is 1.6. Code
    // that divides by an entry must allow for that.
    EXPECT_EQ(s1[36], 0.0);
    EXPECT_EQ(s2[46], 1.2);
    EXPECT_EQ(s1[73], 1.2);
    EXPECT_EQ(s3[36], 1.6);
    EXPECT_EQ(s3[54], 1.7);
    EXPECT_EQ(s3[86], 1.8);
    EXPECT_EQ(s3[102], 1.2);
    EXPECT_EQ(r[0], 0.35);
    EXPECT_EQ(r[86], 2.9);
    EXPECT_EQ(r[102], 1.75);
}

double dfact(int n) {
    double r = 1.0;
    // Multiplies every second integer down to 2 or 1, so dfact(7) = 7 * 5 * 3 = 105. For n below 2
    // the result stays 1, which sphere_monomial needs for dfact(-1) when an exponent is zero.
    for (; n > 1; n -= 2) {
        r *= n;
    }
    return r;
}

// Mean of x^a y^b z^c over the sphere times 4 pi.
double sphere_monomial(int a, int b, int c) {
    // An odd power cancels between a point and its mirror image.
    if (a % 2 || b % 2 || c % 2) {
        return 0.0;
    }
    // For z^8 this is 4 pi * 105 / 945 = 4 pi / 9; for exponents of zero it is the full area 4 pi.
    return 4 * pi * dfact(a - 1) * dfact(b - 1) * dfact(c - 1) / dfact(a + b + c + 1);
}

// Degrees in the order of nominal_points and leb, with which they are indexed together.
constexpr int degree[9] = {7, 11, 17, 23, 29, 35, 41, 53, 59};

void check_grid(const std::vector<double>& g, std::int64_t n, int deg, const char* what) {
    // Points are stored flat as x, y, z, weight. A wrong size has to leave this function at once,
    // because the loops below index by n.
    ASSERT_EQ(static_cast<std::int64_t>(g.size()), 4 * n);
    double wsum = 0.0;
    for (std::int64_t p = 0; p < n; ++p) {
        const double* q = g.data() + 4 * p;
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 1.0, 1e-14);
        wsum += q[3];
    }
    EXPECT_NEAR(wsum, 4 * pi, 1e-12) << what << n;
    // Powers of each coordinate once, so the moments up to degree 59 stay cheap.
    const std::size_t np = static_cast<std::size_t>(n), d1 = static_cast<std::size_t>(deg + 1);
    // The power table keeps the values of one coordinate and one exponent together over the
    // points, so the innermost loops run through contiguous memory.
    std::vector<double> pw(3 * np * d1);
    for (std::size_t p = 0; p < np; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            double v = 1.0;
            // v is multiplied after the store, so exponent 0 holds 1 and exponent e holds the e-th
            // power.
            for (std::size_t e = 0; e < d1; ++e, v *= g[4 * p + c]) {
                pw[(c * d1 + e) * np + p] = v;
            }
        }
    }
    std::vector<double> wab(np);
    double worst = 0.0;
    for (int a = 0; a <= deg; ++a) {
        for (int b = 0; a + b <= deg; ++b) {
            const double* xa = &pw[(0 * d1 + static_cast<std::size_t>(a)) * np];
            const double* yb = &pw[(1 * d1 + static_cast<std::size_t>(b)) * np];
            for (std::size_t p = 0; p < np; ++p) {
                // The product of weight, x^a and y^b is shared by the whole loop over c. Degree 59
                // has 37820 monomials, so this saves much of the work.
                wab[p] = g[4 * p + 3] * xa[p] * yb[p];
            }
            for (int c = 0; a + b + c <= deg; ++c) {
                const double* zc = &pw[(2 * d1 + static_cast<std::size_t>(c)) * np];
                double s = 0.0;
                for (std::size_t p = 0; p < np; ++p) {
                    s += wab[p] * zc[p];
                }
                // Keeping the largest deviation gives one failure per grid instead of one for each
                // monomial.
                worst = std::max(worst, std::abs(s - sphere_monomial(a, b, c)));
            }
        }
    }
    EXPECT_LT(worst, 1e-12) << what << " " << n << " points, degree " << deg;
}

TEST(Gitter, LebedevGridsIntegrateMonomialsToTheirDegreeUnturnedAndTurned) {
    // c2v leaves the grids as they are, while c3v and d3h turn them. A rotation maps polynomials
    // to polynomials of the same degree, so the same bounds must hold.
    for (const char* symbol : {"c2v ", "c3v ", "d3h "}) {
        qx::spherical_grids g;
        const std::string out = qx_test::stdout_of([&] { qx::gitter(g, 0, 0, 0, symbol, std::cout); });
        for (int i = 0; i < 9; ++i) {
            check_grid(g.leb[static_cast<std::size_t>(i)], qx::lebedev::nominal_points[i], degree[i], symbol);
        }
    }
}

TEST(Gitter, RotationLinesAndTheTurnedGridKeepsTheThreefoldAxis) {
    // Symbols with a twofold or fourfold main axis print nothing. "c3" appears with and without
    // padding because both spellings must be recognised.
    struct {
        const char* symbol;
        const char* line;
    } cases[] = {{"c2v ", ""},   {"d2h ", ""}, {"oh  ", ""}, {"td  ", ""},
                 {"c3", "grid rotated due to c3 or c6 main axis\n"},
                 {"c3  ", "grid rotated due to c3 or c6 main axis\n"},
                 {"d3h ", "grid rotated due to d3 symmetry\n"}};
    for (auto c : cases) {
        qx::spherical_grids g;
        EXPECT_EQ(qx_test::stdout_of([&] { qx::gitter(g, 0, 0, 0, c.symbol, std::cout); }), c.line)
            << c.symbol;
    }
    qx::spherical_grids g;
    qx_test::stdout_of([&] { qx::gitter(g, 0, 0, 0, "c3v ", std::cout); });
    const auto& p = g.leb[0];
    // Searches by distance and not by equality, since rotated coordinates carry rounding errors.
    auto has = [&](double x, double y, double z) {
        for (std::size_t k = 0; k < p.size(); k += 4) {
            if (std::hypot(p[k] - x, p[k + 1] - y, p[k + 2] - z) < 1e-12) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(0, 0, 1));
    // A grid of octahedral symmetry has its threefold axes along the cube diagonals, so without
    // the turn a rotation by 120 degrees about z would not map it onto itself. Finding the image
    // of each point is enough, as a rotation cannot send two points to the same place.
    const double c = std::cos(2 * pi / 3), s = std::sin(2 * pi / 3);
    for (std::size_t k = 0; k < p.size(); k += 4) {
        EXPECT_TRUE(has(c * p[k] - s * p[k + 1], s * p[k] + c * p[k + 1], p[k + 2]));
    }
}

TEST(Lbtgrd, ProductGridCountsPolesAndWeights) {
    std::int64_t counted = 0, stored = 0;
    std::vector<double> none(4, 9.0);
    // A capacity of 1 asks for the count alone: the total comes back in counted and the array
    // stays untouched.
    qx::lbtgrd(none.data(), 1, 25, 48, counted);
    EXPECT_EQ(none, std::vector<double>(4, 9.0));
    // 12 rings above the equator: the first (the pole) one azimuth, then 48 each; an equator of 48.
    EXPECT_EQ(counted, 852);
    // Room for 2000 points is ample: even full rings of 48 would give 2 * (1 + 11 * 48) + 48 =
    // 1106, and the 852 counted show that some rings hold fewer.
    std::vector<double> g(4 * 2000);
    qx::lbtgrd(g.data(), 2000, 25, 48, stored);
    // Both calls must agree, as a caller can size its array from the counting call.
    EXPECT_EQ(stored, counted);
    double wsum = 0.0;
    int poles = 0;
    for (std::int64_t p = 0; p < stored; ++p) {
        wsum += g[static_cast<std::size_t>(4 * p + 3)];
        // Each pole must appear as one point and not as a ring of coinciding ones.
        poles += std::abs(std::abs(g[static_cast<std::size_t>(4 * p + 2)]) - 1.0) < 1e-15 ? 1 : 0;
    }
    EXPECT_EQ(poles, 2);
    EXPECT_NEAR(wsum, 4 * pi, 1e-12);
    // Gauss-Lobatto with 25 nodes is exact to degree 47 in cos(theta).
    double z8 = 0.0;
    for (std::int64_t p = 0; p < stored; ++p) {
        z8 += g[static_cast<std::size_t>(4 * p + 3)] * std::pow(g[static_cast<std::size_t>(4 * p + 2)], 8);
    }
    EXPECT_NEAR(z8, sphere_monomial(0, 0, 8), 1e-12);

    // an odd azimuth count: the equator of an odd rule is raised to an even count, no other ring exceeds it
    std::int64_t odd = 0;
    qx::lbtgrd(g.data(), 2000, 25, 47, odd);
    std::map<double, int> rings;
    for (std::int64_t p = 0; p < odd; ++p) {
        // Grouping by the exact double works if the points of a ring share an identical z, which
        // the count of 25 rings confirms.
        ++rings[g[static_cast<std::size_t>(4 * p + 2)]];
    }
    EXPECT_EQ(rings.size(), 25u);
    // The equator must lie at exactly 0.0. The size is checked first because operator[] would add
    // a missing key.
    EXPECT_EQ(rings[0.0], 48);
    for (const auto& [z, count] : rings) {
        if (z != 0.0) {
            EXPECT_LE(count, 47) << z;
        }
    }

    std::int64_t n = 0;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::lbtgrd(g.data(), 2000, 100, 48, n); }), " dimensions in lobgrd");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::lbtgrd(g.data(), 2000, 101, 48, n); }), " dimension in lbtgrd");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::lbtgrd(g.data(), 2000, 1, 48, n); }), " ntheta below 2 in lbtgrd");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::lbtgrd(g.data(), 2000, 25, 0, n); }), " nphi below 1 in lbtgrd");
    // A capacity of 100 is treated as a real limit, unlike 1, and is too small for the 852 points.
    EXPECT_EQ(qxtest::fatal_text([&] { qx::lbtgrd(g.data(), 100, 25, 48, n); }), " mxgrd too small in lbtgrd");
}

TEST(Legend, PolynomialValues) {
    double r[10];
    for (int k = 1; k <= 10; ++k) {
        // The caller supplies the reciprocals, with 1 / k at index k - 1.
        r[k - 1] = 1.0 / k;
    }
    double p = 0.0;
    qx::legend(2, 0.5, p, r);
    EXPECT_DOUBLE_EQ(p, -0.125);
    qx::legend(1, 0.3, p, r);
    EXPECT_DOUBLE_EQ(p, 0.3);
    // pd(n, x) is (1 - x^2) P_n'(x) / n, so for n = 1 it is 1 - x^2 = 0.91, and the case n = 3
    // below gives 0.84 * (-0.3) / 3 = -0.084.
    EXPECT_DOUBLE_EQ(qx::pd(1, 0.3, r), 1.0 - 0.09);
    // (1 - x^2) P_3'(x) / 3 with P_3' = (15 x^2 - 3)/2
    EXPECT_NEAR(qx::pd(3, 0.4, r), (1 - 0.16) * (15 * 0.16 - 3) / 2 / 3, 1e-15);
}

} // namespace
