// Internal coordinates, natural bond length and the coordinate-line parser.
#include "support/fatal_capture.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/coord_line.hpp"
#include "ufflib/internal_coords.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qx::uff;

TEST(UffInternal, ThetaAtStraightAndFoldedAngles) {
    // apex in the middle of a straight line, then at one end; the last a right angle
    const double line[] = {-1.3, 0, 0, 0, 0, 0, 2.1, 0, 0};
    EXPECT_EQ(theta(line, 3, 1, 3, 2), M_PI);
    EXPECT_EQ(theta(line, 3, 2, 3, 1), 0.0);
    const double right[] = {1, 0, 0, 0, 0, 0, 0, 2, 0};
    EXPECT_NEAR(theta(right, 3, 1, 3, 2), M_PI / 2, 1e-15);
    // coincident atoms: the zero vector stays unnormalised
    const double same[] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_NEAR(theta(same, 3, 1, 3, 2), M_PI / 2, 1e-15);
}

TEST(UffInternal, PhiRangeAndBondAngles) {
    // a-i-t-c with i-t along x; a in the xy plane at +y
    auto phi_of = [](double cy, double cz) {
        const double x[] = {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, cy, cz};
        double t1 = 0, t2 = 0;
        const double f = phi(x, 4, 1, 2, 3, 4, t1, t2);
        EXPECT_NEAR(t1, M_PI / 2, 1e-14);
        return f;
    };
    EXPECT_NEAR(phi_of(1, 0), 0.0, 1e-15);   // cis
    EXPECT_NEAR(phi_of(-1, 0), M_PI, 1e-15); // trans
    const double below = phi_of(1, -1e-3), above = phi_of(1, 1e-3);
    // b1 . (b2 x b3) < 0 for c moved to -z from the cis position? b1 = (0,-1,0), b2 x b3 = (1.5,0,0)x(0,1,z)
    // = (0,-1.5z,1.5): s = 1.5z, so -z gives s < 0 and phi just below 2 pi.
    EXPECT_GT(below, 2 * M_PI - 2e-3);
    EXPECT_LT(below, 2 * M_PI);
    EXPECT_GT(above, 0.0);
    EXPECT_LT(above, 2e-3);
    EXPECT_NEAR(phi_of(0, 1), M_PI / 2, 1e-14);
    // a-i-t on one line: the first normal vanishes and the torsion comes out as pi/2
    const double bent[] = {-1, 0, 0, 0, 0, 0, 1.5, 0, 0, 1.5, 1, 0.3};
    double t1 = 0, t2 = 0;
    EXPECT_NEAR(phi(bent, 4, 1, 2, 3, 4, t1, t2), M_PI / 2, 1e-14);
    EXPECT_EQ(t1, M_PI);
}

TEST(UffInternal, OmegaInPlaneAndPerpendicular) {
    const double planar[] = {0, 0, 0, 1, 0, 0, -0.5, 0.8, 0, -0.5, -0.8, 0};
    EXPECT_NEAR(omega(planar, 4, 1, 2, 3, 4), 0.0, 1e-15);
    const double up[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1.7};
    EXPECT_NEAR(std::abs(omega(up, 4, 1, 2, 3, 4)), M_PI / 2, 1e-7);
    // i, j, k on one line: no plane, the normal stays zero and the angle 0
    const double line[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0.3, 0.4, 1.2};
    EXPECT_EQ(omega(line, 4, 1, 2, 3, 4), 0.0);
}

// A centre with three bonds at right angles (a phosphine built on the axes), turned in space: the axis
// bond stands perpendicular to the plane of the other two, and rounding must not push the angle to NaN.
TEST(UffInternal, OmegaOfAPerpendicularBondIsFiniteInEveryOrientation) {
    for (int t = 0; t < 200; ++t) {
        const double a = 0.37 * t, b = 0.11 * t + 0.5, c = 0.23 * t + 1.0;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                     sc = std::sin(c);
        // rows of Rz(a) Ry(b) Rx(c)
        const double r[3][3] = {{ca * cb, ca * sb * sc - sa * cc, ca * sb * cc + sa * sc},
                                {sa * cb, sa * sb * sc + ca * cc, sa * sb * cc - ca * sc},
                                {-sb, cb * sc, cb * cc}};
        double xyz[12] = {0.3, 0.2, 0.1};
        for (int h = 0; h < 3; ++h)
            for (int i = 0; i < 3; ++i)
                xyz[3 * (h + 1) + i] = xyz[i] + 2.7 * r[i][h];
        const double w = omega(xyz, 4, 1, 2, 3, 4);
        ASSERT_TRUE(std::isfinite(w)) << "orientation " << t;
        EXPECT_NEAR(std::abs(w), M_PI / 2, 1e-7) << "orientation " << t;
    }
}

