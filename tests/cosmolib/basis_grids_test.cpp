// Sphere grids of the cavity: the icosahedron construction for every admissible size, its refusals, and
// the stored 1082-point basis grid against the properties it was made to have.
#include "cosmolib/basis_grids.hpp"
#include "cosmolib/cosmo_quantities.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <tuple>

namespace {

using i64 = std::int64_t;

// Chord length between points a and b of a grid stored as x, y, z triples. Point 2, for example,
// starts at index 3 * (2 - 1) = 3.
double dist(const std::vector<double>& g, i64 a, i64 b) { // columns from 1
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += std::pow(g[std::size_t(3 * (a - 1) + c)] - g[std::size_t(3 * (b - 1) + c)], 2);
    return std::sqrt(s);
}

TEST(Dvfill, TwelveAreTheIcosahedronVertices) {
    const auto g = qx::cosmo::dvfill(12);
    ASSERT_EQ(g.size(), 36u);
    EXPECT_EQ(g[0], -1.0);
    EXPECT_EQ(g[1], 0.0);
    EXPECT_EQ(g[2], 0.0);
    // Index 33 is the x of point 12, so the first and last vertices are the opposite poles on the
    // x axis.
    EXPECT_EQ(g[33], 1.0);
    EXPECT_EQ(g[34], 0.0);
    EXPECT_EQ(g[35], 0.0);
    // every vertex has five neighbours at the icosahedron's edge angle arctan 2 = 63.4349 degrees
    const double edge = std::atan(2.0);
    for (i64 a = 1; a <= 12; ++a) {
        int neighbours = 0;
        for (i64 b = 1; b <= 12; ++b) {
            if (b == a) continue;
            const double d = dist(g, a, b);
            // A chord d between unit vectors subtends the angle 2 asin(d/2); the edge chord 1.0515
            // gives 1.1071 rad. The other vertices lie at about 116.57 and 180 degrees, far
            // outside the tolerance.
            const double ang = 2.0 * std::asin(d / 2.0);
            if (std::abs(ang - edge) < 1e-6) ++neighbours;
        }
        EXPECT_EQ(neighbours, 5) << a;
    }
    EXPECT_NEAR(edge * 180.0 / std::numbers::pi, 63.4349, 1e-4);
}

TEST(Dvfill, ThirtyTwoAddTheFaceCentres) {
    const auto g12 = qx::cosmo::dvfill(12);
    const auto g = qx::cosmo::dvfill(32);
    // Vertex numbers, from 1, of the twenty faces, in the order in which the builder appends their
    // centres: row f describes point 13 + f. Reordering the rows breaks the comparison below.
    const int faces[20][3] = {{1, 2, 3},   {1, 3, 4},   {1, 4, 5},  {1, 5, 6},  {1, 6, 2},   {12, 11, 10}, {12, 10, 9},
                              {12, 9, 8},  {12, 8, 7},  {12, 7, 11}, {2, 3, 7},  {3, 4, 8},   {4, 5, 9},    {5, 6, 10},
                              {6, 2, 11},  {7, 8, 3},   {8, 9, 4},  {9, 10, 5}, {10, 11, 6}, {11, 7, 2}};
    for (int k = 0; k < 36; ++k) EXPECT_EQ(g[std::size_t(k)], g12[std::size_t(k)]);
    for (int f = 0; f < 20; ++f) {
        double c[3], r = 0.0;
        for (int x = 0; x < 3; ++x) {
            c[x] = 0.0;
            // The sum of the three corner vectors already points at the face centre, so dividing
            // by its length is enough and no mean is needed.
            for (int v = 0; v < 3; ++v) c[x] += g12[std::size_t(3 * (faces[f][v] - 1) + x)];
            r += c[x] * c[x];
        }
        for (int x = 0; x < 3; ++x) EXPECT_NEAR(g[std::size_t(3 * (12 + f) + x)], c[x] / std::sqrt(r), 1e-15) << f;
    }
}

TEST(Dvfill, EveryAdmissibleSizeGivesDistinctBalancedUnitVectors) {
    // The sizes up to 5000 of the form 10 * 3^k * 4^l + 2: 32 is 10*3 + 2, 42 is 10*4 + 2 and 122
    // is 10*3*4 + 2. The sweep below checks both directions, that these are admitted and that the
    // numbers between them are not.
    const i64 sizes[] = {12, 32, 42, 92, 122, 162, 272, 362, 482, 642, 812, 1082, 1442, 1922, 2432, 2562, 3242, 4322};
    for (i64 n = 2; n <= 5000; ++n)
        EXPECT_EQ(qx::cosmo::admissible_grid_size(n),
                  std::find(std::begin(sizes), std::end(sizes), n) != std::end(sizes))
            << n;
    for (i64 n : sizes) {
        SCOPED_TRACE(n);
        const auto g = qx::cosmo::dvfill(n);
        ASSERT_EQ(g.size(), std::size_t(3 * n));
        double s[3] = {0, 0, 0};
        std::set<std::tuple<long, long, long>> seen;
        for (i64 k = 0; k < n; ++k) {
            const double* p = &g[std::size_t(3 * k)];
            EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0, 1e-14);
            for (int x = 0; x < 3; ++x) s[x] += p[x];
            // Points whose coordinates round to the same millionths collapse into one entry, so a
            // set of full size shows that no point repeats.
            seen.insert({std::lround(p[0] * 1e6), std::lround(p[1] * 1e6), std::lround(p[2] * 1e6)});
        }
        EXPECT_EQ(seen.size(), std::size_t(n));
        // The length of the mean vector: a balanced grid has its centroid at the origin.
        EXPECT_LE(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / double(n), 1e-8);
        EXPECT_EQ(g[0], -1.0);
        // Points 1 and 12 stay the two poles at every size, because the vertices come first.
        EXPECT_EQ(g[33], 1.0);
    }
}

