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

// The spin-orbit integrals <d_i a| V |d_j b> - <d_j a| V |d_i b> for (i, j) = (y, z), (z, x), (x, y) over
// the same functions and screening as stvpvp: three packed lower triangles one after the other. With snso
// every primitive pair is scaled by 1 - f, f = sqrt(Q_a/Z_a) sqrt(Q_b/Z_b) (screening charges of the
// parameter set snsopara, 0 original or 1 modified); pairs on centres without nuclear charge stay unscaled.
// A factor below zero (original set, Q above Z) is kept and warned about once on out.
std::vector<double> stvpvp_so(const decontracted_basis& d, const structure& mol, double x, bool finnuc, bool snso,
                              std::int64_t snsopara, std::ostream& out);

// Screening charges Q by type t = l + 1 (index l), at least four entries; sets other than 0 and 1 stop.
std::vector<double> snso_table(std::int64_t set, std::int64_t ntypes);
// The charge Q of a shell of angular momentum l and exponent alpha on an atom of charge Z: the table value
// (times erf(34500/alpha) for p in the modified set), lowered in the modified set by type until Q < Z.
double snso_charge(const std::vector<double>& table, std::int64_t set, int l, double alpha, double Z);

} // namespace qx
