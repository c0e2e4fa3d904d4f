// The shell kernel: values against x^a y^b z^c sum c exp(-a r^2) written out with std::pow, first and
// second derivatives against central differences of those values, and the primitive cut.
#include "utilmod/shell_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using i64 = std::int64_t;
using qx::cartesian_exponents;

constexpr double keep_all = std::numeric_limits<double>::infinity();

struct primitive_list {
    std::vector<double> c, a;
};

// The contracted component at (x, y, z), straight from its definition.
double direct(const cartesian_exponents& e, const primitive_list& p, double x, double y, double z) {
    double radial = 0.0;
    for (std::size_t k = 0; k < p.a.size(); ++k) radial += p.c[k] * std::exp(-p.a[k] * (x * x + y * y + z * z));
    return std::pow(x, e.a) * std::pow(y, e.b) * std::pow(z, e.c) * radial;
}

// The kernel's order-2 records of the components comps at one point.
std::vector<std::vector<double>> records(const std::vector<cartesian_exponents>& comps, const primitive_list& p,
                                         double x, double y, double z, double cut = keep_all) {
    int l = 0;
    for (const auto& e : comps) l = std::max(l, e.a + e.b + e.c);
    const double d[3] = {x, y, z}, s = x * x + y * y + z * z;
    std::vector<double> out(10 * comps.size(), std::nan(""));
    qx::shell_on_points<2, true>(1, i64(p.a.size()), l, i64(comps.size()), &s, p.c.data(), p.a.data(), d, cut,
                                 out.data(), [&](i64 q) { return comps[std::size_t(q)]; });
    std::vector<std::vector<double>> r;
    for (std::size_t q = 0; q < comps.size(); ++q) r.emplace_back(out.begin() + 10 * q, out.begin() + 10 * (q + 1));
    return r;
}

std::vector<double> record(const cartesian_exponents& e, const primitive_list& p, double x, double y, double z,
                           double cut = keep_all) {
    return records({e}, p, x, y, z, cut)[0];
}

struct shell_case {
    const char* name;
    cartesian_exponents e;
    primitive_list p;
    double x, y, z;
};

// s to h components (the h one runs the kernel past the closed-form sizes), contracted and single
// primitives, points with a zero coordinate and on the centre.
const shell_case cases[] = {
    {"s contracted", {0, 0, 0}, {{0.4, 0.7}, {3.1, 0.45}}, 0.3, -0.2, 0.5},
    {"px", {1, 0, 0}, {{1.2}, {0.8}}, 0.6, 0.1, -0.4},
    {"pz on the xy plane", {0, 0, 1}, {{1.0, -0.3}, {1.5, 0.3}}, 0.4, -0.7, 0.0},
    {"dxy", {1, 1, 0}, {{0.9}, {0.6}}, -0.5, 0.8, 0.2},
    {"dzz", {0, 0, 2}, {{0.5, 0.5}, {2.0, 0.25}}, 0.2, 0.3, -0.9},
    {"fxyz", {1, 1, 1}, {{1.1}, {0.7}}, 0.4, -0.6, 0.3},
    {"gxxyz", {2, 1, 1}, {{0.8, 0.2}, {1.3, 0.35}}, -0.3, 0.7, 0.5},
    {"hxxxyy", {3, 2, 0}, {{1.0}, {0.5}}, 0.9, -0.4, 0.6},
    {"px on the centre", {1, 0, 0}, {{1.2}, {0.8}}, 0.0, 0.0, 0.0},
};

TEST(ShellValues, RecordsAreTheValueAndItsDerivatives) {
    const double h = 1e-3;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const auto rec = record(t.e, t.p, t.x, t.y, t.z);
        const double v = direct(t.e, t.p, t.x, t.y, t.z);
        EXPECT_NEAR(rec[0], v, 1e-14 * std::max(1.0, std::abs(v)));
        const double r[3] = {t.x, t.y, t.z};
        auto at = [&](int i, double di, int j, double dj) {
            double q[3] = {r[0], r[1], r[2]};
            q[i] += di;
            q[j] += dj;
            return direct(t.e, t.p, q[0], q[1], q[2]);
        };
        // fourth-order central differences
        auto d1 = [&](int i) {
            return (-at(i, 2 * h, i, 0) + 8 * at(i, h, i, 0) - 8 * at(i, -h, i, 0) + at(i, -2 * h, i, 0)) / (12 * h);
        };
        auto d2 = [&](int i, int j) {
            if (i == j)
                return (-at(i, 2 * h, i, 0) + 16 * at(i, h, i, 0) - 30 * v + 16 * at(i, -h, i, 0) -
                        at(i, -2 * h, i, 0)) /
                       (12 * h * h);
            const double k = 1e-4; // the mixed difference is of second order only
            return (at(i, k, j, k) - at(i, k, j, -k) - at(i, -k, j, k) + at(i, -k, j, -k)) / (4 * k * k);
        };
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rec[std::size_t(1 + i)], d1(i), 1e-9) << "d" << i;
        const int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(rec[std::size_t(4 + k)], d2(pair[k][0], pair[k][1]), 1e-6) << "d2 " << k;
    }
}

// The records of all components of a d shell in one call equal those of each component alone, in the
// order of the list the caller hands in.
TEST(ShellValues, EveryComponentOfAShellInOneCall) {
    const std::vector<cartesian_exponents> d = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    const primitive_list p{{0.6, 0.4}, {1.7, 0.3}};
    const double x = 0.35, y = -0.55, z = 0.8;
    const auto all = records(d, p, x, y, z);
    for (std::size_t q = 0; q < d.size(); ++q) EXPECT_EQ(all[q], record(d[q], p, x, y, z)) << q;
}

// A primitive with a r^2 above the cut is left out of every entry of the record; where every primitive
// is above it the record is zeros.
TEST(ShellValues, PrimitiveCutLeavesOutTheTightPrimitives) {
    const cartesian_exponents e{1, 0, 1};
    const primitive_list both{{0.9, 0.5}, {40.0, 0.6}}, diffuse{{0.5}, {0.6}};
    const double x = 0.7, y = 0.3, z = -0.6; // r^2 = 0.94: a r^2 = 37.6 and 0.564
    EXPECT_EQ(record(e, both, x, y, z, 32.2), record(e, diffuse, x, y, z));
    EXPECT_NE(record(e, both, x, y, z), record(e, diffuse, x, y, z));
    EXPECT_EQ(records({e}, both, x, y, z, 0.5)[0], std::vector<double>(10, 0.0));
}

} // namespace