TEST(UffInternal, NatbondClosedForms) {
    EXPECT_DOUBLE_EQ(natbond(1.4, 1.3, 0.2, 0.2, 1.0), 2.7);
    // bond-order correction -0.1332 (ri + rj) ln 2, electronegativity correction ri rj (sqrt chi_i -
    // sqrt chi_j)^2 / (chi_i ri + chi_j rj)
    const double ri = 1.43, rj = 1.29, xi = 0.196, xj = 0.253;
    const double ren = ri * rj * std::pow(std::sqrt(xi) - std::sqrt(xj), 2) / (xi * ri + xj * rj);
    EXPECT_NEAR(natbond(ri, rj, xi, xj, 2.0), ri + rj - 0.1332 * (ri + rj) * std::log(2.0) - ren, 1e-15);
}

TEST(UffInternal, VectorHelpers) {
    double z[3] = {0, 0, 0};
    EXPECT_EQ(vecnorm(z, 3, 1), 0.0);
    EXPECT_EQ(z[0], 0.0);
    double v[3] = {3, 0, 4};
    EXPECT_EQ(vecnorm(v, 3, 1), 5.0);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    double c[3];
    const double ex[] = {1, 0, 0}, ey[] = {0, 1, 0};
    crossprod(ex, ey, c);
    EXPECT_EQ(c[2], 1.0);
}

TEST(UffInternal, DthetadrMatchesDifferencesAndSumsToZero) {
    const double x[] = {0.1, -0.2, 0.05, 1.7, 0.3, -0.4, -0.6, 1.5, 0.7}; // apex atom 1
    auto th = [](const double* p) { return theta(p, 3, 2, 3, 1); };
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = x[3 + k] - x[k];
        v[k] = x[6 + k] - x[k];
    }
    const double t = th(x);
    double d0[3], d1[3], d2[3];
    dthetadr(u, v, std::sin(t), std::cos(t), 1.0, d0, d1, d2);
    double* d[] = {d0, d1, d2};
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k) {
            double p[9], m[9];
            std::copy(x, x + 9, p);
            std::copy(x, x + 9, m);
            p[3 * a + k] += 1e-6;
            m[3 * a + k] -= 1e-6;
            EXPECT_NEAR(d[a][k], (th(p) - th(m)) / 2e-6, 1e-8);
        }
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(d0[k], -(d1[k] + d2[k]), 1e-14);
    // straight angle: the substitute keeps the vectors finite
    const double uu[] = {1, 0, 0}, vv[] = {-2, 0, 0};
    dthetadr(uu, vv, 0.0, -1.0, 3.0, d0, d1, d2);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(d0[k]) && std::isfinite(d1[k]));
}

TEST(UffCoordLine, Fields) {
    struct row {
        const char* line;
        double x, y, z;
        const char* label;
    };
    const row rows[] = {
        {"  1.0    -2.5e-1     3    c", 1.0, -0.25, 3.0, "c       "},
        {"0 0 0 carbon1x", 0, 0, 0, "carbon  "},
        {" 1.5d0 -2.0D-1 .5 c f", 1.5, -0.2, 0.5, "c f     "},
        {"-0.000 +7 12.25e1   h", 0, 7, 122.5, "h       "},
    };
    for (const auto& r : rows) {
        std::string label;
        double x, y, z;
        acz(r.line, label, x, y, z);
        EXPECT_DOUBLE_EQ(x, r.x) << r.line;
        EXPECT_DOUBLE_EQ(y, r.y) << r.line;
        EXPECT_DOUBLE_EQ(z, r.z) << r.line;
        EXPECT_EQ(label, r.label) << r.line;
    }
}

TEST(UffCoordLine, RefusesLinesItCannotRead) {
    // the last three read as reals, but no atom stands at them
    for (const char* line : {"1.0 2.0 3.0", "1.0 2.0   ", "1.0 abc 3.0 c", "", "1.0 2.0 3.0x c", "nan 0 0 c",
                             "0 -Infinity 0 c", "0 0 1e999 c"}) {
        std::string label;
        double x, y, z;
        EXPECT_NE(ufftest::fatal_text([&] { acz(line, label, x, y, z); }), "(no stop)") << line;
    }
    // a number that is not finite is named with the whole line
    std::string label;
    double x, y, z;
    EXPECT_EQ(ufftest::fatal_text([&] { acz("0 -Infinity 0 c", label, x, y, z, 8, "$coord in coord"); }),
              "$coord in coord, line \"0 -Infinity 0 c\": coordinate \"-Infinity\" is not a finite number");
}

} // namespace
