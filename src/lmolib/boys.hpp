#pragma once
// Foster-Boys localisation by Jacobi sweeps on the dipole matrices of the orbitals, and the selection
// permutation that puts the orbitals to localise first.
//
// Packed matrices are lower triangles, element (i, j), j <= i, at i(i-1)/2 + j counted from 1. Rotation
// matrices are column-major: column i holds new orbital i over the old orbitals.
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

struct jacobi_result {
    bool converged = false;
    std::int64_t sweeps = 0;    // sweeps performed
    std::int64_t rotations = 0; // rotations ("pivots") performed, all sweeps
    std::int64_t tests = 0;     // pairs examined (Pipek-Mezey only)
    double alpha_max = 0.0;     // largest rotation angle of the last sweep
    bool skipped = false;       // nothing to localise (one orbital, or operators all zero)
    double functional = 0.0;    // Pipek-Mezey: the functional at the last rotations (not when skipped)
};

// Maximises sum_k sum_i (X^k_ii)^2 over orthogonal rotations of the n orbitals. x holds nop packed n x n
// triangles one after the other and is rotated in place; u (n x n) receives the accumulated rotation.
// The outcome lines go to out; a missed convergence is a warning line there and in the result.
jacobi_result boys(std::int64_t n, std::int64_t nop, std::vector<double>& x, double thr,
                   std::vector<double>& u, std::int64_t maxsweeps, std::ostream& out);

// The selection in the expanded orbital numbering (irrep after irrep, orbital after orbital, each orbital
// followed by its deg partners). flag holds one value per irrep orbital (non-zero: selected). list receives
// the selected numbers; perm(p) is the position of number p after the selected ones are moved in front, and
// invperm its inverse (numbers and positions from 1).
struct selection_permutation {
    std::vector<std::int64_t> list, perm, invperm;
    std::int64_t nsel() const { return std::int64_t(list.size()); }
};
selection_permutation locus2(const std::vector<std::int64_t>& deg, const std::vector<std::int64_t>& nmo,
                             const std::vector<std::int64_t>& flag);

} // namespace qx
