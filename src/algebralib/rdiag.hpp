#pragma once
// The symmetric eigensolver: Householder reduction of a packed matrix, accumulation of the
// reflections onto the caller's matrix V and implicit QL in two passes. V is input and output:
// on return it holds V_in * X with X the eigenvectors; eigenvalues come unsorted (see order()).
#include <cstdint>

#include "algebralib/linalg_procs.hpp"

namespace qx {

void rdiag(double* a, double* v, double* e, std::int64_t n, double tol, bool flag, std::int64_t mode,
           const mpiparam& mpinodes);

// The three steps, called by rdiag in this order.
void tredra(double* a, double* d, double* eoff, std::int64_t n, double* work, double tol);
void uta(double* a, double* v, std::int64_t n, double* work1, double* work2);
void tqli(double* d, double* eoff, double* v, std::int64_t n, double tol, double* work);

// Application of recorded rotations (cosines in rot[0..], sines at rot[soff..]) for positions
// a-1 down to l to the columns of V.
void rotall(std::int64_t n, double* v, const double* rot, std::int64_t soff, std::int64_t a, std::int64_t l);
// Two sweeps with the same end index a, the first for positions a-1 down to l1, then the second for
// a-1 down to l2, in one pass over the rows of V: the same V as the two applied one after the other.
void rotall2(std::int64_t n, double* v, const double* rot1, std::int64_t soff1, std::int64_t l1, const double* rot2,
             std::int64_t soff2, std::int64_t l2, std::int64_t a);

} // namespace qx
