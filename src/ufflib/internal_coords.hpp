#pragma once
// Internal coordinates of the force field from Cartesian coordinates (bohr, atom a at 3(a-1)+1..3),
// atoms counted from 1, angles in radians, and the small vector helpers they rest on.
#include <cmath>
#include <cstdint>

namespace qx::uff {

// u = (a - b) / |a - b| over n elements.
void vunit(const double* a, const double* b, double* u, std::int64_t n);
// The small helpers are inline: the non-bonded distances alone are thousands of calls per evaluation.
inline double sprod(const double* a, const double* b, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t k = 0; k < n; ++k)
        s += a[k] * b[k];
    return s;
}
// |v|; with norm_switch > 0 and |v| > 1e-8, v becomes v / |v|.
inline double vecnorm(double* v, std::int64_t n, std::int64_t norm_switch) {
    const double r = std::sqrt(sprod(v, v, n));
    if (norm_switch > 0 && r > 1e-8)
        for (std::int64_t k = 0; k < n; ++k)
            v[k] /= r;
    return r;
}
inline void crossprod(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Squared distance and distance |r_a - r_b|.
inline double distance2(const double* xyz, std::int64_t a, std::int64_t b) {
    const double* ra = xyz + 3 * (a - 1);
    const double* rb = xyz + 3 * (b - 1);
    const double d[3] = {ra[0] - rb[0], ra[1] - rb[1], ra[2] - rb[2]};
    return sprod(d, d, 3);
}
inline double distance(const double* xyz, std::int64_t a, std::int64_t b) {
    return std::sqrt(distance2(xyz, a, b));
}
// Angle p-j-q at the apex j.
double theta(const double* xyz, std::int64_t n, std::int64_t p, std::int64_t q, std::int64_t j);
// Torsion a-i-t-c in [0, 2 pi); theta1 = angle a-i-t, theta2 = angle i-t-c.
double phi(const double* xyz, std::int64_t n, std::int64_t a, std::int64_t i, std::int64_t t, std::int64_t c,
           double& theta1, double& theta2);
// Out-of-plane angle of the bond i->l against the plane through i, j, k, in [-pi/2, pi/2].
double omega(const double* xyz, std::int64_t n, std::int64_t i, std::int64_t j, std::int64_t k,
             std::int64_t l);
// Natural UFF length of a bond of order bo between types ti, tj (radii r1, electronegativities xi).
double natbond(double r1i, double r1j, double xii, double xij, double bo);
// The derivative vectors of the angle between u = r1 - r_apex and v = r2 - r_apex; s stands in for
// sin(theta) where it vanishes.
void dthetadr(const double* u, const double* v, double sin_theta, double cos_theta, double s, double* dapex,
              double* d1, double* d2);

} // namespace qx::uff