// Large grids keep their count and unit length; between the admitted sizes and beyond eleven divisions
// by 3 or by 4 the builder refuses.
TEST(Dvfill, LargeGridsAndTheSizesBetween) {
    // These are 10*4^7 + 2 and 10*3^9 + 2, one grid for each kind of division. The worst deviation
    // is gathered first so that a failure gives one message per grid, not one per point.
    for (i64 n : {163842, 196832}) {
        const auto g = qx::cosmo::dvfill(n);
        ASSERT_EQ(g.size(), std::size_t(3 * n));
        double worst = 0.0;
        for (i64 k = 0; k < n; ++k) {
            const double* p = &g[std::size_t(3 * k)];
            worst = std::max(worst, std::abs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 1.0));
        }
        EXPECT_LT(worst, 1e-14) << n;
    }
    // The first three lie beside an admitted size: 163852 is 10*16385 + 2, and 16385 is no product
    // of threes and fours. The last is 10*3^12 + 2, which has the right form but one division by 3
    // too many.
    for (i64 n : {163841, 163843, 163852, 5314412})
        EXPECT_FALSE(qx::cosmo::admissible_grid_size(n)) << n;
    EXPECT_TRUE(qx::cosmo::admissible_grid_size(1771472)); // 10*3^11 + 2
}

