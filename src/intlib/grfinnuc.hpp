#pragma once
// Nuclear-attraction factors of one charge over one pair of primitive Gaussians by Rys quadrature, in
// one-dimensional tables per Cartesian direction and root: for powers a of (x - Ax) and b of (x - Bx)
// the entry of root r is at r * stride + a * ld + b. With K the pair's prefactor and p the exponent sum,
// (2/sqrt(pi)) K/p times the sum over roots of Ix(ax, bx) Iy(ay, by) Iz(az, bz) is the attraction
// -Z <a| 1/|r - C| |b> (point charge) or its Gaussian-charge counterpart; the z factors carry the root
// weight, the charge and the sign.
#include <cstdint>
#include <vector>

namespace qx {

struct rys_tables {
    std::int64_t nroots = 0, ld = 0, stride = 0;
    std::vector<double> x, y, z;
};

// Gaussian charge Z (zeta/pi)^(3/2) exp(-zeta |r - C|^2); powers a < na, b < nb (entries up to a, b = 1
// are filled in any case). nroots <= 0 leaves the tables untouched.
void grfinnuc(const double A[3], const double B[3], const double C[3], const double P[3], double p, double zeta,
              double Z, std::int64_t nroots, std::int64_t na, std::int64_t nb, rys_tables& t);

// The point-charge limit (zeta to infinity) of the same tables.
void point_charge_tables(const double A[3], const double B[3], const double C[3], const double P[3], double p,
                         double Z, std::int64_t nroots, std::int64_t na, std::int64_t nb, rys_tables& t);

} // namespace qx
