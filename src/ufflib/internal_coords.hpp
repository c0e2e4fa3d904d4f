#pragma once
// Internal coordinates of the force field from Cartesian coordinates (bohr, atom a at 3(a-1)+1..3),
// atoms counted from 1, angles in radians, and the small vector helpers they rest on.
#include <cstdint>

namespace qx::uff {

// u = (a - b) / |a - b| over n elements.
void vunit(const double* a, const double* b, double* u, std::int64_t n);
double sprod(const double* a, const double* b, std::int64_t n);
// |v|; with norm_switch > 0 and |v| > 1e-8, v becomes v / |v|.
double vecnorm(double* v, std::int64_t n, std::int64_t norm_switch);
void crossprod(const double* a, const double* b, double* c);

// Squared distance and distance |r_a - r_b|.
double distance2(const double* xyz, std::int64_t a, std::int64_t b);
double distance(const double* xyz, std::int64_t a, std::int64_t b);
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
