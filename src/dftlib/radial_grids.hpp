#pragma once
// Radial quadrature of the atom-centred grids: Gauss-Chebyshev rules on a finite interval (cheby), their
// nine mappings onto the half line with radial weights that hold r^2 dr/dt (scale), and the per-element
// radius tables the DFT set-up picks each atom's scale factor from (bsrad).
#include <cstdint>

namespace qx {

// table: 3 x n (node t, sqrt(1 - t^2), weight), nodes increasing. kind 1 first kind and 2 second kind on
// (-1, 1), 3 the half-interval rule on (0, 1). n < 1 writes nothing; another kind stops the run.
void cheby(std::int64_t n, std::int64_t kind, double* table);

// grid: 2 x n (radius, radial weight) from a cheby table for mapping 1..9 and scale factor xi; mapping 0
// writes nothing, any other mapping stops the run. The table's interval must suit the mapping (kinds 1
// and 2 with mappings 1-3 and 7-9, kind 3 with 4-6); that pairing is the caller's.
void scale(std::int64_t n, std::int64_t mapping, const double* table, double* grid, double xi);

// Copies the three radial scale sets and the Bragg-Slater radii (angstrom), 103 entries each indexed by
// nuclear charge, into the caller's arrays; count is the callers' table length and is not read.
void bsrad(std::int64_t count, double* set1, double* set2, double* set3, double* radii);

inline constexpr std::int64_t bsrad_elements = 103;

} // namespace qx
