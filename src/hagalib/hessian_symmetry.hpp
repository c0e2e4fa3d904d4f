#pragma once
// A Cartesian Hessian made exactly invariant under a point group. Block form: one 3 x 3 block
// (column-major) per atom pair a >= b, block number a(a-1)/2 + b; operations are ntrans 3 x 3 matrices
// (column-major) with the atom map ict(atom, operation) of leading dimension ldict.
#include <cstdint>

namespace qx {

// t = r b r^T for 3 x 3 matrices.
void lmultr(const double* r, const double* b, double* t);
// Symmetrises the block form in place; elements below 1e-15 in magnitude become 0 (also for ntrans 1).
void hsssym(double* blocks, std::int64_t natoms, std::int64_t ntrans, std::int64_t ldict,
            const std::int64_t* ict, const double* symop);
// The packed Hessian h (order 3 natoms) symmetrised in place; work holds natoms(natoms+1)/2 blocks.
void symhess(double* work, double* h, std::int64_t ntrans, std::int64_t natoms, const std::int64_t* ict,
             const double* symop);

} // namespace qx