TEST(Dvfill, InadmissibleSizesStop) {
    for (i64 n : {2, 13, 100, 1000, 163843}) {
        testing::internal::CaptureStdout();
        EXPECT_THROW(qx::cosmo::dvfill(n), qx::fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        // The message is expected in two spellings, with two spaces after the colon and with one.
        // Neither contains the other, so both must have been printed.
        EXPECT_NE(out.find("value of nppa not allowed:  it must be 10*3**k*4**l+2\n"), std::string::npos) << n;
        EXPECT_NE(out.find("value of nppa not allowed: it must be 10*3**k*4**l+2"), std::string::npos) << n;
    }
}

// The stored basis grid: the order of dvfill(1082) turned by about 17.2 degrees about z, its characteristic
// rows, the deviations from the turned construction and the nearest-neighbour spacing.
TEST(Basgrd, StoredGridHasItsProperties) {
    const auto t = qx::cosmo::basgrd_init();
    const auto c = qx::cosmo::dvfill(1082);
    ASSERT_EQ(t.size(), 3u * 1082);
    const std::vector<std::tuple<int, double, double, double>> rows = {
        {1, -0.9549128, 0.2968866, 0.0000845},   {2, -0.5933439, -0.4098201, 0.6928135},
        {3, -0.6722710, -0.6644925, -0.3263454}, {4, -0.4107225, 0.1818896, -0.8934334},
        {5, -0.1706614, 0.9588254, -0.2269988},  {6, -0.2833310, 0.5939016, 0.7529970},
        {7, 0.1705895, -0.9588512, 0.2269441},   {8, 0.2833210, -0.5939103, -0.7529939},
        {9, 0.5932725, 0.4096061, -0.6930012},   {10, 0.6725665, 0.6645031, 0.3257145},
        {11, 0.4108047, -0.1817824, 0.8934174},  {12, 0.9544481, -0.2983769, -0.0000335},
        {13, -0.9731867, 0.1833445, 0.1388970},  {163, -0.9964999, -0.0171828, 0.0818091},
        {363, -0.9812591, 0.1906010, 0.0283154}, {783, -0.9946661, 0.0869798, 0.0554418},
        {1082, 0.1170362, -0.8946752, 0.4311134}};
    // Row numbers count from 1, and the stored decimals must match exactly, without a tolerance.
    for (const auto& [r, x, y, z] : rows) {
        EXPECT_EQ(t[std::size_t(3 * (r - 1))], x) << r;
        EXPECT_EQ(t[std::size_t(3 * (r - 1) + 1)], y) << r;
        EXPECT_EQ(t[std::size_t(3 * (r - 1) + 2)], z) << r;
    }
    // The start value 9.0 exceeds any distance on the unit sphere, which is at most about 2, so
    // the first real distance replaces it.
    double dev_vertex = 0.0, dev_other = 0.0, sum2 = 0.0, nn_min = 9.0, nn_max = 0.0;
    for (int k = 0; k < 1082; ++k) {
        const double* p = &t[std::size_t(3 * k)];
        const double* q = &c[std::size_t(3 * k)];
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        EXPECT_NEAR(len, 1.0, 7e-8) << k + 1;
        // The constructed point turned about z with cosine 0.9553 and sine 0.2957. Vertex 1 at
        // (-1, 0, 0) goes to (-0.9553, 0.2957, 0), close to stored row 1. The four-digit factors
        // stretch the vector slightly, hence the division by its length tl below.
        double tr[3] = {0.9553 * q[0] + 0.2957 * q[1], -0.2957 * q[0] + 0.9553 * q[1], q[2]};
        const double tl = std::sqrt(tr[0] * tr[0] + tr[1] * tr[1] + tr[2] * tr[2]);
        double d = 0.0;
        for (int x = 0; x < 3; ++x) d += std::pow(p[x] - tr[x] / tl, 2);
        d = std::sqrt(d);
        (k < 12 ? dev_vertex : dev_other) = std::max(k < 12 ? dev_vertex : dev_other, d);
        sum2 += d * d;
        double nn = 9.0;
        // Every other point is tried; without the j != k test the distance of a point to itself
        // would make the minimum zero.
        for (int j = 0; j < 1082; ++j)
            if (j != k) nn = std::min(nn, dist(t, k + 1, j + 1));
        nn_min = std::min(nn_min, nn);
        nn_max = std::max(nn_max, nn);
    }
    EXPECT_LE(dev_vertex, 0.003);
    EXPECT_LE(dev_other, 0.043);
    EXPECT_NEAR(std::sqrt(sum2 / 1082.0), 0.023, 0.0005);
    // Together the two bounds confine the nearest-neighbour distance of every point to the range
    // 0.1065 to 0.1133, so the grid has neither clusters nor isolated points.
    EXPECT_GE(nn_min, 0.1065);
    EXPECT_LE(nn_max, 0.1133);
    // Size 1082 returns the stored table, whereas 1442 returns the plain construction.
    EXPECT_EQ(qx::cosmo::basis_grid(1082), t);
    EXPECT_EQ(qx::cosmo::basis_grid(1442), qx::cosmo::dvfill(1442));
}

} // namespace
