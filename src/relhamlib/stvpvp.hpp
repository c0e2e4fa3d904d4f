#pragma once
// Overlap S, kinetic energy T, nuclear attraction V and pVp = sum_k <d_k a| V |d_k b> over the real
// spherical functions of a decontracted basis, as packed lower triangles (element (r, c), r >= c, at
// r(r-1)/2 + c), with point nuclei or Gaussian nuclei whose exponents follow from the atomic masses.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "relhamlib/decontracted_basis.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

struct rel_integrals {
    std::int64_t n = 0; // spherical functions
    std::vector<double> S, T, V, W;
};

// Exponents zeta = 3/(2 r^2) of the Gaussian nuclei, r = (0.836 A^(1/3) + 0.570) fm with A the mass
// (at least 1e-6); with print set one "RMS radius" line per distinct element label.
std::vector<double> rel_nuclear_exponents(const structure& mol, bool print, std::ostream& out);

// x: screening exponent (products exp(-mu R^2) with mu R^2 > x and prefactors below exp(-x) are
// neglected; the neglect line is printed). finnuc: Gaussian nuclei (with their announcement and radius
// lines when print is set). Nuclei with |Z| < 1e-6 are skipped.
rel_integrals stvpvp(const decontracted_basis& d, const structure& mol, double x, bool finnuc, bool print,
                     std::ostream& out);

} // namespace qx
