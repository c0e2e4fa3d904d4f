// The rigid-motion directions and their projection out of a packed symmetric matrix.
#include "ufflib/forcefield.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qx::uff;

// Maps a pair to its place in a lower triangle stored row by row. The swap makes (i, j) and (j, i)
// share one element: (1, 3) becomes row 3, column 1, so 3 * 4 / 2 + 1 = 7.
std::size_t packed(std::size_t i, std::size_t j) {
    if (i < j) std::swap(i, j);
    return i * (i + 1) / 2 + j;
}

TEST(UffProjection, RigidDirectionsAreOrthonormalAndRemovedFromTheMatrix) {
    // a non-planar four-atom structure: six independent rigid motions
    const std::vector<double> xyz = {0.1, 0.0, -0.2, 2.0, 0.3, 0.1, -0.4, 1.9, 0.2, 0.5, 0.6, 1.8};
    std::vector<double> q;
    rigid_directions(xyz, 4, q);
    const std::size_t n = 12;
    // Direction a occupies the n consecutive values from q[a * n], so this double loop checks the
    // full 6 x 6 overlap matrix against the unit matrix.
    for (std::size_t a = 0; a < 6; ++a)
        for (std::size_t b = 0; b < 6; ++b) {
            double s = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                s += q[a * n + i] * q[b * n + i];
            EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-13);
        }
    // a rigid rotation is among the directions: its component outside their span vanishes
    std::vector<double> rot(n);
    // Infinitesimal rotation about z: each atom moves by (-y, x, 0), and the z components keep the
    // zero they were created with.
    for (std::size_t at = 0; at < 4; ++at) {
        rot[3 * at] = -xyz[3 * at + 1];
        rot[3 * at + 1] = xyz[3 * at];
    }
    std::vector<double> rest = rot;
    for (std::size_t a = 0; a < 6; ++a) {
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            s += q[a * n + i] * rot[i];
        // Subtracting each overlap separately removes the whole projection only because the
        // directions are orthonormal, as checked above.
        for (std::size_t i = 0; i < n; ++i)
            rest[i] -= s * q[a * n + i];
    }
    for (double v : rest)
        EXPECT_NEAR(v, 0.0, 1e-13);

    std::vector<double> h(n * (n + 1) / 2);
    // The sine fill has no built-in rigid-motion null space, so the zero products below must come
    // from the projection.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j)
            h[packed(i, j)] = std::sin(1.0 + 0.7 * double(i) + 1.3 * double(j));
    // dsyprj overwrites the packed matrix in place; the dense comparison at the end needs the
    // unprojected values.
    std::vector<double> orig = h;
    dsyprj(12, 6, q.data(), 12, h.data());
    // H q = 0 for each removed direction, and a direction orthogonal to all of them keeps H v
    for (std::size_t a = 0; a < 6; ++a)
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                s += h[packed(i, k)] * q[a * n + k];
            EXPECT_NEAR(s, 0.0, 1e-12);
        }
    // projecting twice changes nothing
    std::vector<double> again = h;
    dsyprj(12, 6, q.data(), 12, again.data());
    for (std::size_t i = 0; i < h.size(); ++i)
        EXPECT_NEAR(again[i], h[i], 1e-12);
    // (1 - P) H (1 - P) against the dense product
    std::vector<double> pm(n * n);
    // pm is symmetric, so pm[l * n + j] below serves as the right-hand factor without a transpose.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double s = i == j ? 1.0 : 0.0;
            for (std::size_t a = 0; a < 6; ++a)
                s -= q[a * n + i] * q[a * n + j];
            pm[i * n + j] = s;
        }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t l = 0; l < n; ++l)
                    s += pm[i * n + k] * orig[packed(k, l)] * pm[l * n + j];
            EXPECT_NEAR(h[packed(i, j)], s, 1e-12);
        }
}

// All three atoms lie on the z axis, so turning about z moves none of them: three translations and
// two rotations remain.
TEST(UffProjection, LinearMoleculeLeavesOneRotationColumnZero) {
    const std::vector<double> xyz = {0, 0, -2.2, 0, 0, 0, 0, 0, 2.2};
    std::vector<double> q;
    rigid_directions(xyz, 3, q);
    int zero = 0;
    for (std::size_t a = 0; a < 6; ++a) {
        double s = 0.0;
        for (std::size_t i = 0; i < 9; ++i)
            s += q[a * 9 + i] * q[a * 9 + i];
        // The comparison with zero is exact: a column of leftover rounding noise, scaled or not,
        // would not count as the missing rotation.
        EXPECT_TRUE(std::abs(s - 1.0) < 1e-13 || s == 0.0);
        zero += s == 0.0;
    }
    EXPECT_EQ(zero, 1);
}

} // namespace
