#pragma once
// Printout of a rectangular real matrix on standard output, in blocks of three columns.
#include <cstdint>
#include <iosfwd>

namespace qx {

// matrix holds rows x columns reals column by column (leading dimension rows).
void matprt(const double* matrix, std::int64_t rows, std::int64_t columns, std::ostream& out);
// A program with a printer of its own installs it here; matprt then hands every matrix to it (nullptr
// restores the three-column layout).
using matprt_printer = void (*)(const double* matrix, std::int64_t rows, std::int64_t columns);
void set_matprt_printer(matprt_printer printer);

} // namespace qx
