#pragma once
// Information lines of the sparse layer.
#include <cstdint>
#include <string_view>

namespace qx::sparse_trace {
// "format:" and "nrow,ncol:" lines of a csr-to-dense conversion.
void to_full(std::string_view format, std::int64_t nrow, std::int64_t ncol);
} // namespace qx::sparse_trace
