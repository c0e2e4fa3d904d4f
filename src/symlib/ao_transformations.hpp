#pragma once
// Transformations of packed matrices between function sets of the basis, shared by the later analyses:
// a sparse congruence B += T A T^T (Cartesian <-> spherical functions and the like) and the rebuild of a
// packed symmetric matrix from vectors and weights. Packed storage is the lower triangle row by row,
// element (i, j), j <= i, at i(i-1)/2 + j.
#include <cstdint>
#include <vector>

#include "symlib/sao.hpp"

namespace qx {

// B (packed over nt) += T A T^T, lower triangle only. T is sparse: row i holds k[i] entries, the entries of
// all rows one after the other, each with its source index c (1..ns) and coefficient t. A is the full
// matrix of the packed source L: A(c, j) = L(c, j) for c > j and s L(j, c) for c <= j (s = 1 symmetric,
// -1 antisymmetric, the diagonal then taken with s as well). With doubled, L holds its off-diagonal
// elements doubled (M_ij + M_ji, the form of the densities) and they are taken at half weight; L itself
// is never changed.
void caoao(const double* l, double* b, const double* t, const std::int64_t* c, const std::int64_t* k,
           std::int64_t nt, std::int64_t ns, bool doubled, double s);

// P (packed, n(n+1)/2) = U diag(d) U^T with U n x n column-major (column k is vector k); n = 0 leaves P
// untouched.
void udukb(const double* u, const double* d, double* p, std::int64_t n);

// The SAO transformations of a basis in which every function is its own SAO (no symmetry adaptation):
// SAO -> AO (one entry of 1 per SAO) and SAO -> Cartesian functions (the spherical functions over the
// Cartesian ones, coefficients below 1.0e-8 left out). Unless keep_order is 1 the SAOs are regrouped:
// group by group (1..ngroup, group[m] the group of shell m + 1), the shells of a group in shell order.
// want_ao / want_cao say which of the two is built; the other is left as it was.
void mksac1(const sym_shells& sh, std::int64_t ngroup, const std::vector<std::int64_t>& group, std::int64_t keep_order,
            bool want_ao, bool want_cao, saoaotran& saoao, saoaotran& saocao);

} // namespace qx
