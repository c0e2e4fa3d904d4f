/*
 * Derives angles in radians, a bond length and the derivatives of an angle from Cartesian
 * positions and atom parameters. Atom numbers count from 1, and phi calls theta for the two angles
 * along its chain. Results depend on the arguments alone. Atoms that span a direction must not
 * coincide, since its length serves as a divisor.
 */
#include "ufflib/internal_coords.hpp"

#include <algorithm>
#include <cmath>

namespace qx::uff {

namespace {

constexpr double two_pi = 6.283185307179586;

const double* at(const double* xyz, std::int64_t a) {
    return xyz + 3 * (a - 1);
}

void diff(const double* a, const double* b, double* d) {
    for (int k = 0; k < 3; ++k)
        d[k] = a[k] - b[k];
}

// A cosine within 1e-14 of +-1 becomes exactly +-1, so that straight angles come out as 0 or pi.
double clamp_cos(double c) {
    if (std::abs(std::abs(c) - 1.0) < 1e-14) return c < 0.0 ? -1.0 : 1.0;
    return c;
}

} // namespace

void vunit(const double* a, const double* b, double* u, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t k = 0; k < n; ++k) {
        u[k] = a[k] - b[k];
        s += u[k] * u[k];
    }
    s = std::sqrt(s);
    for (std::int64_t k = 0; k < n; ++k)
        u[k] /= s;
}

// The apex is the last atom, j; p and q are the ends.
double theta(const double* xyz, std::int64_t, std::int64_t p, std::int64_t q, std::int64_t j) {
    double u[3], w[3];
    diff(at(xyz, p), at(xyz, j), u);
    diff(at(xyz, q), at(xyz, j), w);
    vecnorm(u, 3, 1);
    vecnorm(w, 3, 1);
    return std::acos(clamp_cos(sprod(u, w, 3)));
}

double phi(const double* xyz, std::int64_t n, std::int64_t a, std::int64_t i, std::int64_t t, std::int64_t c,
           double& theta1, double& theta2) {
    double b1[3], b2[3], b3[3], n1[3], n2[3], x23[3];
    diff(at(xyz, i), at(xyz, a), b1);
    diff(at(xyz, t), at(xyz, i), b2);
    diff(at(xyz, c), at(xyz, t), b3);
    crossprod(b2, b3, x23);
    // The sign of this triple product tells which way the chain is twisted, which an arccosine,
    // limited to 0 to pi, cannot.
    const double s = sprod(b1, x23, 3);
    theta1 = theta(xyz, n, a, t, i);
    theta2 = theta(xyz, n, i, c, t);
    crossprod(b1, b2, n1);
    crossprod(b2, b3, n2);
    vecnorm(n1, 3, 1);
    vecnorm(n2, 3, 1);
    double f = std::acos(clamp_cos(sprod(n1, n2, 3)));
    // Extends the range towards 2 pi: an arccosine of 1.0 with negative s becomes 5.283. The
    // margin keeps a planar chain at 0 or pi despite rounding in s.
    if (s < -1e-14) f = two_pi - f;
    return f;
}

double omega(const double* xyz, std::int64_t, std::int64_t i, std::int64_t j, std::int64_t k,
             std::int64_t l) {
    double u[3], w[3], m[3], e[3];
    diff(at(xyz, i), at(xyz, j), u);
    diff(at(xyz, k), at(xyz, j), w);
    crossprod(u, w, m);
    vecnorm(m, 3, 1);
    diff(at(xyz, l), at(xyz, i), e);
    vecnorm(e, 3, 1);
    // A bond along the normal of the plane of the other two (a centre whose axis bond stands perpendicular
    // to that plane) gives a product of unit vectors of +-1, which rounding can push past it; the arcsine
    // would be NaN.
    return std::asin(std::clamp(sprod(m, e, 3), -1.0, 1.0));
}

double natbond(double r1i, double r1j, double xii, double xij, double bo) {
    // A bond order of 1 changes nothing, its logarithm being 0, and a higher one shortens the
    // bond; bo must be positive. With r1i = r1j = 1, equal xii and xij and bo = 2, rbo is -0.185
    // and the result 1.815.
    const double rbo = -0.1332 * (r1i + r1j) * std::log(bo);
    const double d = std::sqrt(xii) - std::sqrt(xij);
    const double ren = r1i * r1j * d * d / (xii * r1i + xij * r1j);
    return r1i + r1j + rbo - ren;
}

void dthetadr(const double* u, const double* v, double sin_theta, double cos_theta, double s, double* dapex,
              double* d1, double* d2) {
    double uu[3] = {u[0], u[1], u[2]}, vv[3] = {v[0], v[1], v[2]};
    const double a = vecnorm(uu, 3, 0), b = vecnorm(vv, 3, 0);
    double f;
    // For a straight or zero angle 1 / sin_theta would divide by zero; the magnitude of the
    // caller's s, with the sign of the cosine, takes its place.
    if (std::abs(sin_theta) <= 1e-14)
        f = (cos_theta < 0.0 ? -1.0 : 1.0) * std::abs(s) / (a * b);
    else
        f = 1.0 / (sin_theta * a * b);
    for (int k = 0; k < 3; ++k) {
        d1[k] = f * (cos_theta * (b / a) * u[k] - v[k]);
        d2[k] = f * (cos_theta * (a / b) * v[k] - u[k]);
        // Equals minus the sum of d1 and d2, because shifting all three atoms together leaves the
        // angle unchanged.
        dapex[k] = f * (u[k] + v[k] - cos_theta * (b * b * u[k] + a * a * v[k]) / (a * b));
    }
}

} // namespace qx::uff
