#pragma once
// Matrix and eigenvector printouts in column blocks.
#include <cstdint>
#include <iosfwd>

namespace qx {

// Eigenvalues from the diagonal of the packed d (order n), in blocks of eight columns; mode 1 also
// prints the n x n vectors v row by row under them, mode 0 only the eigenvalues, any other nothing.
void prtvec(const double* v, const double* d, std::int64_t n, std::int64_t mode, std::ostream& out);

} // namespace qx
