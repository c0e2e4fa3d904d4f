#pragma once
// Pipek-Mezey localisation (sum over orbitals and atoms of the p-th power of the Mulliken population,
// p = 2; p = 4 for intrinsic bond orbitals) by Jacobi sweeps on the coefficients.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "lmolib/boys.hpp"

namespace qx {

// Consecutive basis functions that belong to one atom: first function (from 1), count, atom (from 1).
struct basis_block {
    std::int64_t first = 1, count = 0, atom = 1;
};

struct pipek_input {
    std::int64_t nbf = 0;             // rows of v
    const double* s = nullptr;        // packed overlap of order nbf; nullptr: the basis is orthonormal
    const double* s_square = nullptr; // the same overlap as a square matrix (nbf x nbf), used when given
    std::int64_t first = 1, last = 0; // orbitals (columns of v, from 1) to localise
    std::int64_t natom = 0;
    std::int64_t maxsweeps = 10000;
    std::vector<basis_block> blocks;
    int p = 2; // exponent of the functional, 2 or 4
    double thr = 1e-7;
    bool rotate_u = true; // u (last x last) starts as the identity and collects the rotations
    bool test = false;    // sweep statistics and the population check on out
    // when set, receives S V of the rotated columns 1..last (nbf x last) as the sweeps keep it, so that
    // the populations of the LMOs need no second product with the overlap (left empty when nothing turns)
    std::vector<double>* sv_out = nullptr;
};

// Rotates columns first..last of v (nbf x last at least, column-major) in place. Messages go to out when
// it is not null. One orbital (first >= last) is refused with its two lines and leaves v unchanged.
jacobi_result pipekmezey(const pipek_input& in, std::vector<double>& v, std::vector<double>& u,
                         std::ostream* out);

// Sum over orbitals first..last and atoms of (Q^A_ii)^p with the Mulliken populations of in's blocks.
double pipek_functional(const pipek_input& in, const std::vector<double>& v);

} // namespace qx
