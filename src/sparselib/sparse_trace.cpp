#include "sparselib/sparse_trace.hpp"

#include <iostream>

namespace qx::sparse_trace {
// Interim plain output until the fixed-format layer is in the tree.
void to_full(std::string_view format, std::int64_t nrow, std::int64_t ncol) {
    std::cout << " format: " << format << "\n nrow,ncol: " << nrow << ' ' << ncol << '\n';
}
} // namespace qx::sparse_trace
