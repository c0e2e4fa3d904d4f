#pragma once
// Packed lower triangles (row by row) and square column-major matrices of the relativistic stages.
#include <cstdint>
#include <vector>

#include "algebralib/vector_kernels.hpp"

namespace qx {

inline std::vector<double> square_of_packed(const std::vector<double>& p, std::int64_t n) {
    std::vector<double> a(std::size_t(n * n));
    htosq(n, a.data(), p.data());
    return a;
}

// Row k of the triangle from column k of a (a's upper triangle).
inline std::vector<double> packed_of_square(const std::vector<double>& a, std::int64_t n) {
    std::vector<double> p(std::size_t(n * (n + 1) / 2));
    sqtoh(n, a.data(), p.data());
    return p;
}

} // namespace qx
