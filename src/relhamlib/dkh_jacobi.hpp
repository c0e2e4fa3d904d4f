#pragma once
// Dense routines of the older DKH module beside Gram-Schmidt and pivoted elimination: the cyclic threshold
// Jacobi eigensolver, for X^T A X (A packed, X upper triangular) and for a full symmetric matrix, and the
// congruence transforms T^T A T and T A T^T of a packed symmetric matrix.
#include <cstdint>
#include <vector>

namespace qx::dkh {

// Eigenvalues e and eigenvectors v (columns) of X^T A X; sort != 0 sorts ascending.
void diagr(const std::vector<double>& a, std::int64_t n, std::vector<double>& v, std::vector<double>& e,
           const std::vector<double>& x, std::int64_t sort);
// Eigenvalues and eigenvectors of the full symmetric a (destroyed).
void eigenr(std::vector<double>& a, std::vector<double>& v, std::vector<double>& e, std::int64_t n,
            double eps, std::int64_t sort);
// g = T^T A T and g = T A T^T, packed.
void trsmr(const std::vector<double>& a, const std::vector<double>& t, std::vector<double>& g,
           std::int64_t n);
void trsmtr(const std::vector<double>& a, const std::vector<double>& t, std::vector<double>& g,
            std::int64_t n);

} // namespace qx::dkh
