#pragma once
// Algebra on block-diagonal matrices, one block per irreducible representation, as the exact-exchange
// code keeps them. Blocks of order 0 take no storage. Two storage forms, blocks one after another:
//   square: block r a full d(r) x d(r) matrix, column-major;
//   packed: block r symmetric, its lower triangle row by row, element (j, k), k <= j, at j(j-1)/2 + k;
//           a packed operand is always read as the full symmetric matrix.
// Results are overwritten (never read) and never alias an operand.
#include <cstdint>
#include <ostream>
#include <span>

namespace qx {

using block_orders = std::span<const std::int64_t>;

// Square and packed lengths of a block matrix.
std::int64_t block_square_size(block_orders d);
std::int64_t block_packed_size(block_orders d);

// A.B, A.B^T (square operands), S.A, S.A^T (S packed), all square results.
void block_prod(block_orders d, const double* a, const double* b, double* res);
void block_prodt(block_orders d, const double* a, const double* b, double* res);
void block_sprod(block_orders d, const double* s, const double* a, double* res);
void block_sprodt(block_orders d, const double* s, const double* a, double* res);
// alpha S.A, lower part packed; (alpha/2)(A.S + (A.S)^T), packed.
void block_sprod_l(block_orders d, const double* a, const double* s, double* res, double alpha);
void block_sprod_s(block_orders d, const double* a, const double* s, double* res, double alpha);
// S1.S2 (both packed) as a square result, and its lower part packed.
void block_ssprod(block_orders d, const double* s1, const double* s2, double* res);
void block_ssprod_l(block_orders d, const double* s1, const double* s2, double* res);

// INVERSE: the packed inverse of the packed symmetric m of order n by an LU solve against the identity,
// symmetrised. A singular matrix stops the run (the solver's message).
void inverse(std::int64_t n, const double* m, double* res);
// BLKEIGINV: each block inverted on its own as inverse() does.
void blkeiginv(block_orders d, const double* m, double* res);
// EIGINVERSE: the inverse through the eigen-decomposition. Eigenvalues below 1e-8 in magnitude are
// reported with "  Warning: Eigevalues Too Low !" and inverted all the same; an exactly zero one is left
// out of the sum, so the result stays finite.
void eiginverse(std::int64_t n, const double* m, double* res, std::ostream& out);

} // namespace qx
