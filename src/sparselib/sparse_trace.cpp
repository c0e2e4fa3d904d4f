#include "sparselib/sparse_trace.hpp"

#include <iostream>

#include "utilib/fortran_format.hpp"

namespace qx::sparse_trace {
void to_full(std::string_view format, std::int64_t nrow, std::int64_t ncol) {
    std::cout << lstr("format:", format) << lstr("nrow,ncol:", nrow, ncol);
}
} // namespace qx::sparse_trace
