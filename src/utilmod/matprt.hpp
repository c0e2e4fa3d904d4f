#pragma once
// Printout of a rectangular real matrix on standard output, in blocks of three columns.
#include <cstdint>

namespace qx {

// matrix holds rows x columns reals column by column (leading dimension rows).
void matprt(const double* matrix, std::int64_t rows, std::int64_t columns);

} // namespace qx
