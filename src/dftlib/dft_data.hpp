#pragma once
// The geometry-dependent data every later grid construction and exchange-correlation evaluation of a
// run uses, prepared once at start-up: interatomic distances, the shell data that decide which basis
// functions reach a point, the spherical grids, the size-adjustment matrix of the partition and the
// representative atom of every class of symmetry-equivalent atoms.
#include "dftlib/atomic_grid.hpp"
#include "dftlib/spherical_grids.hpp"
#include "symlib/symrecords.hpp"
#include "utilmod/basis_set.hpp"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace qx {

struct dft_data {
    std::int64_t nat = 0;
    std::vector<double> rdist, rinv;     // nat x nat, symmetric, diagonal 0
    std::vector<std::int64_t> lastprim;  // per shell: its last primitive
    std::vector<double> minexp;          // per shell: its smallest exponent (1e101 without)
    std::vector<double> shx, shy, shz;   // per shell: the coordinates of its atom
    std::vector<std::int64_t> bfatom;    // per Cartesian basis function: its atom
    std::array<double, 103> sizeradii{}; // per element: square root of the Bragg-Slater radius
    std::vector<double> amat;            // nat x nat size adjustment (column i, row j)
};

// DFTDAT. mol holds the coordinates (bohr), charges and symmetry operations; bsradii the 103
// Bragg-Slater radii (element 1 first); sizes the big-grid sizes per class; symbol the point group.
// sn receives the representative of every class (the atom whose grid keeps the fewest points). os
// receives the grid set-up's lines.
void dftdat(spherical_grids& sg, std::int64_t ntheta, std::int64_t nphi, std::string_view symbol,
            const basis& bas, const grid_molecule& mol, type_symnuc::symnuc& sn, const double* bsradii,
            const grid_sizes& sizes, dft_data& out, std::ostream& os);

} // namespace qx
